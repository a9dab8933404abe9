#include "app/data_directory.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/sound_output.h"

namespace vigilorix::app {
namespace {

namespace fs = std::filesystem;

bool MakeDirectory(const std::string& path, std::string* error) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return true;
  fs::create_directories(path, ec);
  if (ec) {
    *error = "cannot create " + path + ": " + ec.message();
    return false;
  }
  // Recordings of a home or an office are nobody else's business.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
  return true;
}

// Written under a temporary name and renamed, so that a full disk never
// leaves a cut alarm sound that would be kept as the user's own.
bool WriteFileOnce(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  const std::string temporary = path + ".partial";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (file != nullptr) ok = std::fclose(file) == 0 && ok;
  std::error_code ec;
  if (ok) {
    fs::rename(temporary, path, ec);
    ok = !ec;
  }
  if (!ok) {
    fs::remove(temporary, ec);
    *error = "cannot write " + path;
  }
  return ok;
}

}  // namespace

bool PrepareDataDirectory(const AppSettings& settings, std::string* error) {
  if (!MakeDirectory(settings.appPath, error) || !MakeDirectory(settings.directory, error)) return false;
  const std::string alarm = settings.appPath + kAlarmFileName;
  std::error_code ec;
  if (fs::exists(alarm, ec)) return true;
  return WriteFileOnce(alarm, BundledAlarmSound(), error);
}

}  // namespace vigilorix::app
