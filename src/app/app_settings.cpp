#include "app/app_settings.h"

#include <strings.h>

#include <cstdlib>
#include <string>

namespace vigilorix::app {
namespace {

// The longest string value read back, terminating zero included.
constexpr uint32_t kMaxStringBytes = 1024;

SettingField Dword(const char* name, uint32_t AppSettings::*member) {
  return SettingField{name, ValueType::kDword, member, nullptr};
}
SettingField Text(const char* name, std::string AppSettings::*member) {
  return SettingField{name, ValueType::kString, nullptr, member};
}

}  // namespace

const std::vector<SettingField>& SettingFields() {
  static const std::vector<SettingField> fields = {
      Dword("Bitrate", &AppSettings::bitrate),
      Dword("Width", &AppSettings::width),
      Dword("Height", &AppSettings::height),
      Dword("Driver", &AppSettings::driver),
      Dword("Audio", &AppSettings::audio),
      Dword("Motion", &AppSettings::motion),
      Dword("Alarm", &AppSettings::alarm),
      Dword("DelayTime", &AppSettings::delayTime),
      Dword("Sencetive", &AppSettings::sencetive),
      Dword("AutoSend", &AppSettings::autoSend),
      Dword("CutSize", &AppSettings::cutSize),
      Dword("Cycle", &AppSettings::cycle),
      Dword("MailType", &AppSettings::mailType),
      Text("Directory", &AppSettings::directory),
      Text("AppPath", &AppSettings::appPath),
      Text("From", &AppSettings::from),
      Text("To", &AppSettings::to),
      Text("Subject", &AppSettings::subject),
      Text("Message", &AppSettings::message),
      Text("SmtpServer", &AppSettings::smtpServer),
      Text("SmtpUser", &AppSettings::smtpUser),
      Text("SmtpPassword", &AppSettings::smtpPassword),
  };
  return fields;
}

const SettingField* FindSettingField(std::string_view name) {
  for (const SettingField& field : SettingFields()) {
    std::string_view fieldName(field.name);
    if (fieldName.size() == name.size() &&
        strncasecmp(fieldName.data(), name.data(), name.size()) == 0)
      return &field;
  }
  return nullptr;
}

std::string SettingText(const AppSettings& settings, const SettingField& field) {
  if (field.type == ValueType::kDword) return std::to_string(settings.*field.dword);
  return settings.*field.text;
}

bool WriteDwordSetting(Registry& registry, const std::string& name, uint32_t value) {
  return registry.WriteDword(RegistryRoot::kLocalMachine, kSettingsKey, name, value);
}

bool WriteStringSetting(Registry& registry, const std::string& name, const std::string& text) {
  return registry.WriteString(RegistryRoot::kLocalMachine, kSettingsKey, name, text);
}

bool ReadDwordSetting(Registry& registry, const std::string& name, uint32_t* value) {
  bool created = false;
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
  // The base directory specification ignores relative values.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
    return WithTrailingSlash(data) + "vigilorix/";
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
    return WithTrailingSlash(home) + ".local/share/vigilorix/";
  return {};
}

bool LoadSettings(Registry& registry, AppSettings& settings, const std::string& defaultAppPath) {
  settings.appPath = WithTrailingSlash(defaultAppPath);
  settings.directory = settings.appPath + kRecordingsFolder;
  bool appPathStored = true;
  for (const SettingField& field : SettingFields()) {
    if (field.type == ValueType::kDword) {
      ReadDwordSetting(registry, field.name, &(settings.*field.dword));
    } else {
      const bool found = ReadStringSetting(registry, field.name, &(settings.*field.text));
      if (field.text == &AppSettings::appPath) appPathStored = found;
    }
  }
  // Files are appended to these directly, so they must end with a separator.
  settings.directory = WithTrailingSlash(settings.directory);
  settings.appPath = WithTrailingSlash(settings.appPath);
  return !appPathStored;
}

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
