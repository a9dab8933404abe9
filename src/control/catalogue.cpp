#include "control/catalogue.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <set>

namespace vigilorix::control {
namespace {

using app::RegistryRoot;

// Longest value name and data read back; longer values end the enumeration.
constexpr size_t kMaxNameChars = 30;
constexpr uint32_t kMaxPathBytes = 256;

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool SamePath(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// A value name as a catalogue number; names that are not numbers count as 0.
uint64_t EntryNumber(const std::string& name) {
  if (name.empty()) return 0;
  uint64_t n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > (1ull << 40)) return 0;
  }
  return n;
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

std::string CaptureTimeStamp(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%s%02d_%02d%02d%02d", kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec);
  return text;
}

std::string Catalogue::MakeCaptureFileName(CaptureFileKind kind, const std::string& directory, std::time_t now) {
  const char* extension = kind == CaptureFileKind::kRecording ? ".mpg" : ".jpg";
  std::string stem = directory + CaptureTimeStamp(now);
  std::string path;
  {
    std::lock_guard lock(mutex_);
    const std::string& previous = kind == CaptureFileKind::kRecording ? newestRecording_ : newestSnapshot_;
    // The previous name may not exist on disk yet when its writer is just
    // starting, so it counts as taken too.
    path = stem + extension;
    for (int n = 2; FileExists(path) || path == previous; ++n) path = stem + "_" + std::to_string(n) + extension;
    (kind == CaptureFileKind::kRecording ? newestRecording_ : newestSnapshot_) = path;
  }
  AddCatalogueEntry(path);
  return path;
}

bool Catalogue::AddCatalogueEntry(const std::string& path) {
  // Finding the free number and taking it is one step: a recording started on
  // the capture thread, a drop in the window or a second program adding at
  // the same moment would otherwise take the same number and overwrite it.
  return registry_.Atomically([&] {
    bool created = false;
    if (!registry_.CreateKey(RegistryRoot::kCurrentUser, kFilesKey, &created)) return false;
    std::set<uint64_t> taken;
    for (uint32_t index = 0;; ++index) {
      auto value = registry_.EnumValue(RegistryRoot::kCurrentUser, kFilesKey, index);
      if (!value) break;
      if (value->type == app::ValueType::kString && SamePath(value->text, path)) return false;
      taken.insert(EntryNumber(value->name));
    }
    uint64_t number = 0;
    while (taken.count(number)) ++number;
    return registry_.WriteString(RegistryRoot::kCurrentUser, kFilesKey, std::to_string(number), path);
  });
}

bool Catalogue::RemoveCatalogueEntry(const std::string& path, bool deleteFile) {
  bool found = false;
  // Enumeration by index is only meaningful while nobody else removes entries.
  registry_.Atomically([&] {
    if (!registry_.KeyExists(RegistryRoot::kCurrentUser, kFilesKey)) return false;
    for (uint32_t index = 0;; ++index) {
      auto value = registry_.EnumValue(RegistryRoot::kCurrentUser, kFilesKey, index);
      if (!value) return false;
      if (value->type == app::ValueType::kString && SamePath(value->text, path)) {
        found = true;
        return registry_.DeleteValue(RegistryRoot::kCurrentUser, kFilesKey, value->name);
      }
    }
  });
  if (found && deleteFile) std::remove(path.c_str());
  return found;
}

std::vector<std::string> Catalogue::ListCatalogueEntries() {
  std::vector<std::string> paths;
  registry_.Atomically([&] {
    for (uint32_t index = 0;; ++index) {
      auto value = registry_.EnumValue(RegistryRoot::kCurrentUser, kFilesKey, index);
      if (!value || value->name.size() > kMaxNameChars || value->dataSize > kMaxPathBytes ||
          value->type != app::ValueType::kString)
        break;
      paths.push_back(value->text);
    }
    return true;
  });
  return paths;
}

std::string Catalogue::newestRecording() const {
  std::lock_guard lock(mutex_);
  return newestRecording_;
}

std::string Catalogue::newestSnapshot() const {
  std::lock_guard lock(mutex_);
  return newestSnapshot_;
}

}  // namespace vigilorix::control
