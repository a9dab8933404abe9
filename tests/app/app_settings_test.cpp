/*
 * Tests the settings layer against a SQLite-backed registry kept in a temporary directory. The
 * tests cover first-start defaults and their stored types, reloading on a later start, type and
 * range fallbacks on load, the motion mask's bit layout, per-setting value checks, name
 * suggestions, the default data path taken from environment variables, and preparation of the data
 * directory. Each test makes its own registry file, so no stored state passes between tests. The
 * data-path test changes XDG_DATA_HOME and HOME and restores them afterwards.
 */
#include "app/app_settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/data_directory.h"
#include "platform/registry_sqlite.h"
#include "support/test_support.h"

namespace vigilorix::app {
namespace {

using platform::SqliteRegistry;
using test::TempDir;

// Reads the stored value under the settings key directly, bypassing AppSettings, so tests see the
// type and size as stored.
std::optional<RegistryValue> Stored(Registry& r, const std::string& name) {
  return r.ReadValue(RegistryRoot::kLocalMachine, kSettingsKey, name);
}

TEST(AppSettings, FirstStartCreatesEveryValueWithItsDefault) {
  TempDir dir;
  SqliteRegistry registry(dir / "r.sqlite3");
  // A default-constructed AppSettings is filled entirely by LoadSettings.
  AppSettings settings;
  // True on a first start. The start path gains a trailing slash, and the recordings directory is
  // built under it.
  EXPECT_TRUE(LoadSettings(registry, settings, "/srv/cam"));
  EXPECT_EQ(settings.appPath, "/srv/cam/");
  EXPECT_EQ(settings.directory, "/srv/cam/recordings/");

  const AppSettings defaults;
  // Each row gives a setting's name and its default: a non-null text means a string value,
  // otherwise a DWORD with the given number.
  struct Expected {
    const char* name;
    uint32_t dword;
    const char* text;
  } expected[] = {
      {"Bitrate", 1150000, nullptr},
      {"Width", 320, nullptr},
      {"Height", 240, nullptr},
      {"Driver", 0, nullptr},
      {"DriverId", 0, ""},
      {"Audio", 0, nullptr},
      {"Motion", 1, nullptr},
      {"Alarm", 1, nullptr},
      {"DelayTime", 1, nullptr},
      {"Sencetive", 3, nullptr},
      {"AutoSend", 0, nullptr},
      {"CutSize", 3, nullptr},
      {"Cycle", 0, nullptr},
      {"MailType", 2, nullptr},
      {"Directory", 0, "/srv/cam/recordings/"},
      {"AppPath", 0, "/srv/cam/"},
      {"From", 0, "vigilorix@localhost"},
      {"To", 0, "vigilorix@localhost"},
      {"Subject", 0, "Vigilorix Video Security"},
      {"Message", 0, "Vigilorix Video Security"},
      {"SmtpServer", 0, ""},
      {"SmtpUser", 0, ""},
      {"SmtpPassword", 0, ""},
      {"PreRecordSeconds", 0, nullptr},
      {"TimeStamp", 0, nullptr},
      {"MotionMask", 0, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
      {"KeepFreeMiB", 0, nullptr},
  };
  // The table must cover every field, in the same order as SettingFields.
  ASSERT_EQ(SettingFields().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(SettingFields()[i].name, expected[i].name);  // load order
    // Each default must have been written to the registry during the first load.
    auto value = Stored(registry, expected[i].name);
    ASSERT_TRUE(value.has_value());
    if (expected[i].text) {
      EXPECT_EQ(value->type, ValueType::kString);
      EXPECT_EQ(value->text, expected[i].text);
    } else {
      EXPECT_EQ(value->type, ValueType::kDword);
      EXPECT_EQ(value->dword, expected[i].dword);
    }
  }
}

TEST(AppSettings, SecondStartElsewhereKeepsAppPathAndStoredValues) {
  TempDir dir;
  {
    SqliteRegistry registry(dir / "r.sqlite3");
    AppSettings settings;
    LoadSettings(registry, settings, "/first");
    settings.sencetive = 5;
    settings.directory = "/captures/";
    // SaveSettings is expected to leave AppPath alone, and the reload checks this.
    settings.appPath = "/elsewhere/";  // never saved
    SaveSettings(registry, settings);
  }
  SqliteRegistry registry(dir / "r.sqlite3");
  AppSettings settings;
  // False, because the values already exist. The new start path /second does not replace the
  // stored AppPath.
  EXPECT_FALSE(LoadSettings(registry, settings, "/second"));
  EXPECT_EQ(settings.appPath, "/first/");
  EXPECT_EQ(settings.directory, "/captures/");
  // A saved DWORD and a saved string both come back unchanged.
  EXPECT_EQ(settings.sencetive, 5u);
}

TEST(AppSettings, StringsAreStoredWithTheirTerminatingZero) {
  TempDir dir;
  SqliteRegistry registry(dir / "r.sqlite3");
  ASSERT_TRUE(WriteStringSetting(registry, "Subject", "Door"));
  ASSERT_TRUE(WriteStringSetting(registry, "Message", ""));
  // dataSize counts the terminating zero: "Door" is 4 characters plus 1, giving 5, and the empty
  // string gives 1.
  EXPECT_EQ(Stored(registry, "Subject")->dataSize, 5u);
  EXPECT_EQ(Stored(registry, "Message")->dataSize, 1u);
  EXPECT_EQ(Stored(registry, "Message")->text, "");
}

TEST(AppSettings, ValueOfWrongTypeIsReplacedByTheDefault) {
  TempDir dir;
  SqliteRegistry registry(dir / "r.sqlite3");
  AppSettings settings;
  // The first load writes the defaults, which are then overwritten with values of the wrong type.
  LoadSettings(registry, settings, "/x");
  // A string where a DWORD belongs, and a DWORD where a string belongs.
  ASSERT_TRUE(registry.WriteString(RegistryRoot::kLocalMachine, kSettingsKey, "Width", "640"));
  // Written straight into the registry, skipping the typed setting helpers.
  ASSERT_TRUE(registry.WriteDword(RegistryRoot::kLocalMachine, kSettingsKey, "Subject", 7));
  AppSettings again;
  LoadSettings(registry, again, "/x");
  EXPECT_EQ(again.width, 320u);
  EXPECT_EQ(again.subject, "Vigilorix Video Security");
  // The wrong-typed value is also rewritten in the registry with the default's type.
  EXPECT_EQ(Stored(registry, "Width")->type, ValueType::kDword);
}

TEST(AppSettings, AddedSettingsFallBackToTheirDefaultWhenTheStoredValueIsOutOfRange) {
  TempDir dir;
  SqliteRegistry registry(dir / "r.sqlite3");
  ASSERT_TRUE(WriteDwordSetting(registry, "PreRecordSeconds", 600));
  ASSERT_TRUE(WriteStringSetting(registry, "MotionMask", "00FF"));
  ASSERT_TRUE(WriteDwordSetting(registry, "KeepFreeMiB", 500));
  AppSettings settings;
  LoadSettings(registry, settings, "/x");
  // 600 is outside the range PreRecordSeconds accepts (the checks below refuse 11), so the default
  // 0 is used. A 4-digit mask is not the required 48 digits, so the all-blocks mask is used.
  EXPECT_EQ(settings.preRecordSeconds, 0u);
  EXPECT_EQ(settings.motionMask, kAllBlocksMask);
  // 500 lies within the KeepFreeMiB range, so the stored value is kept.
  EXPECT_EQ(settings.keepFreeMiB, 500u);
}

TEST(AppSettings, MaskBlocksAreReadRowByRowWithTheHighBitLeftmost) {
  std::string mask(kAllBlocksMask);
  // Each row takes 4 hex digits (16 blocks), with column 0 in the top bit of the row's first
  // digit: '7' (0111) clears only column 0. Digit 47 is the last digit of row 11, and 'e' (1110)
  // clears column 15.
  mask[0] = '7';   // row 0, column 0 cleared
  mask[47] = 'e';  // row 11, column 15 cleared
  EXPECT_FALSE(MaskWatchesBlock(mask, 0, 0));
  EXPECT_TRUE(MaskWatchesBlock(mask, 0, 1));
  EXPECT_FALSE(MaskWatchesBlock(mask, 11, 15));
  EXPECT_TRUE(MaskWatchesBlock(mask, 11, 14));
  // A malformed mask watches every block.
  EXPECT_TRUE(MaskWatchesBlock("not a mask", 0, 0));
}

TEST(AppSettings, DirectoriesGetTheirTrailingSlash) {
  TempDir dir;
  SqliteRegistry registry(dir / "r.sqlite3");
  // Written directly, bypassing the checks, so the trailing slash is added when the value is
  // loaded.
  ASSERT_TRUE(registry.WriteString(RegistryRoot::kLocalMachine, kSettingsKey, "Directory", "/cap"));
  AppSettings settings;
  LoadSettings(registry, settings, "/start");
  EXPECT_EQ(settings.directory, "/cap/");
}

TEST(AppSettings, ValuesAreCheckedBeforeTheyAreStored) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> stored;  // nothing: refused
  };
  const std::nullopt_t refused = std::nullopt;
  // The cases sit on both sides of each limit. CR LF in an address and control characters in the
  // message are refused, except newline and tab. The SMTP scheme is matched without regard to
  // case, a host is required, and an empty server is allowed.
  const Case cases[] = {
      {"Width", "640", "640"},
      {"Width", "16", "16"},
      {"Width", "4080", "4080"},
      {"Width", "650", refused},
      {"Width", "0", refused},
      {"Width", "4096", refused},
      {"Height", "1104", "1104"},
      {"Height", "1080", refused},
      {"Height", "2816", refused},
      {"Bitrate", "1150000", "1150000"},
      {"Bitrate", "5", refused},
      {"Bitrate", "104857200", refused},
      {"Bitrate", "104856800", "104856800"},
      {"Bitrate", "1e6", refused},
      {"Bitrate", "", refused},
      {"Sencetive", "5", "5"},
      {"Sencetive", "6", refused},
      {"Sencetive", "-1", refused},
      {"MailType", "2", "2"},
      {"MailType", "3", refused},
      {"Audio", "2", refused},
      {"Driver", "9", "9"},
      {"Driver", "10", refused},
      {"DelayTime", "0", refused},
      {"DelayTime", "4294967296", refused},
      {"CutSize", "10", refused},
      {"Directory", "/cap", "/cap/"},
      {"Directory", "cap/", refused},
      {"Directory", "", refused},
      {"AppPath", "~/data", refused},
      {"SmtpServer", "", ""},
      {"SmtpServer", "smtp://mail.example.org:587", "smtp://mail.example.org:587"},
      {"SmtpServer", "SMTPS://mail.example.org", "SMTPS://mail.example.org"},
      {"SmtpServer", "mail.example.org", refused},
      {"SmtpServer", "http://mail.example.org", refused},
      {"SmtpServer", "smtp://", refused},
      {"SmtpServer", "smtp://:25", refused},
      {"SmtpServer", "smtp://mail example.org", refused},
      {"To", "Owner <owner@example.org>", "Owner <owner@example.org>"},
      {"To", "a@b\r\nRCPT TO:<c@d>", refused},
      {"Message", "two\nlines\tand a tab", "two\nlines\tand a tab"},
      {"Message", "bell\a", refused},
      {"Subject", std::string(1023, 's'), std::string(1023, 's')},
      {"Subject", std::string(1024, 's'), refused},
      {"PreRecordSeconds", "10", "10"},
      {"PreRecordSeconds", "11", refused},
      {"TimeStamp", "2", refused},
      {"KeepFreeMiB", "1048576", "1048576"},
      {"KeepFreeMiB", "1048577", refused},
      {"MotionMask", std::string(44, 'f') + "0f0f", std::string(44, 'F') + "0F0F"},
      {"MotionMask", std::string(47, 'F'), refused},
      {"MotionMask", std::string(49, 'F'), refused},
      {"MotionMask", std::string(47, 'F') + "G", refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " \"" + c.text.substr(0, 40) + "\"");
    const SettingField* field = FindSettingField(c.name);
    ASSERT_NE(field, nullptr);
    // Accepted cases must overwrite this text with the normalised value.
    std::string stored = "unchanged";
    // An empty message means the value was accepted. Accepted text may be normalised: a Directory
    // gains a trailing slash, and a MotionMask is upper-cased.
    const std::string error = CheckSettingValue(*field, c.text, &stored);
    if (c.stored) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(stored, *c.stored);
    } else {
      // rfind at position 0 tests the start of the string, so the message must begin with the
      // setting's name.
      EXPECT_EQ(error.rfind(c.name, 0), 0u) << error;  // the message names the setting
    }
  }
}

