// Keeping free space in the capture directory: when "KeepFreeMiB" is set and
// the volume holds less than that, the oldest recordings and snapshots the
// program made there are deleted, oldest first, until enough is free or
// nothing deletable is left.
//
// Only catalogue entries count, and of those only files with the names
// MakeCaptureFileName gives, lying directly in the capture directory: a file
// the user dropped in from elsewhere, or anything else in the folder, is never
// touched, and neither are the recording being written and the newest
// recording and snapshot of this run (a mail notice may be sending them).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "control/catalogue.h"
#include "control/controller_ports.h"

namespace vigilorix::control {

// True for a file name (no directory) MakeCaptureFileName makes:
// "Jul26_143005.mpg", "Jul26_143005_2.jpg".
bool IsCaptureFileName(const std::string& name);

// The catalogued files that may go to free space in directory, oldest
// (last written) first; files written in the same second keep catalogue order.
// Files that are gone, are not regular files or are named in keep are left out.
std::vector<std::string> DeletionCandidates(const std::vector<std::string>& catalogued, const std::string& directory,
                                            const std::set<std::string>& keep);

// One pass of deletion, as the controller runs it.
class FreeSpaceKeeper {
 public:
  struct Report {
    // "old recording /path (to keep 500 MiB free)" for each file deleted;
    std::vector<std::string> deleted;
    // "old snapshot /path: Permission denied" for each that could not be deleted.
    std::vector<std::string> failed;
  };

  // Deletes until disk reports keepMiB free for directory. A file that could
  // not be deleted is skipped and not tried again until Forget.
  Report Prune(Catalogue& catalogue, DiskSpace& disk, const std::string& directory, uint32_t keepMiB,
               const std::string& recording);
  // Tries again files that failed before (a new watch begins).
  void Forget() { failed_.clear(); }

 private:
  std::set<std::string> failed_;
};

}  // namespace vigilorix::control
