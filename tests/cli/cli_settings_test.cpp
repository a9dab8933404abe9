// vigilorix-cli's settings, files and schedule commands, run as a user would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include <regex>
#include <sstream>

#include "app/app_settings.h"
#include "control/catalogue.h"
#include "platform/registry_sqlite.h"
#include "support/test_support.h"

namespace vigilorix::test {
namespace {

// Fixture: every call runs the CLI from inside a fresh temporary directory with its own data
// directory and registry file.
class CliTest : public ::testing::Test {
 protected:
  // Runs the CLI in the temporary directory with its own registry file.
  CommandResult Cli(const std::string& args, const std::string& registry = "r.sqlite3") {
    // TZ=UTC makes printed dates independent of the host. Passing a different registry name gives
    // an independent settings store.
    return RunCommand("cd " + ShellQuote(dir.path().string()) + " && TZ=UTC XDG_DATA_HOME=" + ShellQuote(dir / "data") +
                      " VIGILORIX_REGISTRY=" + ShellQuote(dir / registry) + " " + ShellQuote(CliPath()) + " " + args);
  }
  TempDir dir;
};

TEST_F(CliTest, SettingsListsEveryValueWithDefaultsAndSetsTypeChecked) {
  CommandResult list = Cli("settings");
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // The data directory follows XDG_DATA_HOME, with vigilorix/ appended.
  const std::string data = dir.path().string() + "/data/vigilorix/";
  for (const std::string& line : std::vector<std::string>{"Bitrate=1150000",
                                                          "Width=320",
                                                          "Height=240",
                                                          "Driver=0",
                                                          "DriverId=",
                                                          "Audio=0",
                                                          "Motion=1",
                                                          "Alarm=1",
                                                          "DelayTime=1",
                                                          "Sencetive=3",
                                                          "AutoSend=0",
                                                          "CutSize=3",
                                                          "Cycle=0",
                                                          "MailType=2",
                                                          "Directory=" + data + "recordings/",
                                                          "AppPath=" + data,
                                                          "From=vigilorix@localhost",
                                                          "To=vigilorix@localhost",
                                                          "Subject=Vigilorix Video Security",
                                                          "Message=Vigilorix Video Security",
                                                          "SmtpServer=",
                                                          "SmtpUser=",
                                                          "SmtpPassword=",
                                                          "PreRecordSeconds=0",
                                                          "TimeStamp=0",
                                                          "MotionMask=" + std::string(48, 'F'),
                                                          "KeepFreeMiB=0"})
    EXPECT_NE(list.out.find(line + "\n"), std::string::npos) << line;
  // 27 newlines matches the 27 expected lines, so no extra setting is listed.
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 27);

  EXPECT_EQ(Cli("settings Sencetive 5").exitCode, 0);
  EXPECT_EQ(Cli("settings Sencetive").out, "5\n");
  EXPECT_EQ(Cli("settings Directory /var/cam").exitCode, 0);
  // A directory is stored with a trailing slash added.
  EXPECT_EQ(Cli("settings Directory").out, "/var/cam/\n");

