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

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/registry.h"

namespace vigilorix::app {

inline constexpr char kProductTitle[] = "Vigilorix Video Security";
inline constexpr char kSettingsKey[] = "Software\\Vigilorix\\Vigilorix Video Security 1.0 Demo\\DM1.0";
inline constexpr char kPlaceholderAddress[] = "vigilorix@localhost";

// The motion detector's blocks as stored in "MotionMask": 12 rows of 16
// blocks, four hexadecimal digits a row from the top row down, the high bit
// of each digit the leftmost block; a set bit is a watched block.
inline constexpr int kMaskRows = 12;
inline constexpr int kMaskColumns = 16;
inline constexpr size_t kMotionMaskDigits = kMaskRows * kMaskColumns / 4;
inline constexpr char kAllBlocksMask[] = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
static_assert(sizeof(kAllBlocksMask) == kMotionMaskDigits + 1);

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
  std::string driverId;   // stable id of the camera at "Driver"; "" when it has none
  std::string directory;  // ends with "/"
  std::string appPath;    // ends with "/"
  std::string from = kPlaceholderAddress;
  std::string to = kPlaceholderAddress;
  std::string subject = kProductTitle;
  std::string message = kProductTitle;
  std::string smtpServer;
  std::string smtpUser;
  std::string smtpPassword;
  // Additions of our own; each default keeps the behaviour without them.
  uint32_t preRecordSeconds = 0;  // seconds before the motion that start a motion recording
  uint32_t timeStamp = 0;         // 1: date and time drawn bottom left into recordings and snapshots
  std::string motionMask = kAllBlocksMask;
  uint32_t keepFreeMiB = 0;  // oldest catalogue files deleted to keep this much free; 0 off
};

// What a text setting holds, for checking a value before it is stored.
enum class TextKind {
  kText,        // one line of text
  kMultiLine,   // text with line breaks and tabs (the mail body)
  kAddress,     // mail addresses or a login name: one line
  kDirectory,   // an absolute directory path; stored with its trailing "/"
  kSmtpServer,  // empty, or smtp://host[:port] or smtps://host[:port]
  kSecret,      // one line, never shown
  kMotionMask,  // kMotionMaskDigits hexadecimal digits; stored in capitals
};

// Describes one setting: its registry name, type and where it lives in
// AppSettings, and for people: what it means, its unit and what it accepts.
struct SettingField {
  const char* name;
  ValueType type;
  uint32_t AppSettings::*dword;
  std::string AppSettings::*text;
  uint32_t minimum = 0;  // DWORDs: accepted range and step
  uint32_t maximum = 0;
  uint32_t step = 1;
  TextKind kind = TextKind::kText;
  const char* unit = "";
  const char* meaning = "";
  // A stored value this setting does not accept is replaced by its default at
  // load (the settings added after the first release).
  bool checkedAtLoad = false;
};

// Every setting in load order.
const std::vector<SettingField>& SettingFields();
const SettingField* FindSettingField(std::string_view name);

// The setting whose name is nearest to name (a typing slip or two), or
// nullptr when none is near.
const SettingField* NearestSettingField(std::string_view name);

// What the setting accepts, in words: "16 to 4080, a multiple of 16",
// "0 (off) or 1 (on)", "an absolute directory".
std::string SettingRangeText(const SettingField& field);
// The first-start default in words ("1150000", "recordings/ in AppPath").
std::string SettingDefaultText(const SettingField& field);

// Checks text as a new value of field. On success *stored is the text to
// store (a directory gets its trailing "/") and the result is empty; otherwise
// the result says what the setting accepts.
std::string CheckSettingValue(const SettingField& field, const std::string& text, std::string* stored);

// True when text is a "MotionMask" value (upper or lower case digits).
bool IsMotionMaskText(std::string_view text);
// The motion detector's blocks, bit row × kMaskColumns + column (row 0 on top).
using MaskBlocks = std::bitset<kMaskRows * kMaskColumns>;
// The blocks a "MotionMask" value watches; a value that is not valid watches
// every block.
MaskBlocks MotionMaskBlocks(std::string_view mask);
// The "MotionMask" value (capitals) that watches those blocks.
std::string MotionMaskText(const MaskBlocks& blocks);
// Whether the block at row (0 top) and column (0 left) is watched; a mask that
// is not valid watches every block.
bool MaskWatchesBlock(std::string_view mask, int row, int column);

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

// The capture directory's default, inside AppPath.
inline constexpr char kRecordingsFolder[] = "recordings/";

// The first-start default of AppPath: $XDG_DATA_HOME/vigilorix/, or
// ~/.local/share/vigilorix/ when XDG_DATA_HOME is unset or relative, whatever
// the working directory. Empty when neither it nor HOME is set.
std::string DefaultAppPath();

// Fills in the defaults AppPath (defaultAppPath) and Directory (its
// "recordings/" folder), then reads every value in order (creating the missing
// ones). Stored values win; AppPath keeps its first value. Returns true on the
// first start, when AppPath was not stored yet.
bool LoadSettings(Registry& registry, AppSettings& settings, const std::string& defaultAppPath);
// Writes every setting except AppPath.
void SaveSettings(Registry& registry, const AppSettings& settings);

}  // namespace vigilorix::app
