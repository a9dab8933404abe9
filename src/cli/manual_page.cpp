// vigilorix-cli(1), written in troff from the same texts as --help.
#include <cctype>
#include <sstream>

#include "app/app_settings.h"
#include "cli/help.h"

namespace vigilorix::cli {

namespace {

// Text as troff reads it: backslashes and hyphens escaped, and a line that
// starts with a dot or quote kept from being read as a request.
std::string Roff(const std::string& text) {
  // Works character by character; lineStart starts true, so the first character of the text counts
  // as the start of a line.
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    // \& is a zero-width character, so a leading dot or quote no longer makes troff read the line
    // as a request.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    // \e prints a backslash and \- a minus sign, so an option such as --seconds prints as two
    // minus signs rather than hyphens.
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
    lineStart = c == '\n';
  }
  return out;
}

// A description: filled paragraphs, but lines that start with two blanks (a
// small table of their own) are kept as they are.
std::string RoffParagraphs(const std::string& text) {
  std::string out;
  bool verbatim = false;
  size_t start = 0;
  while (start < text.size()) {
    // The last line may lack a newline; it is then taken up to the end of the text.
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const bool indented = line.rfind("  ", 0) == 0;
    // .nf turns filling off and .fi turns it back on, written only where indentation changes: in
    // the schedule description the unindented first line is filled, and one .nf comes before the "
    // schedule list" rows.
    if (indented != verbatim) out += indented ? ".nf\n" : ".fi\n";
    verbatim = indented;
    out += Roff(line) + "\n";
    start = end + 1;
  }
  // A description ending in indented rows, as schedule's does, would otherwise leave the rest of
  // the page unfilled.
  if (verbatim) out += ".fi\n";
  return out;
}

// The manual's form of a summary, as HelpText makes it: "list the capture drivers" becomes "List
// the capture drivers.".
std::string Sentence(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text + ".";
}

// One .TP entry per setting field: its name in bold, its meaning, then what it accepts and its
// default.
std::string SettingsSection() {
  std::string text =
      ".SH SETTINGS\n"
      "Shown by \\fBsettings\\fR, changed by \\fBsettings\\fR \\fINAME VALUE\\fR; "
      "a value the program cannot use is refused.\n";
  for (const app::SettingField& field : app::SettingFields()) {
    std::string accepts = app::SettingRangeText(field);
    // A unit, when given, goes before the range: unit "MiB" and range R read "MiB, R".
    if (field.unit[0] != '\0') accepts = std::string(field.unit) + ", " + accepts;
    const std::string byDefault = app::SettingDefaultText(field);
    // An empty default is printed as the word "empty" rather than nothing.
    text += ".TP\n.B " + Roff(field.name) + "\n" + Roff(std::string(field.meaning)) + ".\n" + Roff(accepts) +
            "; default " + Roff(byDefault.empty() ? "empty" : byDefault) + ".\n";
  }
  return text;
}

}  // namespace

std::string ManualPage(const std::string& version) {
  std::ostringstream page;
  page << ".TH VIGILORIX\\-CLI 1 \"\" \"Vigilorix " << Roff(version) << "\" \"User Commands\"\n"
       << ".SH NAME\nvigilorix\\-cli \\- video surveillance without a window, and its tools\n"
       << ".SH SYNOPSIS\n"
       << ".ad l\n";  // a wrapped synopsis line reads better ragged than stretched
  // .br ends each synopsis on its own line; the .ad l above keeps them ragged.
  for (const CommandHelp& help : CommandHelps()) page << ".B vigilorix\\-cli\n" << Roff(help.synopsis) << "\n.br\n";
  // .ad b puts back justification on both margins for the rest of the page.
  page << ".B vigilorix\\-cli\n\\fICOMMAND\\fR \\-\\-help | \\-\\-version\n"
       << ".ad b\n"
       << ".SH DESCRIPTION\n"
       << "Watches a camera for motion and records MPEG\\-1 files (with sound when asked) into the\n"
          "capture directory, takes JPEG snapshots, plays an alarm and mails a notice; and the tools\n"
          "around it. Errors are one line on standard error.\n"
       << ".SH COMMANDS\n";
  for (const CommandHelp& help : CommandHelps()) {
    page << ".SS " << Roff(help.synopsis) << "\n" << Roff(Sentence(help.summary)) << "\n";
    // Only settings has no description; its entry points to the SETTINGS section that
    // SettingsSection writes below.
    if (help.description != nullptr)
      page << ".PP\n" << RoffParagraphs(help.description);
    else
      page << "See \\fBSETTINGS\\fR below and \\fBvigilorix\\-cli settings \\-\\-help\\fR.\n";
    for (const HelpOption& option : help.options)
      page << ".TP\n.B " << Roff(option.name) << "\n" << Roff(option.text) << "\n";
  }
  page << SettingsSection() << ".SH EXIT STATUS\n0 on success, 1 when the command failed, 2 on a usage error.\n"
       << ".SH ENVIRONMENT\n"
       << ".TP\n.B VIGILORIX_REGISTRY\nthe settings store; default "
          "\\fI$XDG_CONFIG_HOME/vigilorix/registry.sqlite3\\fR\n"
       << ".TP\n.B XDG_DATA_HOME\nthe first start puts AppPath (the program's own files) in "
          "\\fI$XDG_DATA_HOME/vigilorix/\\fR (default \\fI~/.local/share/vigilorix/\\fR) and recordings in its "
          "\\fIrecordings/\\fR folder\n"
       << ".SH FILES\n"
       << ".TP\n.I ~/.local/share/vigilorix/alarm.wav\nthe alarm sound, installed on the first start\n"
       << ".TP\n.I ~/.local/share/vigilorix/schedule.she\nthe timetable\n"
       << ".SH SEE ALSO\n"
       << "The systemd user unit \\fBvigilorix\\-watch.service\\fR runs \\fBvigilorix\\-cli watch\\fR: "
          "\\fBsystemctl \\-\\-user start vigilorix\\-watch\\fR; its lines go to the journal "
          "(\\fBjournalctl \\-\\-user \\-u vigilorix\\-watch\\fR).\n";
  return page.str();
}

}  // namespace vigilorix::cli
