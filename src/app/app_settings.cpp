/*
 * Keeps a table that ties each registry value name to a member of AppSettings, with its range,
 * unit and meaning, and builds loading, saving, checking and lookup on it. LoadSettings walks the
 * table in order, reading each value and writing the caller's prefilled value back when the stored
 * one is missing or malformed, then resets the checked fields whose stored value fails
 * CheckSettingValue. SaveSettings walks it again and writes every field but AppPath. User input
 * goes through CheckSettingValue, which parses, range-checks and normalizes text before it is
 * stored. The MotionMask helpers convert between the 48-digit hex text and a bitset of the 12 × 16
 * grid.
 */
#include "app/app_settings.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vigilorix::app {
namespace {

// The longest string value read back, terminating zero included.
constexpr uint32_t kMaxStringBytes = 1024;

// Builds a DWORD field; the text member is null, so code that branches on type reaches only the
// dword pointer.
SettingField Dword(const char* name, uint32_t AppSettings::*member, uint32_t minimum, uint32_t maximum, uint32_t step,
                   const char* unit, const char* meaning) {
  // The text kind stays kText and is never consulted for DWORDs.
  return SettingField{name, ValueType::kDword, member, nullptr, minimum, maximum, step, TextKind::kText, unit, meaning};
}
SettingField Switch(const char* name, uint32_t AppSettings::*member, const char* meaning) {
  // A switch is a DWORD limited to 0 or 1; SettingRangeText recognizes exactly this range and
  // prints "0 (off) or 1 (on)".
  return Dword(name, member, 0, 1, 1, "", meaning);
}
SettingField Text(const char* name, std::string AppSettings::*member, TextKind kind, const char* meaning) {
  // String fields have no numeric range; the dword member pointer is null, and SettingText and
  // LoadSettings pick the member by type.
  return SettingField{name, ValueType::kString, nullptr, member, 0, 0, 1, kind, "", meaning};
}

// Marks a field whose stored value is validated by LoadSettings and replaced by the AppSettings
// default if it is rejected.
SettingField Checked(SettingField field) {
  field.checkedAtLoad = true;
  return field;
}

// The MPEG-1 video header counts the bit rate in 400 bit/s units in 18 bits,
// all ones being reserved; below the minimum a picture cannot be coded in
// the bits its share of the rate gives it.
constexpr uint32_t kMinBitrate = 64000;
// 0x3FFFE is 262142, so the maximum is 262142 × 400 = 104856800 bit/s.
constexpr uint32_t kMaxBitrate = 0x3FFFE * 400;

// Edits (insert, delete, replace, swap two neighbours) from a to b, case ignored.
size_t EditDistance(std::string_view a, std::string_view b) {
  auto same = [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  };
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      // A transposition of two neighbours counts as one edit instead of two substitutions.
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// Bytes 0x80 and above pass, so UTF-8 text is accepted. Carriage return is refused even when lines
// are allowed; only '\n' and '\t' are let through.
bool HasControl(const std::string& text, bool linesAllowed) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 || u == 0x7F) && !(linesAllowed && (c == '\n' || c == '\t'))) return true;
  }
  return false;
}