  struct Refused {
    const char* args;
    int exitCode;
  } refused[] = {{"settings Width 12x", 1},
                 {"settings Width -1", 1},
                 {"settings Width 4294967296", 1},
                 {"settings Colour 3", 1},
                 {"settings a b c", 2}};
  // A bad value or an unknown name exits 1; three arguments is a usage error and exits 2.
  // 4294967296 is one past the largest 32-bit unsigned value.
  for (const Refused& r : refused) {
    CommandResult result = Cli(r.args);
    EXPECT_EQ(result.exitCode, r.exitCode) << r.args;
    EXPECT_EQ(result.err.rfind("vigilorix-cli: ", 0), 0u) << r.args << ": " << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  // None of the refused values changed Width.
  EXPECT_EQ(Cli("settings Width").out, "320\n");
}

TEST_F(CliTest, DefaultsComeFromAFreshHomeWhereverTheProgramStarts) {
  const std::string home = dir / "home";
  for (const char* sub : {"home", "a", "b"}) std::filesystem::create_directories(dir / sub);
  auto run = [&](const char* where, const std::string& args) {
    // Unsetting the XDG variables and the registry override leaves HOME as the only source of the
    // default paths.
    return RunCommand("cd " + ShellQuote(dir / where) +
                      " && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u VIGILORIX_REGISTRY HOME=" + ShellQuote(home) +
                      " " + ShellQuote(CliPath()) + " " + args);
  };
  const CommandResult first = run("a", "files");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.err, "");
  const std::string data = home + "/.local/share/vigilorix/";
  EXPECT_EQ(run("b", "settings AppPath").out, data + "\n");
  EXPECT_EQ(run("b", "settings Directory").out, data + "recordings/\n");
  // The first command of any kind sets up the data directory, the recordings folder and the alarm
  // sound copied from the source tree.
  EXPECT_TRUE(std::filesystem::is_directory(data + "recordings"));
  EXPECT_EQ(ReadBytes(data + "alarm.wav"), ReadBytes(std::string(VIGILORIX_SOURCE_DIR) + "/resources/alarm/alarm.wav"));
  EXPECT_TRUE(std::filesystem::exists(home + "/.config/vigilorix/registry.sqlite3"));
  // The working directories stay empty: nothing is written relative to where the program starts.
  for (const char* where : {"a", "b"}) EXPECT_TRUE(std::filesystem::is_empty(dir / where)) << where;