TEST(AppSettings, EveryDefaultPassesItsOwnCheckAndEverySettingIsExplained) {
  const AppSettings defaults;
  for (const SettingField& field : SettingFields()) {
    SCOPED_TRACE(field.name);
    // Every field needs an explanation longer than 10 characters.
    EXPECT_GT(std::strlen(field.meaning), 10u);
    if (field.kind == TextKind::kDirectory) continue;  // made at start, from AppPath
    std::string stored;
    // Every other default, turned into text, must pass its own check.
    EXPECT_EQ(CheckSettingValue(field, SettingText(defaults, field), &stored), "");
  }
}

TEST(AppSettings, NearestNameForASlip) {
  struct Case {
    const char* typed;
    const char* nearest;  // nullptr: none
  };
  // Slips and case differences map to a name. Names too far from every setting give nothing, such
  // as "Delay" against DelayTime, "Colour" and "x".
  const Case cases[] = {{"Sensitive", "Sencetive"},
                        {"bitrat", "Bitrate"},
                        {"smtpserver", "SmtpServer"},
                        {"Widht", "Width"},
                        {"Delay", nullptr},
                        {"Colour", nullptr},
                        {"x", nullptr}};
  for (const Case& c : cases) {
    const SettingField* field = NearestSettingField(c.typed);
    if (c.nearest == nullptr) {
      // field->name is evaluated only when the expectation fails, which is when field is non-null.
      EXPECT_EQ(field, nullptr) << c.typed << " -> " << field->name;
    } else {
      ASSERT_NE(field, nullptr) << c.typed;
      EXPECT_STREQ(field->name, c.nearest) << c.typed;
    }
  }
}

