#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/data_directory.h"
#include "cli/cli_common.h"

namespace vigilorix::cli {

Environment LoadEnvironment() {
  Environment env;
  env.registry = std::make_unique<platform::SqliteRegistry>(platform::DefaultRegistryPath());
  std::string appPath = app::DefaultAppPath();
  if (appPath.empty()) {
    // No home directory at all (a bare service account): the working directory is all there is.
    std::error_code ec;
    appPath = std::filesystem::current_path(ec).string();
    if (ec) appPath = ".";
  }
  if (app::LoadSettings(*env.registry, env.settings, appPath)) {
    std::string error;
    if (!app::PrepareDataDirectory(env.settings, &error))
      std::fprintf(stderr, "vigilorix-cli: warning: %s\n", error.c_str());
  }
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

bool IsSecret(const app::SettingField& field) { return field.text == &app::AppSettings::smtpPassword; }

// A secret is shown only as set or not set, so that it stays out of terminals,
// logs and screenshots.
std::string ShownText(const app::AppSettings& settings, const app::SettingField& field) {
  std::string text = app::SettingText(settings, field);
  if (IsSecret(field) && !text.empty()) return "********";
  return text;
}

// One line from standard input, without its line end. A terminal is asked
// with echo off, so the secret never appears on screen or in the shell's
// history (as it would as an argument).
bool ReadSecretLine(const std::string& prompt, std::string* line) {
  const bool terminal = isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
    std::fprintf(stderr, "%s: ", prompt.c_str());
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool ok = static_cast<bool>(std::getline(std::cin, *line)) || !line->empty();
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return ok;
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
      std::printf("%s=%s\n", f.name, ShownText(env.settings, f).c_str());
    return kExitOk;
  }
  if (args.size() == 1) {
    std::printf("%s\n", ShownText(env.settings, *field).c_str());
    return kExitOk;
  }

  std::string text = args[1];
  if (IsSecret(*field) && text == "-" && !ReadSecretLine(field->name, &text))
    return Fail("settings: no " + std::string(field->name) + " on standard input");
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
    // A line break in an address or a server name would let the value reach
    // the mail server as commands of its own; only the body text has lines.
    const bool multiLine = field->text == &app::AppSettings::message;
    for (char c : value) {
      const auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 || u == 0x7F) && !(multiLine && (c == '\n' || c == '\t')))
        return Fail("settings: " + std::string(field->name) + " cannot hold control characters" +
                    (multiLine ? " other than line breaks and tabs" : " (line breaks, tabs, escapes)"));
    }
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