  // What the user stored is kept, wherever the next command runs.
  ASSERT_EQ(run("a", "settings Directory /srv/cap").exitCode, 0);
  // The stored value is read back from another directory, so it is not tied to the working
  // directory.
  EXPECT_EQ(run("b", "settings Directory").out, "/srv/cap/\n");
  EXPECT_EQ(run("b", "settings AppPath").out, data + "\n");
}

TEST_F(CliTest, PasswordComesFromStandardInputAndIsNeverPrinted) {
  ASSERT_TRUE(WriteText(dir / "secret", "s3cr et\n"));
  // "-" makes the value come from standard input; the trailing newline is dropped and the inner
  // space kept.
  CommandResult set = Cli("settings SmtpPassword - < secret");
  ASSERT_EQ(set.exitCode, 0) << set.err;
  EXPECT_EQ(Cli("settings SmtpPassword").out, "********\n");
  CommandResult list = Cli("settings");
  EXPECT_NE(list.out.find("\nSmtpPassword=********\n"), std::string::npos) << list.out;
  // Neither command may print any part of the password on either stream.
  for (const CommandResult& r : {set, list}) EXPECT_EQ((r.out + r.err).find("s3cr"), std::string::npos);
  {
    // The block closes the registry before the next CLI run opens the same file.
    platform::SqliteRegistry registry(dir / "r.sqlite3");
    EXPECT_EQ(registry.ReadValue(app::RegistryRoot::kLocalMachine, app::kSettingsKey, "SmtpPassword")->text, "s3cr et");
  }
  // Nothing to read keeps the stored password.
  EXPECT_EQ(Cli("settings SmtpPassword - < /dev/null").exitCode, 1);
  // Empty input fails and leaves the stored password in place.
  EXPECT_EQ(Cli("settings SmtpPassword").out, "********\n");
}

TEST_F(CliTest, ControlCharactersAreRefusedExceptLinesInTheMessage) {
  struct Case {
    const char* name;
    const char* value;
    int exitCode;
  };
  const Case cases[] = {
      {"SmtpUser", "camera@example.net\r\nRCPT TO:<intruder@example.com>", 1},
      {"From", "camera@example.org\nBcc: intruder@example.com", 1},
      {"To", "owner@example.org\t", 1},
      {"SmtpServer", "smtp://mail.example.org\x1b", 1},
      {"Directory", "/cap\n/x", 1},
      {"Message", "Someone is there.\n\tSecond line.", 0},
      {"Message", "bell\a", 1},
  };
  for (const Case& c : cases) {
    // ShellQuote keeps embedded newlines and tabs, so each value reaches the CLI as one argument.
    CommandResult result = Cli(std::string("settings ") + c.name + " " + ShellQuote(c.value));
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
    if (c.exitCode == 0) {
      // Only the accepted Message is read back, and its newline and tab must come out unchanged.
      EXPECT_EQ(Cli(std::string("settings ") + c.name).out, std::string(c.value) + "\n");
    }
  }
  // After the refusals SmtpUser is still empty and From still holds its default.
  EXPECT_EQ(Cli("settings SmtpUser").out, "\n");
  EXPECT_EQ(Cli("settings From").out, "vigilorix@localhost\n");
}

TEST_F(CliTest, RefusedValuesSayWhatIsAcceptedAndChangeNothing) {
  struct Case {
    const char* args;
    const char* said;  // part of the one error line
  };
  const Case cases[] = {
      {"settings Width 330", "Width takes 16 to 4080, a multiple of 16 (pixels), not \"330\""},
      {"settings Sencetive 6", "Sencetive takes 0 to 5"},
      {"settings Directory cap", "Directory takes an absolute directory"},
      {"settings SmtpServer mail.example.org", "smtp://host:port or smtps://host:port"},
      {"settings Sensitive 3", "unknown setting \"Sensitive\" (did you mean \"Sencetive\"?)"},
  };
  for (const Case& c : cases) {
    const CommandResult result = Cli(c.args);
    EXPECT_EQ(result.exitCode, 1) << c.args;
    // Refusals from settings carry the extra prefix "settings: " after the program name.
    EXPECT_EQ(result.err.rfind("vigilorix-cli: settings: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
  }
  const CommandResult list = Cli("settings");
  // None of the refused values reached the store.
  for (const char* line : {"\nWidth=320\n", "\nSencetive=3\n", "\nSmtpServer=\n"})
    EXPECT_NE(list.out.find(line), std::string::npos) << line;
}

TEST_F(CliTest, SettingsTravelThroughACommentedFile) {
  // Newline, tab, backslash, '=' and '%' in one value test how the exported file escapes text.
  ASSERT_EQ(Cli("settings Message " + ShellQuote("Look:\n\tC:\\cam = 100%")).exitCode, 0);
  ASSERT_EQ(Cli("settings Width 640").exitCode, 0);
  ASSERT_EQ(Cli("settings Directory /srv/cap").exitCode, 0);
  ASSERT_TRUE(WriteText(dir / "pw", "s3cret\n"));
  ASSERT_EQ(Cli("settings SmtpPassword - < pw").exitCode, 0);
  const std::string before = Cli("settings").out;
  ASSERT_EQ(Cli("settings --export exported.conf").exitCode, 0);
  const std::string file = ReadText(dir / "exported.conf");
  EXPECT_NE(file.find("\n# video bit rate of recordings\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\nWidth=640\n"), std::string::npos) << file;
  // The password is never written to the exported file.
  EXPECT_EQ(file.find("s3cret"), std::string::npos);

  // Into a fresh store: everything but the password arrives as it was.
  ASSERT_EQ(Cli("settings --import exported.conf", "other.sqlite3").exitCode, 0);
  std::string expected = before;
  // 21 is the length of "SmtpPassword=********"; the fresh store has no password, so its listing
  // shows an empty value.
  expected.replace(expected.find("SmtpPassword=********"), 21, "SmtpPassword=");
  EXPECT_EQ(Cli("settings", "other.sqlite3").out, expected);

  // One wrong line: the file is refused as a whole, naming the line.
  ASSERT_TRUE(WriteText(dir / "bad.conf", "# comment\nWidth=352\n\nSencetive=9\n"));
  const CommandResult bad = Cli("settings --import bad.conf");
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("bad.conf:4: Sencetive takes 0 to 5"), std::string::npos) << bad.err;
  ASSERT_TRUE(WriteText(dir / "unknown.conf", "Widht=352\n"));
  EXPECT_NE(Cli("settings --import unknown.conf")
                .err.find("unknown.conf:1: unknown setting \"Widht\" (did you mean \"Width\"?)"),
            std::string::npos);
  // Width=352 on a valid line was not applied either, which proves a file with any bad line
  // changes nothing.
  EXPECT_EQ(Cli("settings").out, before);
}

TEST_F(CliTest, EveryCommandExplainsItselfWithoutRunning) {
  for (const char* command :
       {"watch", "record", "snapshot", "drivers", "settings", "files", "schedule", "encode", "thumbnail", "image"}) {
    const CommandResult help = Cli(std::string(command) + " --help");
    EXPECT_EQ(help.exitCode, 0) << command << ": " << help.err;
    // Each command's help starts with its own usage line on stdout and exits 0.
    EXPECT_EQ(help.out.rfind("usage: vigilorix-cli " + std::string(command), 0), 0u) << help.out;
    EXPECT_EQ(help.err, "") << command;
  }
  // Help anywhere among the arguments, and for the options it lists, with their defaults.
  const CommandResult encode = Cli("encode in.y4m out.mpg --help");
  EXPECT_EQ(encode.exitCode, 0);
  EXPECT_NE(encode.out.find("--bitrate N"), std::string::npos);
  EXPECT_NE(encode.out.find("default: 1150000"), std::string::npos);
  // --help placed after real arguments still only prints help, and no output is written.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.mpg"));
  // Nothing was set up either: no settings store was made.
  EXPECT_FALSE(std::filesystem::exists(dir / "r.sqlite3"));

  const CommandResult version = Cli("--version");
  EXPECT_EQ(version.exitCode, 0);
  // The version is one line starting with the program name.
  EXPECT_EQ(version.out.rfind("vigilorix-cli ", 0), 0u);
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1);
}

TEST_F(CliTest, ManualPageIsWellFormedAndCoversEveryCommandAndSetting) {
  if (!HaveProgram("groff")) GTEST_SKIP() << "no groff to read the page";
  ASSERT_EQ(Cli("--manual-page page.1").exitCode, 0);
  // -ww turns on all groff warnings and -z discards the output, so an empty stderr means the page
  // renders without warnings.
  const CommandResult check = RunCommand("groff -man -Tutf8 -ww -z " + ShellQuote(dir / "page.1"));
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_EQ(check.err, "");
  // -P-cbou turns off overstriking and underlining, so the searched words come out as plain
  // characters.
  const CommandResult text = RunCommand("groff -man -Tascii -P-cbou " + ShellQuote(dir / "page.1"));
  for (const char* word : {"vigilorix-cli watch [--source FILE.y4m]", "schedule list | add OPTIONS", "--bitrate N",
                           "Sencetive", "SmtpPassword", "vigilorix-watch.service", "EXIT STATUS"})
    EXPECT_NE(text.out.find(word), std::string::npos) << word;
}

TEST_F(CliTest, ScheduleAddWritesRecordsAndRefusesClashes) {
  CommandResult add =
      Cli("schedule add --date 2026-12-14 --time 10:00 --duration 60 --kind ONCE --motion "
          "--directory /cap");
  ASSERT_EQ(add.exitCode, 0) << add.err;
  // A duration of 60 seconds prints as 00:01:00, and the directory gains a trailing slash.
  EXPECT_EQ(add.out, "Dec/14/2026\t10:00:00\t00:01:00\tONCE/M\t/cap/\n");

  // 10:01 falls inside the 10:00 entry's minute, so the new entry is refused and the message names
  // the entry it overlaps.
  CommandResult clash = Cli("schedule add --date 2026-12-14 --time 10:01 --duration 60");
  EXPECT_EQ(clash.exitCode, 1);
  EXPECT_EQ(clash.err, "vigilorix-cli: There is the same schedule: overlaps Dec/14/2026 10:00:00 (00:01:00, ONCE/M)\n");

  // H:M:S durations and a lower-case kind are accepted; the list shows the kind in upper case.
  ASSERT_EQ(Cli("schedule add --date 2026-12-14 --time 10:02 --duration 01:00:00 --kind mon --audio --alarm --mail "
                "--directory /d/")
                .exitCode,
            0);
  std::vector<uint8_t> file = ReadBytes(dir / "data/vigilorix/schedule.she");
  // The schedule file holds fixed 1048-byte records, here two of them.
  ASSERT_EQ(file.size(), 2u * 1048u);
  const uint8_t second[] = {0x98, 0xbe, 0x1f, 0x6b,  // 2026-12-14 10:02 UTC
                            0x10, 0x0e, 0,    0,     // 3600 s
                            0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 1, 0, 1, 1, 1, 0, 0, 0, '/', 'd', '/', 0};
  // The second record is compared byte for byte with the expected encoding; the rest of its 1048
  // bytes must be zero.
  EXPECT_EQ(0, memcmp(&file[1048], second, sizeof second));
  for (size_t i = 1048 + sizeof second; i < file.size(); ++i) ASSERT_EQ(file[i], 0);

  EXPECT_EQ(Cli("schedule remove " + ShellQuote("Dec/14/2026\t10:00:00")).exitCode, 0);
  EXPECT_EQ(Cli("schedule list").out, "Dec/14/2026\t10:02:00\t01:00:00\tMON/A/AL/SM\t/d/\n");
  // With no separator between date and time the key matches nothing, so the command exits 1.
  EXPECT_EQ(Cli("schedule remove Dec/14/202610:00:00").exitCode, 1);
  EXPECT_EQ(Cli("schedule add --time 25:00 --duration 60").exitCode, 1);
  // 60 seconds was accepted above, so 59 shows where the lower bound lies.
  EXPECT_EQ(Cli("schedule add --time 10:00 --duration 59").exitCode, 1);
}

TEST_F(CliTest, ScheduleAddRefusesWhatCanNeverRunAndRemoveTakesTheListedKey) {
  struct Case {
    const char* args;
    const char* said;
  };
  const Case refused[] = {
      {"--date 2027-02-30 --time 10:00 --duration 60", "there is no 2027-02-30 in the calendar"},
      {"--date 2027-04-31 --time 10:00 --duration 60", "there is no 2027-04-31"},
      {"--date 2027-03-01 --time 10:00 --duration 60 --directory ''", "--directory needs a directory"},
  };
  for (const Case& c : refused) {
    const CommandResult r = Cli(std::string("schedule add ") + c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  // None of the refused entries was stored.
  EXPECT_EQ(Cli("schedule list").out, "");

  // A once-entry already over is kept, with a warning; a weekly one is not in the past.
  const CommandResult past = Cli("schedule add --date 2020-01-06 --time 10:00 --duration 60");
  EXPECT_EQ(past.exitCode, 0) << past.err;
  // A once-entry in the past is stored but warned about on stderr.
  EXPECT_EQ(past.err, "vigilorix-cli: warning: the entry Jan/06/2020 10:00:00 is in the past and will never run\n");
  const CommandResult weekly = Cli("schedule add --date 2020-01-07 --time 10:00 --duration 60 --kind TUE");
  EXPECT_EQ(weekly.exitCode, 0) << weekly.err;
  EXPECT_EQ(weekly.err, "");

  // The key as list prints it: the first two columns, or the whole row pasted.
  const std::string row = Cli("schedule list").out;
  const std::string firstRow = row.substr(0, row.find('\n'));
  // The pasted full row works as a key, and a space in place of the tab also works.
  EXPECT_EQ(Cli("schedule remove " + ShellQuote(firstRow)).exitCode, 0);
  EXPECT_EQ(Cli("schedule remove Jan/07/2020 10:00:00").exitCode, 0);
  EXPECT_EQ(Cli("schedule list").out, "");
}

TEST_F(CliTest, RandomBytesAsRegistryAreMovedAsideAndTheProgramGoesOn) {
  std::vector<uint8_t> junk(4096);
  // The junk is computed from each index, so the file moved aside can be compared with it byte for
  // byte.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  ASSERT_TRUE(WriteBytes(dir / "bad.sqlite3", junk));
  CommandResult result = Cli("settings Width", "bad.sqlite3");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "320\n");
  // The program serves defaults and reports where it moved the unreadable file.
  EXPECT_NE(result.err.find("moved it to"), std::string::npos) << result.err;
  bool found = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename().string().rfind("bad.sqlite3.corrupt-", 0) == 0) {
      found = true;
      EXPECT_EQ(ReadBytes(entry.path().string()), junk);
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(CliTest, FilesShowsSizeLengthAndDateAndDropsWhatIsGone) {
  // Two seconds of 25 pictures a second, as a recording would be.
  std::string y4m = "YUV4MPEG2 W32 H32 F25:1 Ip A1:1 C420jpeg\n";
  // 50 frames at 25 per second make two seconds. Each frame is 32*32*3/2 = 1536 bytes of 4:2:0
  // data filled with a value that changes from frame to frame.
  for (int i = 0; i < 50; ++i) y4m += "FRAME\n" + std::string(32 * 32 * 3 / 2, static_cast<char>(16 + i));
  ASSERT_TRUE(WriteText(dir / "in.y4m", y4m));
  ASSERT_EQ(Cli("encode in.y4m Dec12_101500.mpg").exitCode, 0);
  // 3000 bytes is shown as 2.9 KiB, since 3000/1024 is about 2.93.
  ASSERT_TRUE(WriteText(dir / "Dec12_101501.jpg", std::string(3000, 'j')));
  {
    // The block closes the registry before the CLI opens it; gone.mpg is catalogued but never
    // created.
    platform::SqliteRegistry registry(dir / "r.sqlite3");
    control::Catalogue catalogue(registry);
    for (const char* name : {"Dec12_101500.mpg", "gone.mpg", "Dec12_101501.jpg"})
      ASSERT_TRUE(catalogue.AddCatalogueEntry(dir / name));
  }
  const CommandResult files = Cli("files");
  ASSERT_EQ(files.exitCode, 0) << files.err;
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> out;
    std::istringstream in(files.out);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }();
  // Only two lines remain, because the entry for the file that does not exist is dropped.
  ASSERT_EQ(lines.size(), 2u) << files.out;
  const std::regex date(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  // The recording shows a length of 0:00:02; the picture shows "-" in that column.
  EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(^ *[0-9.]+ KiB +0:00:02  )"))) << lines[0];
  EXPECT_TRUE(std::regex_search(lines[0], date)) << lines[0];
  // Each line ends with the full path of the file.
  EXPECT_EQ(lines[0].substr(lines[0].size() - (dir / "Dec12_101500.mpg").size()), dir / "Dec12_101500.mpg");
  EXPECT_TRUE(std::regex_search(lines[1], std::regex(R"(^ *2\.9 KiB +-  )"))) << lines[1];
  // The entry of the missing file is gone from the catalogue too.
  platform::SqliteRegistry registry(dir / "r.sqlite3");
  // The missing entry is removed from the stored catalogue too, not only from the printed list.
  EXPECT_EQ(control::Catalogue(registry).ListCatalogueEntries(),
            (std::vector<std::string>{dir / "Dec12_101500.mpg", dir / "Dec12_101501.jpg"}));
}

TEST_F(CliTest, FilesListsTheCatalogueAndUsageErrorsExitTwo) {
  CommandResult files = Cli("files");
  EXPECT_EQ(files.exitCode, 0);
  // An empty catalogue prints nothing and still exits 0; an extra argument or an unknown command
  // exits 2.
  EXPECT_EQ(files.out, "");
  EXPECT_EQ(Cli("files extra").exitCode, 2);
  EXPECT_EQ(Cli("frobnicate").exitCode, 2);
}

}  // namespace
}  // namespace vigilorix::test