TEST(AppSettings, DefaultAppPathIsTheDataDirectoryWhateverTheWorkingDirectory) {
  struct Case {
    const char* xdgDataHome;  // nullptr: unset
    const char* home;
    std::string expected;
  };
  // An absolute XDG_DATA_HOME is used with or without a trailing slash. An unset, empty or
  // relative value falls back to HOME plus /.local/share. With neither variable set, the path is
  // empty.
  const Case cases[] = {
      {"/data", "/home/u", "/data/vigilorix/"},
      {"/data/", "/home/u", "/data/vigilorix/"},
      {nullptr, "/home/u", "/home/u/.local/share/vigilorix/"},
      {"", "/home/u", "/home/u/.local/share/vigilorix/"},
      {"relative/dir", "/home/u", "/home/u/.local/share/vigilorix/"},  // ignored, as the base directory rules say
      {nullptr, nullptr, ""},
  };
  // The caller's environment is saved here and restored after the loop; an empty saved value is
  // restored as unset.
  const std::string savedData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  for (const Case& c : cases) {
    // A null in the case table means the variable is removed rather than set to an empty value.
    c.xdgDataHome ? setenv("XDG_DATA_HOME", c.xdgDataHome, 1) : unsetenv("XDG_DATA_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    EXPECT_EQ(DefaultAppPath(), c.expected) << (c.xdgDataHome ? c.xdgDataHome : "(unset)");
  }
  savedData.empty() ? unsetenv("XDG_DATA_HOME") : setenv("XDG_DATA_HOME", savedData.c_str(), 1);
  savedHome.empty() ? unsetenv("HOME") : setenv("HOME", savedHome.c_str(), 1);
}

TEST(AppSettings, FirstStartMakesTheDataDirectoryWithTheAlarmAndKeepsWhatIsThere) {
  TempDir dir;
  AppSettings settings;
  // The data directory sits two levels down and does not exist yet, so preparation must create the
  // whole chain.
  settings.appPath = dir / "data/vigilorix/";
  settings.directory = settings.appPath + "recordings/";
  std::string error;
  ASSERT_TRUE(PrepareDataDirectory(settings, &error)) << error;
  EXPECT_TRUE(std::filesystem::is_directory(settings.directory));
  struct stat info {};
  ASSERT_EQ(stat(settings.directory.c_str(), &info), 0);
  // The recordings directory is made accessible to the owner only, with mode 0700.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The alarm sound is copied from the source tree's resources when the directory is first
  // prepared.
  EXPECT_EQ(test::ReadBytes(settings.appPath + "alarm.wav"),
            test::ReadBytes(std::string(VIGILORIX_SOURCE_DIR) + "/resources/alarm/alarm.wav"));

  // The user's own alarm sound stays.
  ASSERT_TRUE(test::WriteText(settings.appPath + "alarm.wav", "mine"));
  // A second run succeeds and does not overwrite an existing alarm.wav.
  ASSERT_TRUE(PrepareDataDirectory(settings, &error)) << error;
  EXPECT_EQ(test::ReadText(settings.appPath + "alarm.wav"), "mine");

  // A directory that cannot be made is reported, not ignored.
  ASSERT_TRUE(test::WriteText(dir / "file", "x"));
  // A path under a regular file makes directory creation fail.
  settings.directory = dir / "file/recordings/";
  EXPECT_FALSE(PrepareDataDirectory(settings, &error));
  // The error message must name the path that could not be made.
  EXPECT_NE(error.find("file/recordings"), std::string::npos) << error;
}

}  // namespace
}  // namespace vigilorix::app
