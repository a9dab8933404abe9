#include "app/app_settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "app/data_directory.h"
#include "platform/registry_sqlite.h"
#include "support/test_support.h"

namespace vigilorix::app {
namespace {

using platform::SqliteRegistry;
using test::TempDir;

std::optional<RegistryValue> Stored(Registry& r, const std::string& name) {
  return r.ReadValue(RegistryRoot::kLocalMachine, kSettingsKey, name);
}

TEST(AppSettings, FirstStartCreatesEveryValueWithItsDefault) {
  TempDir dir;
  SqliteRegistry registry(dir / "r.sqlite3");
  AppSettings settings;
  EXPECT_TRUE(LoadSettings(registry, settings, "/srv/cam"));
  EXPECT_EQ(settings.appPath, "/srv/cam/");
  EXPECT_EQ(settings.directory, "/srv/cam/recordings/");

  const AppSettings defaults;
  struct Expected {
    const char* name;
    uint32_t dword;
    const char* text;
  } expected[] = {
      {"Bitrate", 1150000, nullptr}, {"Width", 320, nullptr},   {"Height", 240, nullptr},
      {"Driver", 0, nullptr},        {"Audio", 0, nullptr},     {"Motion", 1, nullptr},
      {"Alarm", 1, nullptr},         {"DelayTime", 1, nullptr}, {"Sencetive", 3, nullptr},
      {"AutoSend", 0, nullptr},      {"CutSize", 3, nullptr},   {"Cycle", 0, nullptr},
      {"MailType", 2, nullptr},      {"Directory", 0, "/srv/cam/recordings/"},
      {"AppPath", 0, "/srv/cam/"},   {"From", 0, "vigilorix@localhost"},
      {"To", 0, "vigilorix@localhost"}, {"Subject", 0, "Vigilorix Video Security"},
      {"Message", 0, "Vigilorix Video Security"}, {"SmtpServer", 0, ""},
      {"SmtpUser", 0, ""},           {"SmtpPassword", 0, ""},
  };
  ASSERT_EQ(SettingFields().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(SettingFields()[i].name, expected[i].name);  // load order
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
    settings.appPath = "/elsewhere/";  // never saved
    SaveSettings(registry, settings);
  }
  SqliteRegistry registry(dir / "r.sqlite3");
  AppSettings settings;
  EXPECT_FALSE(LoadSettings(registry, settings, "/second"));
  EXPECT_EQ(settings.appPath, "/first/");
  EXPECT_EQ(settings.directory, "/captures/");
  EXPECT_EQ(settings.sencetive, 5u);
}

TEST(AppSettings, StringsAreStoredWithTheirTerminatingZero) {
  TempDir dir;
  SqliteRegistry registry(dir / "r.sqlite3");
  ASSERT_TRUE(WriteStringSetting(registry, "Subject", "Door"));
  ASSERT_TRUE(WriteStringSetting(registry, "Message", ""));
  EXPECT_EQ(Stored(registry, "Subject")->dataSize, 5u);
  EXPECT_EQ(Stored(registry, "Message")->dataSize, 1u);
  EXPECT_EQ(Stored(registry, "Message")->text, "");
}

TEST(AppSettings, ValueOfWrongTypeIsReplacedByTheDefault) {
  TempDir dir;
  SqliteRegistry registry(dir / "r.sqlite3");
  AppSettings settings;
  LoadSettings(registry, settings, "/x");
  // A string where a DWORD belongs, and a DWORD where a string belongs.
  ASSERT_TRUE(registry.WriteString(RegistryRoot::kLocalMachine, kSettingsKey, "Width", "640"));
  ASSERT_TRUE(registry.WriteDword(RegistryRoot::kLocalMachine, kSettingsKey, "Subject", 7));
  AppSettings again;
  LoadSettings(registry, again, "/x");
  EXPECT_EQ(again.width, 320u);
  EXPECT_EQ(again.subject, "Vigilorix Video Security");
  EXPECT_EQ(Stored(registry, "Width")->type, ValueType::kDword);
}

TEST(AppSettings, DirectoriesGetTheirTrailingSlash) {
  TempDir dir;
  SqliteRegistry registry(dir / "r.sqlite3");
  ASSERT_TRUE(registry.WriteString(RegistryRoot::kLocalMachine, kSettingsKey, "Directory", "/cap"));
  AppSettings settings;
  LoadSettings(registry, settings, "/start");
  EXPECT_EQ(settings.directory, "/cap/");
}

TEST(AppSettings, DefaultAppPathIsTheDataDirectoryWhateverTheWorkingDirectory) {
  struct Case {
    const char* xdgDataHome;  // nullptr: unset
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {"/data", "/home/u", "/data/vigilorix/"},
      {"/data/", "/home/u", "/data/vigilorix/"},
      {nullptr, "/home/u", "/home/u/.local/share/vigilorix/"},
      {"", "/home/u", "/home/u/.local/share/vigilorix/"},
      {"relative/dir", "/home/u", "/home/u/.local/share/vigilorix/"},  // ignored, as the base directory rules say
      {nullptr, nullptr, ""},
  };
  const std::string savedData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  for (const Case& c : cases) {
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
  settings.appPath = dir / "data/vigilorix/";
  settings.directory = settings.appPath + "recordings/";
  std::string error;
  ASSERT_TRUE(PrepareDataDirectory(settings, &error)) << error;
  EXPECT_TRUE(std::filesystem::is_directory(settings.directory));
  struct stat info {};
  ASSERT_EQ(stat(settings.directory.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(test::ReadBytes(settings.appPath + "alarm.wav"),
            test::ReadBytes(std::string(VIGILORIX_SOURCE_DIR) + "/resources/alarm/alarm.wav"));

  // The user's own alarm sound stays.
  ASSERT_TRUE(test::WriteText(settings.appPath + "alarm.wav", "mine"));
  ASSERT_TRUE(PrepareDataDirectory(settings, &error)) << error;
  EXPECT_EQ(test::ReadText(settings.appPath + "alarm.wav"), "mine");

  // A directory that cannot be made is reported, not ignored.
  ASSERT_TRUE(test::WriteText(dir / "file", "x"));
  settings.directory = dir / "file/recordings/";
  EXPECT_FALSE(PrepareDataDirectory(settings, &error));
  EXPECT_NE(error.find("file/recordings"), std::string::npos) << error;
}

}  // namespace
}  // namespace vigilorix::app
