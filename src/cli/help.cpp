// The help of every command, kept in one table: 'vigilorix-cli COMMAND --help'
// prints it and the manual page is generated from it, so the two never differ.
#include "cli/help.h"

#include <algorithm>
#include <cctype>

namespace vigilorix::cli {

namespace {

// The one source of every command's help: HelpText, ProgramHelp and the manual page all walk it in
// this order, so the order here is the order of the command list and of the manual's sections.
// main looks up an entry for each command it dispatches and dereferences the result without a
// check, so every command there needs an entry here with the same name. Description lines each end
// in "\n", and lines starting with two blanks stay unfilled in the manual page; the "10 seconds"
// and "0 to 9" here repeat kSnapshotWaitSeconds and the --driver limit in cmd_watch.cpp.
const CommandHelp kHelp[] = {
    {"watch",
     "watch [--source FILE.y4m] [--driver N] [--seconds S] [--schedule] [--show-motion]",
     "watch the camera and record on motion, without a window",
     "Sets up capture with the settings' driver, arms as the REC button does (motion\n"
     "detection starts after \"DelayTime\" seconds) and records into the capture\n"
     "directory (\"Directory\"), one line per event on standard output, each with\n"
     "its local time, and a summary line at the end. Ends after S seconds, at the\n"
     "end of a Y4M source, or on Ctrl+C, SIGTERM or SIGHUP; a recording in progress\n"
     "is finished first, so the file is complete. Exits with status 1 when it cannot\n"
     "arm or record (for instance too little free disk space). With \"KeepFreeMiB\"\n"
     "set, each old recording or snapshot deleted to keep that much free is a line\n"
     "too: 'deleted old recording PATH (to keep N MiB free)'.\n"
     "With --show-motion a line a second tells how many blocks of the motion grid\n"
     "changed at most in that second, against the count that means motion at the\n"
     "\"Sencetive\" setting, to tune it and \"MotionMask\" with someone walking about:\n"
     "  motion: 21 of 192 watched blocks changed, motion from 17 at sensitivity 3\n"
     "Outside a recording every frame is compared with the one before; during a\n"
     "recording only its last second is (\"not compared while recording\"). To tune\n"
     "without recording, add --schedule: with no timetable session due the program\n"
     "stays disarmed and compares every frame.\n",
     {{"--source FILE.y4m", "play a 4:2:0 Y4M file as the camera (driver 0); default: none"},
      {"--driver N", "capture driver 0 to 9 as 'drivers' lists them; default: the \"Driver\" setting"},
      {"--seconds S", "stop after S seconds; default: run until stopped"},
      {"--schedule", "stay disarmed and run the timetable's sessions ('schedule'); default: arm at start"},
      {"--show-motion", "print the changed blocks of the motion detector once a second; default: events only"}}},
    {"record",
     "record [--source FILE.y4m] [--driver N] [--seconds S]",
     "make one recording by hand",
     "Records from the first frame, as the REC button does with \"Motion\" 0, into the\n"
     "capture directory (\"Directory\"); the \"Motion\" setting itself is left as it\n"
     "was. Prints the same timestamped lines as 'watch'. Ends after S seconds, at the\n"
     "end of a Y4M source, or on Ctrl+C, SIGTERM or SIGHUP; the file is finished\n"
     "first. Exits with status 1 when it cannot record.\n",
     {{"--source FILE.y4m", "play a 4:2:0 Y4M file as the camera (driver 0); default: none"},
      {"--driver N", "capture driver 0 to 9 as 'drivers' lists them; default: the \"Driver\" setting"},
      {"--seconds S", "stop after S seconds; default: run until stopped"}}},
    {"snapshot",
     "snapshot OUT.jpg [--source FILE.y4m] [--driver N]",
     "save one picture from the camera",
     "Sets up capture as 'watch' does, writes the first picture the camera delivers\n"
     "to OUT.jpg as a JPEG and prints its name. Fails when no picture comes within\n"
     "10 seconds.\n",
     {{"--source FILE.y4m", "play a 4:2:0 Y4M file as the camera (driver 0); default: none"},
      {"--driver N", "capture driver 0 to 9 as 'drivers' lists them; default: the \"Driver\" setting"}}},
    {"drivers",
     "drivers [--source FILE.y4m]",
     "list the capture drivers",
     "One line per driver: INDEX: NAME VERSION. Cameras (/dev/video0 to 9) come first,\n"
     "then the built-in test scene, which is always there.\n",
     {{"--source FILE.y4m", "list a Y4M file player as driver 0; default: none"}}},
    {"settings",
     "settings [NAME [VALUE]] | --export FILE | --import FILE",
     "show, check and change the settings",
     nullptr,
     {}},
    {"files",
     "files",
     "list the recorded-files catalogue",
     "Every recording and snapshot made, in catalogue order, one a line: size, length\n"
     "(H:MM:SS; - for a snapshot), date of the file, and its path. Entries whose file is\n"
     "gone are dropped from the catalogue, as the file panel's refresh does.\n",
     {}},
    {"schedule",
     "schedule list | add OPTIONS | remove KEY",
     "show and change the timetable",
     "The timetable is schedule.she in AppPath.\n"
     "  schedule list        one row per entry: date, time, length, kind and flags, directory\n"
     "                       (tab-separated)\n"
     "  schedule add ...     add an entry; one that overlaps another (named in the message)\n"
     "                       or falls on a day the calendar lacks is refused; a once-entry\n"
     "                       already over is added with a warning\n"
     "  schedule remove KEY  remove the entry whose date and time are KEY, as list prints\n"
     "                       them (Dec/14/2026 10:00:00, tab or blank between, or the whole row)\n",
     {{"--time HH:MM", "start time of day (required)"},
      {"--duration S|HH:MM:SS", "length, 60 seconds to 23:59:59 (required)"},
      {"--date YYYY-MM-DD", "first day; default: today"},
      {"--kind SUN..SAT|DAY|ONCE", "repeat every weekday given, every day, or once; default: ONCE"},
      {"--directory DIR", "capture directory of the session; default: the \"Directory\" setting"},
      {"--motion", "record on motion only; default: off (record the whole session)"},
      {"--audio", "record sound; default: off"},
      {"--alarm", "play the alarm when a recording starts; default: off"},
      {"--mail", "mail a notice after motion recordings; default: off"}}},
    {"encode",
     "encode IN.y4m OUT.mpg [--bitrate N] [--audio IN.wav]",
     "encode a Y4M file as MPEG-1",
     "Runs a recording session on every frame of a 4:2:0 Y4M file (width and height\n"
     "multiples of 16; 23.976, 24, 25, 29.97 or 30 frames per second): a bare MPEG-1\n"
     "video stream, or with a 44100 Hz stereo 16-bit WAV a system stream with Layer II\n"
     "sound. An output name other than .mpg or .mpeg (or .m1v for video only) is\n"
     "written with a warning.\n",
     {{"--bitrate N", "video bit rate in bit/s, at least 4 bits per macroblock and picture; default: 1150000"},
      {"--audio IN.wav", "sound to multiplex with the video; default: none (video only)"}}},
    {"thumbnail",
     "thumbnail IN.mpg OUT.(bmp|jpg)",
     "save the first picture of an MPEG-1 file",
     "Decodes the first picture of an MPEG-1 system or video stream and saves it as\n"
     "BMP or JPEG, by the output's extension.\n",
     {}},
    {"image",
     "image IN.jpg OUT.(bmp|gif|jpg)",
     "convert a JPEG picture",
     "Loads a JPEG and saves it as BMP, GIF or JPEG, by the output's extension.\n",
     {}},
};

}  // namespace

// A view over the whole static table, so it stays valid for the program's life; the manual page
// walks it for its synopsis and its commands.
std::span<const CommandHelp> CommandHelps() { return kHelp; }

// A linear search by exact, case-sensitive name; an unknown name gives nullptr, which main turns
// into the program's own help for "help NAME".
const CommandHelp* FindCommandHelp(const std::string& name) {
  for (const CommandHelp& help : kHelp)
    if (name == help.name) return &help;
  return nullptr;
}

// Builds the usage line, the summary as a sentence, the description and an aligned option table,
// in that order; the result always ends in a newline.
std::string HelpText(const CommandHelp& help) {
  // Settings has no description or options in the table: its help is built by SettingsHelp, which
  // includes the table of every setting.
  if (std::string(help.name) == "settings") return SettingsHelp();
  std::string summary = help.summary;
  // Every summary in the table is lower case and non-empty, so its first letter is raised: "make
  // one recording by hand" becomes "Make one recording by hand."; the unsigned char cast keeps
  // toupper defined for bytes above 127.
  summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
  std::string text = "usage: vigilorix-cli " + std::string(help.synopsis) + "\n\n" + summary + ".\n";
  // The description already ends in a newline, so only the blank line before it is added.
  if (help.description != nullptr) text += "\n" + std::string(help.description);
  // A command without options, such as files, gets no options heading at all.
  if (!help.options.empty()) {
    text += "\noptions:\n";
    size_t width = 0;
    // The longest option name sets the column: for record it is "--source FILE.y4m", 17
    // characters.
    for (const HelpOption& option : help.options) width = std::max(width, std::string(option.name).size());
    for (const HelpOption& option : help.options) {
      std::string name = option.name;
      // Each name is padded to that width plus two blanks, so "--driver N" (10 characters) gets 17
      // - 10 + 2 = 9 blanks and every text starts in column 21.
      text += "  " + name + std::string(width - name.size() + 2, ' ') + option.text + "\n";
    }
  }
  return text;
}

// Lists every command with its summary, in table order, under the general usage lines.
std::string ProgramHelp() {
  std::string text =
      "usage: vigilorix-cli COMMAND [ARGS]\n"
      "       vigilorix-cli COMMAND --help\n"
      "       vigilorix-cli --version\n"
      "\n"
      "Vigilorix Video Security without a window: headless surveillance and its tools.\n"
      "\n"
      "commands:\n";
  for (const CommandHelp& help : kHelp) {
    std::string name = help.name;
    // Names go in a 10-column field; this holds while every name is at most 10 characters, and
    // "thumbnail", the longest, is followed by one blank.
    text += "  " + name + std::string(10 - name.size(), ' ') + help.summary + "\n";
  }
  return text;
}

}  // namespace vigilorix::cli
