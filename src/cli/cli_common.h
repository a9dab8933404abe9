// Shared pieces of vigilorix-cli: one line per error on stderr, exit codes.
#pragma once

#include <string>
#include <vector>

namespace vigilorix::cli {

using Args = std::vector<std::string>;

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

// Prints "vigilorix-cli: <message>" on stderr and returns kExitError.
int Fail(const std::string& message);
// Prints "vigilorix-cli: <message>" on stderr and returns kExitUsage.
int UsageError(const std::string& message);

// The commands; args exclude the command word itself.
int RunWatch(const Args& args);
int RunRecord(const Args& args);
int RunSnapshot(const Args& args);
int RunDrivers(const Args& args);
int RunSettings(const Args& args);
int RunFiles(const Args& args);
int RunSchedule(const Args& args);
int RunEncode(const Args& args);
int RunThumbnail(const Args& args);
int RunImage(const Args& args);

}  // namespace vigilorix::cli

#include <memory>

#include "app/app_settings.h"
#include "platform/registry_sqlite.h"

namespace vigilorix::cli {

// The registry and the settings as the program sees them at start: the store
// at its default path and every setting loaded (missing ones created). On the
// first start AppPath is the data directory (app::DefaultAppPath), made with
// the alarm sound and the capture directory in it.
struct Environment {
  std::unique_ptr<platform::SqliteRegistry> registry;
  app::AppSettings settings;
};
Environment LoadEnvironment();
// The store at its default path.
std::unique_ptr<platform::SqliteRegistry> OpenRegistry();
// AppPath's first-start default: the data directory, whatever the working directory.
std::string AppPathDefault();
// Makes the data and capture directories and the bundled alarm sound on a first start.
void PrepareDataDirectoryOrWarn(const app::AppSettings& settings);

}  // namespace vigilorix::cli