// Only plain decimal digits are accepted, so signs, spaces and hex are rejected. Ten digits cannot
// overflow strtoull, so the single check against 0xFFFFFFFF suffices: "4294967296" fails and
// "0016" gives 16.
bool ParseDword(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (v > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool IsSmtpServer(const std::string& text) {
  for (const char* scheme : {"smtp://", "smtps://"}) {
    const size_t length = std::strlen(scheme);
    if (text.size() > length && strncasecmp(text.c_str(), scheme, length) == 0) {
      const char first = text[length];
      return first != '/' && first != ':' && text.find_first_of(" \t", length) == std::string::npos;
    }
  }
  return false;
}

}  // namespace

// Built once on first use as a function-local static, so the element addresses returned by
// FindSettingField and NearestSettingField stay valid for the whole run. The order of the entries
// is the load order.
const std::vector<SettingField>& SettingFields() {
  static const std::vector<SettingField> fields = {
      Dword("Bitrate", &AppSettings::bitrate, kMinBitrate, kMaxBitrate, 1, "bit/s", "video bit rate of recordings"),
      Dword("Width", &AppSettings::width, 16, 4080, 16, "pixels",
            "picture width asked of the camera (it may deliver another size, which is then recorded)"),
      Dword("Height", &AppSettings::height, 16, 2800, 16, "pixels", "picture height asked of the camera"),
      Dword("Driver", &AppSettings::driver, 0, 9, 1, "", "index of the capture driver in the list of 'drivers'"),
      Text("DriverId", &AppSettings::driverId, TextKind::kText,
           "stable id of the camera chosen with Driver (its /dev/v4l/by-id name), kept when capture is set up; "
           "at start the camera is found by it at whatever index it has now. Empty: the index alone counts"),
      Switch("Audio", &AppSettings::audio, "recordings carry sound from the microphone"),
      Switch("Motion", &AppSettings::motion,
             "recordings are started by motion; 0: recording runs all the time while armed"),
      Switch("Alarm", &AppSettings::alarm, "alarm.wav in AppPath is played when a recording starts"),
      Dword("DelayTime", &AppSettings::delayTime, 1, 3600, 1, "seconds",
            "time between arming and the start of motion detection, to leave the room"),
      Dword("Sencetive", &AppSettings::sencetive, 0, 5, 1, "",
            "motion sensitivity, 0 the most sensitive: motion is 4, 7, 9, 17, 20 or 25 changed blocks (of 192) or more "
            "for 0 to 5"),
      Switch("AutoSend", &AppSettings::autoSend, "a mail notice is sent after motion recordings (needs SmtpServer)"),
      Dword("CutSize", &AppSettings::cutSize, 1, 9, 1, "MB of 1024000 bytes",
            "a longer recording is cut to this size before it is mailed"),
      Dword("Cycle", &AppSettings::cycle, 0, 1, 1, "",
            "0: mail only after the first detection of an arming; 1: after every detection"),
      Dword("MailType", &AppSettings::mailType, 0, 2, 1, "",
            "attachment of the mail notice: 0 message only, 1 JPEG snapshot, 2 MPEG recording"),
      Text("Directory", &AppSettings::directory, TextKind::kDirectory,
           "capture directory: new recordings and snapshots are written here"),
      Text("AppPath", &AppSettings::appPath, TextKind::kDirectory,
           "directory of the program's own files: schedule.she, alarm.wav"),
      Text("From", &AppSettings::from, TextKind::kAddress,
           "mail sender: an address, or a name (the SmtpUser login is then the address)"),
      Text("To", &AppSettings::to, TextKind::kAddress,
           "mail recipients: addresses or \"Name <address>\", separated by , or ;"),
      Text("Subject", &AppSettings::subject, TextKind::kText, "mail subject"),
      Text("Message", &AppSettings::message, TextKind::kMultiLine,
           "mail body text; the time of the notice is added below it"),
      Text("SmtpServer", &AppSettings::smtpServer, TextKind::kSmtpServer,
           "mail server for notices: smtp://host:port (STARTTLS when offered) or smtps://host:port; empty: no mail"),
      Text("SmtpUser", &AppSettings::smtpUser, TextKind::kAddress,
           "login name at the mail server; empty: no login. A login requires encryption unless the server is local"),
      Text("SmtpPassword", &AppSettings::smtpPassword, TextKind::kSecret,
           "password of the login; set it with 'settings SmtpPassword -' to type it unseen"),
      Checked(Dword("PreRecordSeconds", &AppSettings::preRecordSeconds, 0, 10, 1, "seconds",
                    "seconds of pictures and sound before the motion kept in memory and put at the start of a "
                    "motion recording; 0: recordings start at the motion")),
      Checked(Switch("TimeStamp", &AppSettings::timeStamp,
                     "the date and time of the picture drawn at its bottom left in recordings and snapshots")),
      Checked(Text("MotionMask", &AppSettings::motionMask, TextKind::kMotionMask,
                   "blocks of the 12 x 16 motion grid that are watched: 4 hex digits a row, top row first, high bit "
                   "leftmost; a cleared block never counts as motion")),
      Checked(Dword("KeepFreeMiB", &AppSettings::keepFreeMiB, 0, 1048576, 1, "MiB",
                    "when less is free in Directory, the oldest recordings and snapshots the program made are "
                    "deleted until this much is free; 0: off")),
  };
  return fields;
}

// Exact name match ignoring case. The size is compared first because name need not be
// zero-terminated, so strncasecmp must be bounded by its length.
const SettingField* FindSettingField(std::string_view name) {
  for (const SettingField& field : SettingFields()) {
    std::string_view fieldName(field.name);
    if (fieldName.size() == name.size() && strncasecmp(fieldName.data(), name.data(), name.size()) == 0) return &field;
  }
  return nullptr;
}

// Keeps the first field with the smallest distance, so on a tie the earlier entry in the table
// wins.
const SettingField* NearestSettingField(std::string_view name) {
  const SettingField* nearest = nullptr;
  size_t best = 0;
  for (const SettingField& field : SettingFields()) {
    const size_t distance = EditDistance(name, field.name);
    if (nearest == nullptr || distance < best) {
      nearest = &field;
      best = distance;
    }
  }
  // More than a third of the name changed is another word, not a slip.
  return nearest != nullptr && best * 3 <= std::max<size_t>(name.size(), 3) ? nearest : nullptr;
}

// kText and kSecret both fall to the default wording, so a secret's description reveals nothing
// about it.
std::string SettingRangeText(const SettingField& field) {
  if (field.type == ValueType::kDword) {
    if (field.minimum == 0 && field.maximum == 1) return "0 (off) or 1 (on)";
    std::string text = std::to_string(field.minimum) + " to " + std::to_string(field.maximum);
    if (field.step > 1) text += ", a multiple of " + std::to_string(field.step);
    return text;
  }
  switch (field.kind) {
    case TextKind::kDirectory: return "an absolute directory";
    case TextKind::kSmtpServer: return "empty, smtp://host:port or smtps://host:port";
    case TextKind::kMultiLine: return "text, line breaks allowed";
    case TextKind::kAddress: return "one line, no control characters";
    case TextKind::kMotionMask: return "48 hexadecimal digits";
    default: return "one line of text";
  }
}

// AppPath and Directory have no default in AppSettings itself; their defaults are derived at load,
// so they are described in words instead.
std::string SettingDefaultText(const SettingField& field) {
  const AppSettings defaults;
  if (field.text == &AppSettings::appPath) return "$XDG_DATA_HOME/vigilorix/";
  if (field.text == &AppSettings::directory) return std::string(kRecordingsFolder) + " in AppPath";
  return SettingText(defaults, field);
}

// On failure *stored is left untouched and the message names the setting, what it accepts and the
// rejected text. For example, Width "20" fails the step of 16 and yields "Width takes 16 to 4080,
// a multiple of 16 (pixels), not \"20\"".
std::string CheckSettingValue(const SettingField& field, const std::string& text, std::string* stored) {
  const std::string accepts = std::string(field.name) + " takes " + SettingRangeText(field);
  if (field.type == ValueType::kDword) {
    uint32_t value = 0;
    if (!ParseDword(text, &value) || value < field.minimum || value > field.maximum ||
        (field.step > 1 && value % field.step != 0))
      return accepts + (field.unit[0] != '\0' ? std::string(" (") + field.unit + ")" : "") + ", not \"" + text + "\"";
    *stored = std::to_string(value);
    return {};
  }
  // The registry reads strings back up to 1024 bytes with their terminating zero.
  if (text.size() > kMaxStringBytes - 1) return std::string(field.name) + " holds at most 1023 bytes";
  // A line break in an address or a server name would reach the mail server
  // as commands of its own; only the body text has lines.
  if (HasControl(text, field.kind == TextKind::kMultiLine))
    return std::string(field.name) + " cannot hold control characters" +
           (field.kind == TextKind::kMultiLine ? " other than line breaks and tabs" : " (line breaks, tabs, escapes)");
  *stored = text;
  // *stored already holds the raw text here; the cases below only refine or reject it, and a
  // rejection returns before the caller uses it.
  switch (field.kind) {
    case TextKind::kDirectory:
      if (text.empty() || text[0] != '/') return accepts + ", not \"" + text + "\"";
      *stored = WithTrailingSlash(text);
      break;
    case TextKind::kSmtpServer:
      // An empty server is valid and means no mail.
      if (!text.empty() && !IsSmtpServer(text)) return accepts + ", not \"" + text + "\"";
      break;
    case TextKind::kMotionMask:
      if (!IsMotionMaskText(text)) return accepts + ", not \"" + text + "\"";
      // Capitals give one stored form whatever the case typed.
      for (char& c : *stored) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    default: break;
  }
  return {};
}

bool IsMotionMaskText(std::string_view text) {
  return text.size() == kMotionMaskDigits &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Digit i covers blocks 4i to 4i+3, and a row of 16 blocks is four digits. For example, 'A' (1010)
// watches the first and third of its four blocks.
MaskBlocks MotionMaskBlocks(std::string_view mask) {
  MaskBlocks blocks;
  // An invalid mask degrades to watching everything rather than nothing.
  if (!IsMotionMaskText(mask)) return blocks.set();
  // Four blocks a digit, the leftmost in the high bit.
  for (size_t i = 0; i < kMotionMaskDigits; ++i) {
    const unsigned char digit = static_cast<unsigned char>(mask[i]);
    const int value = std::isdigit(digit) ? digit - '0' : std::toupper(digit) - 'A' + 10;
    for (int bit = 0; bit < 4; ++bit) blocks[i * 4 + static_cast<size_t>(bit)] = (value & (8 >> bit)) != 0;
  }
  return blocks;
}

// The exact inverse of MotionMaskBlocks: each group of four bits is packed with the first block as
// the high bit.
std::string MotionMaskText(const MaskBlocks& blocks) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string mask;
  for (size_t i = 0; i < kMotionMaskDigits; ++i) {
    int digit = 0;
    for (size_t bit = 0; bit < 4; ++bit) digit = (digit << 1) | (blocks[i * 4 + bit] ? 1 : 0);
    mask += kHex[digit];
  }
  return mask;
}

// Out-of-range coordinates count as watched. The whole mask is parsed on every call; row 1, column
// 0 is bit 16, the high bit of the fifth digit.
bool MaskWatchesBlock(std::string_view mask, int row, int column) {
  if (row < 0 || row >= kMaskRows || column < 0 || column >= kMaskColumns) return true;
  return MotionMaskBlocks(mask)[static_cast<size_t>(row) * kMaskColumns + static_cast<size_t>(column)];
}

std::string SettingText(const AppSettings& settings, const SettingField& field) {
  // The text branch returns the stored text as is, including SmtpPassword.
  if (field.type == ValueType::kDword) return std::to_string(settings.*field.dword);
  return settings.*field.text;
}

bool WriteDwordSetting(Registry& registry, const std::string& name, uint32_t value) {
  // All settings live under one key in the local-machine root.
  return registry.WriteDword(RegistryRoot::kLocalMachine, kSettingsKey, name, value);
}

bool WriteStringSetting(Registry& registry, const std::string& name, const std::string& text) {
  return registry.WriteString(RegistryRoot::kLocalMachine, kSettingsKey, name, text);
}

// *value must already hold the default: if the key was just created or the stored value is not a
// 4-byte DWORD, that default is written back and false is returned. The write's own result is
// ignored.
bool ReadDwordSetting(Registry& registry, const std::string& name, uint32_t* value) {
  bool created = false;
  // A key created by this call cannot hold the value, so reading is skipped.
  if (registry.CreateKey(RegistryRoot::kLocalMachine, kSettingsKey, &created) && !created) {
    auto stored = registry.ReadValue(RegistryRoot::kLocalMachine, kSettingsKey, name);
    if (stored && stored->type == ValueType::kDword && stored->dataSize == 4) {
      *value = stored->dword;
      return true;
    }
  }
  WriteDwordSetting(registry, name, *value);
  return false;
}

bool ReadStringSetting(Registry& registry, const std::string& name, std::string* text) {
  bool created = false;
  if (registry.CreateKey(RegistryRoot::kLocalMachine, kSettingsKey, &created) && !created) {
    auto stored = registry.ReadValue(RegistryRoot::kLocalMachine, kSettingsKey, name);
    // 1024 bytes is kMaxStringBytes, the read limit that CheckSettingValue's 1023-byte cap leaves
    // room for.
    if (stored && stored->type == ValueType::kString && stored->dataSize <= kMaxStringBytes) {
      *text = stored->text;
      return true;
    }
  }
  WriteStringSetting(registry, name, *text);
  return false;
}

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::string DefaultAppPath() {
  // XDG_DATA_HOME must be absolute; a relative value is ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
    return WithTrailingSlash(data) + "vigilorix/";
  // Used only when XDG_DATA_HOME is unset or not absolute; an empty HOME is treated as unset.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
    return WithTrailingSlash(home) + ".local/share/vigilorix/";
  return {};
}

bool LoadSettings(Registry& registry, AppSettings& settings, const std::string& defaultAppPath) {
  // The defaults are set before reading because each missing value is written back from what the
  // member holds; otherwise Directory and AppPath would be stored empty on first start.
  settings.appPath = WithTrailingSlash(defaultAppPath);
  settings.directory = settings.appPath + kRecordingsFolder;
  bool appPathStored = true;
  for (const SettingField& field : SettingFields()) {
    if (field.type == ValueType::kDword) {
      ReadDwordSetting(registry, field.name, &(settings.*field.dword));
    } else {
      // Found is true only when AppPath was present with the right type, so a malformed AppPath
      // also counts as a first start.
      const bool found = ReadStringSetting(registry, field.name, &(settings.*field.text));
      if (field.text == &AppSettings::appPath) appPathStored = found;
    }
  }
  const AppSettings defaults;
  for (const SettingField& field : SettingFields()) {
    std::string stored;
    // A rejected value is only reset in memory; the registry keeps it until SaveSettings writes
    // the record.
    if (!field.checkedAtLoad || CheckSettingValue(field, SettingText(settings, field), &stored).empty()) continue;
    if (field.type == ValueType::kDword) {
      settings.*field.dword = defaults.*field.dword;
    } else {
      settings.*field.text = defaults.*field.text;
    }
  }
  // Files are appended to these directly, so they must end with a separator.
  settings.directory = WithTrailingSlash(settings.directory);
  settings.appPath = WithTrailingSlash(settings.appPath);
  // True on first start, letting the caller do one-time setup.
  return !appPathStored;
}

// Write results are ignored, so a failed write leaves the older stored value in place.
void SaveSettings(Registry& registry, const AppSettings& settings) {
  for (const SettingField& field : SettingFields()) {
    if (field.type == ValueType::kDword) {
      WriteDwordSetting(registry, field.name, settings.*field.dword);
    } else if (field.text != &AppSettings::appPath) {
      // AppPath keeps the directory of the first start.
      WriteStringSetting(registry, field.name, settings.*field.text);
    }
  }
}

}  // namespace vigilorix::app
