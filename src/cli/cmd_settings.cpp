/*
 * Runs the `settings` command and provides the environment loading the other commands share.
 * LoadEnvironment opens the SQLite registry, loads the settings with a default application path
 * and prepares the data directory. RunSettings checks its arguments before opening anything, then
 * prints every setting, prints one, sets one after CheckSettingValue accepts it, or exports or
 * imports a commented NAME=VALUE file. Secret fields are masked when printed, left out of exports
 * and may be read from standard input. Escape and Unescape are a pair, so an exported file imports
 * back to the same values.
 */
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/data_directory.h"
#include "cli/cli_common.h"

namespace vigilorix::cli {

// Callers check ok() on the result before they rely on the store.
std::unique_ptr<platform::SqliteRegistry> OpenRegistry() {
  return std::make_unique<platform::SqliteRegistry>(platform::DefaultRegistryPath());
}

std::string AppPathDefault() {
  std::string appPath = app::DefaultAppPath();
  // An empty default falls back to the working directory, and to "." if even that cannot be read.
  if (appPath.empty()) {
    // No home directory at all (a bare service account): the working directory is all there is.
    std::error_code ec;
    appPath = std::filesystem::current_path(ec).string();
    if (ec) appPath = ".";
  }
  return appPath;
}

void PrepareDataDirectoryOrWarn(const app::AppSettings& settings) {
  std::string error;
  // A data directory that cannot be prepared only warns; the command goes on.
  if (!app::PrepareDataDirectory(settings, &error)) std::fprintf(stderr, "vigilorix-cli: warning: %s\n", error.c_str());
}

// The data directory is prepared only when LoadSettings returns true. The registry is returned
// either way, so callers test ok() themselves.
Environment LoadEnvironment() {
  Environment env;
  env.registry = OpenRegistry();
  if (app::LoadSettings(*env.registry, env.settings, AppPathDefault())) PrepareDataDirectoryOrWarn(env.settings);
  return env;
}

namespace {

bool IsSecret(const app::SettingField& field) { return field.kind == app::TextKind::kSecret; }

// A secret is shown only as set or not set, so that it stays out of terminals,
// logs and screenshots.
std::string ShownText(const app::AppSettings& settings, const app::SettingField& field) {
  std::string text = app::SettingText(settings, field);
  // An empty secret is printed as empty, so "not set" stays visible.
  if (IsSecret(field) && !text.empty()) return "********";
  return text;
}

// One line from standard input, without its line end. A terminal is asked
// with echo off, so the secret never appears on screen or in the shell's
// history (as it would as an argument).
bool ReadSecretLine(const std::string& prompt, std::string* line) {
  const bool terminal = isatty(STDIN_FILENO) == 1;
  termios saved{};
  // The prompt goes to standard error, so standard output stays free of it.
  if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
    std::fprintf(stderr, "%s: ", prompt.c_str());
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also throws away input typed before the prompt.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  // Fails only when nothing was read at end of input; a last line without a line end still counts.
  const bool ok = static_cast<bool>(std::getline(std::cin, *line)) || !line->empty();
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  // Strips the carriage return of a CRLF line end.
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return ok;
}

// Adds the nearest known name as a hint when NearestSettingField finds one.
std::string UnknownSetting(const std::string& name) {
  std::string message = "unknown setting \"" + name + "\"";
  if (const app::SettingField* near = app::NearestSettingField(name))
    message += " (did you mean \"" + std::string(near->name) + "\"?)";
  return message + "; 'settings --help' lists them";
}

// The value as one line of the settings file: line breaks, tabs and
// backslashes written as \n, \t and \\.
std::string Escape(const std::string& text) {
  // Example: a value holding a tab then "x" is written as "\tx", so every value stays on one line.
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

// Reverses Escape. A backslash before any other character, or at the very end, is kept as it is,
// so "C:\x" reads back unchanged.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == 'n' || next == 't' || next == '\\') {
        out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string FieldSummary(const app::SettingField& field) {
  std::string summary = app::SettingRangeText(field);
  // Example: unit, then range, then "; default" with the default text, or "empty" when there is
  // none.
  if (field.unit[0] != '\0') summary = std::string(field.unit) + ", " + summary;
  return summary + "; default " + (app::SettingDefaultText(field).empty() ? "empty" : app::SettingDefaultText(field));
}

int Export(const app::AppSettings& settings, const std::string& path) {
  std::string text =
      "# Vigilorix Video Security settings.\n"
      "# One NAME=VALUE a line, as 'vigilorix-cli settings NAME VALUE' takes it; in values\n"
      "# \\n, \\t and \\\\ stand for a line break, a tab and a backslash.\n"
      "# Read back with: vigilorix-cli settings --import FILE\n"
      "# SmtpPassword is not written here; set it with: vigilorix-cli settings SmtpPassword -\n";
  // Each field is written with its meaning and summary as comment lines above NAME=VALUE; secret
  // fields are skipped.
  for (const app::SettingField& field : app::SettingFields()) {
    if (IsSecret(field)) continue;
    text += "\n# " + std::string(field.meaning) + "\n# (" + FieldSummary(field) + ")\n";
    text += std::string(field.name) + "=" + Escape(app::SettingText(settings, field)) + "\n";
  }
  // Written aside and renamed, so a failure never leaves half a file in its place.
  const std::string partial = path + ".partial";
  std::FILE* file = std::fopen(partial.c_str(), "w");
  if (file == nullptr) return Fail("settings: cannot write " + path + ": " + std::strerror(errno));
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose flushes buffered data, so its result is part of success.
  ok = std::fclose(file) == 0 && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(partial, path, ec);
  if (!ok || ec) {
    // On any failure the partial file is removed and the target is left as it was.
    std::filesystem::remove(partial, ec);
    return Fail("settings: cannot write " + path);
  }
  return kExitOk;
}

// Every line is parsed and checked before anything is written; the first bad line stops the import
// with a FILE:LINE prefix. Blank lines and lines starting with '#' are ignored.
int Import(platform::SqliteRegistry& registry, const std::string& path) {
  std::ifstream in(path);
  if (!in) return Fail("settings: cannot read " + path + ": " + std::strerror(errno));
  struct Entry {
    const app::SettingField* field;
    std::string value;
  };
  std::vector<Entry> entries;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return Fail("settings: " + where + "expected NAME=VALUE");
    // The name is trimmed at both ends; the value after '=' is taken as it stands.
    std::string name = line.substr(first, equals - first);
    name.erase(name.find_last_not_of(" \t") + 1);
    const app::SettingField* field = app::FindSettingField(name);
    if (field == nullptr) return Fail("settings: " + where + UnknownSetting(name));
    // A field set twice in one file is an error rather than last-one-wins.
    for (const Entry& entry : entries)
      if (entry.field == field) return Fail("settings: " + where + field->name + " is set twice");
    std::string stored;
    // The value is unescaped before the check, and the checked form is kept for writing.
    const std::string error = app::CheckSettingValue(*field, Unescape(line.substr(equals + 1)), &stored);
    if (!error.empty()) return Fail("settings: " + where + error);
    entries.push_back({field, stored});
  }
  // All or nothing: a file with one wrong line changes no setting.
  const bool written = registry.Atomically([&] {
    // Writes in file order and stops at the first failed write by returning false.
    for (const Entry& entry : entries) {
      const bool ok =
          entry.field->type == app::ValueType::kDword
              ? app::WriteDwordSetting(registry, entry.field->name, static_cast<uint32_t>(std::stoul(entry.value)))
              : app::WriteStringSetting(registry, entry.field->name, entry.value);
      if (!ok) return false;
    }
    return true;
  });
  if (!written) return Fail("settings: could not write the settings to " + registry.path());
  return kExitOk;
}

}  // namespace

// The list of settings is built from SettingFields, so each field shows its summary and meaning.
std::string SettingsHelp() {
  std::string text =
      "usage: vigilorix-cli settings [NAME [VALUE]] | --export FILE | --import FILE\n"
      "\n"
      "  settings                list every setting as NAME=VALUE (SmtpPassword masked)\n"
      "  settings NAME           print one setting\n"
      "  settings NAME VALUE     set one setting; the value is checked first\n"
      "  settings SmtpPassword - read the password from standard input (unseen on a terminal)\n"
      "  settings --export FILE  write every setting but SmtpPassword to FILE, commented\n"
      "  settings --import FILE  set the settings in FILE; with one wrong line, none is set\n"
      "\n"
      "Settings are kept in $VIGILORIX_REGISTRY, else $XDG_CONFIG_HOME/vigilorix/registry.sqlite3\n"
      "(~/.config/vigilorix/registry.sqlite3). Names ignore case.\n"
      "\n"
      "Settings (unit, accepted values; default):\n";
  for (const app::SettingField& field : app::SettingFields()) {
    text += "  " + std::string(field.name) + " (" + FieldSummary(field) + ")\n";
    text += "      " + std::string(field.meaning) + "\n";
  }
  return text;
}

// Argument shapes and the setting name are checked before the registry is opened.
int RunSettings(const Args& args) {
  if (args.size() > 2) return UsageError("usage: settings [NAME [VALUE]] | --export FILE | --import FILE");
  const bool exporting = !args.empty() && args[0] == "--export";
  const bool importing = !args.empty() && args[0] == "--import";
  if ((exporting || importing) && args.size() != 2) return UsageError("usage: settings " + args[0] + " FILE");
  const app::SettingField* field = nullptr;
  if (!args.empty() && !exporting && !importing) {
    // Any other word starting with '-' is rejected as an unknown option rather than looked up as a
    // name.
    if (args[0].rfind("-", 0) == 0)
      return UsageError("settings: unknown option \"" + args[0] + "\" (try settings --help)");
    field = app::FindSettingField(args[0]);
    if (field == nullptr) return Fail("settings: " + UnknownSetting(args[0]));
  }
  Environment env = LoadEnvironment();
  if (!env.registry->ok()) return Fail("settings: the settings store " + env.registry->path() + " cannot be used");

  if (exporting) return Export(env.settings, args[1]);
  if (importing) return Import(*env.registry, args[1]);
  if (args.empty()) {
    for (const app::SettingField& f : app::SettingFields())
      std::printf("%s=%s\n", f.name, ShownText(env.settings, f).c_str());
    return kExitOk;
  }
  if (args.size() == 1) {
    std::printf("%s\n", ShownText(env.settings, *field).c_str());
    return kExitOk;
  }

  // "-" reads standard input only for a secret field; for any other field it is checked as an
  // ordinary value.
  std::string text = args[1];
  if (IsSecret(*field) && text == "-" && !ReadSecretLine(field->name, &text))
    return Fail("settings: no " + std::string(field->name) + " on standard input");
  std::string value;
  const std::string error = app::CheckSettingValue(*field, text, &value);
  if (!error.empty()) return Fail("settings: " + error);
  // Numeric fields are stored as numbers, the rest as text, matching the field's type.
  const bool written =
      field->type == app::ValueType::kDword
          ? app::WriteDwordSetting(*env.registry, field->name, static_cast<uint32_t>(std::stoul(value)))
          : app::WriteStringSetting(*env.registry, field->name, value);
  if (!written) return Fail("settings: could not write " + std::string(field->name) + " to " + env.registry->path());
  return kExitOk;
}

}  // namespace vigilorix::cli
