// The user's settings: one process-wide record stored in the registry under
// kSettingsKey. Every value is read at start (a missing one is created with its
// default) and written at exit and after the options are changed.
//
// Locking: once capture runs, the capture thread reads the settings while it
// holds stateLock (the frame callback starts recordings from them), and timer
// ticks change them under it (a timetable session). So any other reader or
// writer, a dialog above all, takes stateLock around its access; the engine's
// WithSettings does that. The record itself has no lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/registry.h"

namespace vigilorix::app {

inline constexpr char kProductTitle[] = "Vigilorix Video Security";
inline constexpr char kSettingsKey[] = "Software\\Vigilorix\\Vigilorix Video Security 1.0 Demo\\DM1.0";
inline constexpr char kPlaceholderAddress[] = "vigilorix@localhost";

struct AppSettings {
  uint32_t bitrate = 1150000;
  uint32_t width = 320;
  uint32_t height = 240;
  uint32_t driver = 0;
  uint32_t audio = 0;
  uint32_t motion = 1;
  uint32_t alarm = 1;
  uint32_t delayTime = 1;
  uint32_t sencetive = 3;
  uint32_t autoSend = 0;
  uint32_t cutSize = 3;
  uint32_t cycle = 0;
  uint32_t mailType = 2;
  std::string directory;  // ends with "/"
  std::string appPath;    // ends with "/"
  std::string from = kPlaceholderAddress;
  std::string to = kPlaceholderAddress;
  std::string subject = kProductTitle;
  std::string message = kProductTitle;
  std::string smtpServer;
  std::string smtpUser;
  std::string smtpPassword;
};

// Describes one setting: its registry name, type and where it lives in AppSettings.
struct SettingField {
  const char* name;
  ValueType type;
  uint32_t AppSettings::*dword;
  std::string AppSettings::*text;
};

// Every setting in load order.
const std::vector<SettingField>& SettingFields();
const SettingField* FindSettingField(std::string_view name);

// Formats a setting's value as text (DWORDs in decimal).
std::string SettingText(const AppSettings& settings, const SettingField& field);

// Registry access with the fallback rules: a value that is missing, or of the
// wrong type or size, is written with the default and false is returned.
bool ReadDwordSetting(Registry& registry, const std::string& name, uint32_t* value);
bool ReadStringSetting(Registry& registry, const std::string& name, std::string* text);
bool WriteDwordSetting(Registry& registry, const std::string& name, uint32_t value);
bool WriteStringSetting(Registry& registry, const std::string& name, const std::string& text);

// Ensures a directory path ends with "/".
std::string WithTrailingSlash(std::string path);

// Fills in AppPath and Directory from the start directory, then reads every
// value in order (creating the missing ones). AppPath keeps its first value.
void LoadSettings(Registry& registry, AppSettings& settings, const std::string& startDirectory);
// Writes every setting except AppPath.
void SaveSettings(Registry& registry, const AppSettings& settings);

}  // namespace vigilorix::app
