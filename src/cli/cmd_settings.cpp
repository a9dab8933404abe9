#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/cli_common.h"

namespace vigilorix::cli {

std::unique_ptr<platform::SqliteRegistry> OpenRegistry() {
  return std::make_unique<platform::SqliteRegistry>(platform::DefaultRegistryPath());
}

std::string StartDirectory() {
  std::error_code ec;
  std::string start = std::filesystem::current_path(ec).string();
  return ec ? "." : start;
}

Environment LoadEnvironment() {
  Environment env;
  env.registry = OpenRegistry();
  app::LoadSettings(*env.registry, env.settings, StartDirectory());
  return env;
}

namespace {

bool ParseDword(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (v > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

int RunSettings(const Args& args) {
  if (args.size() > 2) return UsageError("usage: settings [NAME [VALUE]]");
  const app::SettingField* field = nullptr;
  if (!args.empty()) {
    field = app::FindSettingField(args[0]);
    if (field == nullptr) return Fail("settings: unknown setting \"" + args[0] + "\"");
  }
  Environment env = LoadEnvironment();
  if (!env.registry->ok()) return Fail("settings: the settings store " + env.registry->path() + " cannot be used");

  if (args.empty()) {
    for (const app::SettingField& f : app::SettingFields())
      std::printf("%s=%s\n", f.name, app::SettingText(env.settings, f).c_str());
    return kExitOk;
  }
  if (args.size() == 1) {
    std::printf("%s\n", app::SettingText(env.settings, *field).c_str());
    return kExitOk;
  }

  const std::string& text = args[1];
  bool written;
  if (field->type == app::ValueType::kDword) {
    uint32_t value = 0;
    if (!ParseDword(text, &value))
      return Fail("settings: " + std::string(field->name) + " takes a whole number from 0 to 4294967295, not \"" +
                  text + "\"");
    written = app::WriteDwordSetting(*env.registry, field->name, value);
  } else {
    std::string value = text;
    if (value.find('\0') != std::string::npos || value.size() > 1023)
      return Fail("settings: " + std::string(field->name) + " holds at most 1023 characters");
    if (field->text == &app::AppSettings::directory || field->text == &app::AppSettings::appPath) {
      if (value.empty()) return Fail("settings: " + std::string(field->name) + " cannot be empty");
      value = app::WithTrailingSlash(value);
    }
    written = app::WriteStringSetting(*env.registry, field->name, value);
  }
  if (!written) return Fail("settings: could not write " + std::string(field->name) + " to " + env.registry->path());
  return kExitOk;
}

}  // namespace vigilorix::cli
