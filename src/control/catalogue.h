// The recorded-files catalogue: every recording and snapshot the program
// writes (and every recording the user drops in) as one numbered string value
// under kFilesKey. New file names come from MakeCaptureFileName only.
#pragma once

#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "app/registry.h"

namespace vigilorix::control {

inline constexpr char kFilesKey[] =
    "Software\\Vigilorix\\Software\\Vigilorix\\Vigilorix Video Security 1.0 Demo\\DM1.0\\Files";

enum class CaptureFileKind { kRecording = 0, kSnapshot = 1 };

class Catalogue {
 public:
  explicit Catalogue(app::Registry& registry) : registry_(registry) {}

  // A new path in directory (which ends with "/"): local time as
  // "%b%d_%H%M%S" with English month names, then ".mpg" or ".jpg". When that
  // file exists already (two in one second), "_2", "_3", ... goes before the
  // extension so nothing is overwritten. The path is remembered as the newest
  // of its kind and entered in the catalogue. Safe to call from any thread.
  std::string MakeCaptureFileName(CaptureFileKind kind, const std::string& directory,
                                  std::time_t now = std::time(nullptr));

  // Enters path under the smallest free number; false when it is there already
  // (case ignored) or the store fails.
  bool AddCatalogueEntry(const std::string& path);
  // Removes the first entry holding path (case ignored), deleting the file too
  // when deleteFile is set; false when no entry matches.
  bool RemoveCatalogueEntry(const std::string& path, bool deleteFile);
  // Every entry's path in the store's order, up to the first unreadable one.
  std::vector<std::string> ListCatalogueEntries();

  std::string newestRecording() const;
  std::string newestSnapshot() const;

 private:
  app::Registry& registry_;
  mutable std::mutex mutex_;
  std::string newestRecording_;
  std::string newestSnapshot_;
};

// "%b%d_%H%M%S" of the local time with English month abbreviations.
std::string CaptureTimeStamp(std::time_t now);

}  // namespace vigilorix::control
