/*
 * Chooses which catalogued capture files may be deleted to keep free space, and deletes them.
 * IsCaptureFileName recognises the names the catalogue gives. DeletionCandidates keeps catalogue
 * entries that are regular files with such names lying directly in the capture directory, and
 * orders them oldest first. FreeSpaceKeeper::Prune removes them one at a time, re-reading free
 * space before each deletion, until the target is met. Paths that failed to delete are remembered
 * in the keeper across passes and skipped until Forget.
 */
#include "control/keep_free.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vigilorix::control {
namespace {

// Matched with their case against the first three characters of a name.
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool Digits(const std::string& text, size_t from, size_t count) {
  if (from + count > text.size()) return false;
  for (size_t i = from; i < from + count; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // Keeps the trailing slash, so "/rec/a.mpg" gives "/rec/"; a bare name is taken to lie in the
  // current directory.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// The same device and inode mean the same directory, however the path is spelt.
bool SameDirectory(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string KindOf(const std::string& path) {
  // Anything not ending in ".jpg" is reported as a recording.
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".jpg") == 0 ? "old snapshot " : "old recording ";
}

}  // namespace

bool IsCaptureFileName(const std::string& name) {
  // Month, two-digit day, "_", HHMMSS, an optional "_N" (N from 2), extension.
  if (name.size() < 16) return false;
  // Sixteen characters is the shortest form, as in "Jul26_143005.mpg", and the name must start
  // with one of the twelve month prefixes.
  if (std::none_of(std::begin(kMonths), std::end(kMonths), [&](const char* m) { return name.compare(0, 3, m) == 0; }))
    return false;
  if (!Digits(name, 3, 2) || name[5] != '_' || !Digits(name, 6, 6)) return false;
  const std::string extension = name.substr(name.size() - 4);
  if (extension != ".mpg" && extension != ".jpg") return false;
  // The text between the time and the extension: empty for "Jul26_143005.mpg", "_2" for
  // "Jul26_143005_2.jpg".
  const std::string rest = name.substr(12, name.size() - 16);
  if (rest.empty()) return true;
  // A suffix needs an underscore and digits without a leading zero, and "_1" is excluded: "_10"
  // passes, while "_0", "_01" and "_1" do not.
  if (rest.size() < 2 || rest[0] != '_' || rest[1] == '0' || !Digits(rest, 1, rest.size() - 1)) return false;
  return rest != "_1";
}

std::vector<std::string> DeletionCandidates(const std::vector<std::string>& catalogued, const std::string& directory,
                                            const std::set<std::string>& keep) {
  struct Candidate {
    std::string path;
    struct timespec written;
    size_t order;
  };
  std::vector<Candidate> found;
  struct stat dir {};
  // An empty or unreadable directory yields no candidates, so nothing is deleted.
  if (directory.empty() || ::stat(directory.c_str(), &dir) != 0) return {};
  for (size_t i = 0; i < catalogued.size(); ++i) {
    const std::string& path = catalogued[i];
    if (keep.count(path) || !IsCaptureFileName(NameOf(path))) continue;
    struct stat parent {};
    struct stat file {};
    // Compared as directories on disk, so "/a/b/../b/" and a link to it count too.
    if (::stat(ParentOf(path).c_str(), &parent) != 0 || !SameDirectory(parent, dir)) continue;
    // lstat does not follow a symbolic link, so a link fails the regular-file test and is left
    // out.
    if (::lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) continue;
    found.push_back({path, file.st_mtim, i});
  }
  std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    // Only whole seconds of the modification time are compared; files written within one second
    // fall back to their catalogue index.
    if (a.written.tv_sec != b.written.tv_sec) return a.written.tv_sec < b.written.tv_sec;
    return a.order < b.order;
  });
  std::vector<std::string> paths;
  paths.reserve(found.size());
  for (Candidate& c : found) paths.push_back(std::move(c.path));
  return paths;
}

FreeSpaceKeeper::Report FreeSpaceKeeper::Prune(Catalogue& catalogue, DiskSpace& disk, const std::string& directory,
                                               uint32_t keepMiB, const std::string& recording) {
  Report report;
  if (keepMiB == 0) return report;
  // A keepMiB of 500 gives 512000 KiB, the unit DiskSpace reports in.
  const int64_t wantedKiB = int64_t{keepMiB} * 1024;
  // Unknown free space (-1) deletes nothing: it would empty the folder.
  auto enough = [&] {
    const int64_t freeKiB = disk.FreeKiB(directory);
    return freeKiB < 0 || freeKiB >= wantedKiB;
  };
  if (enough()) return report;
  // Paths that failed in earlier passes stay excluded, so an undeletable file is reported only
  // once until Forget.
  std::set<std::string> keep = failed_;
  // The newest of each kind may still be on its way out in a mail notice.
  for (const std::string& path : {recording, catalogue.newestRecording(), catalogue.newestSnapshot()})
    if (!path.empty()) keep.insert(path);
  const std::string why = " (to keep " + std::to_string(keepMiB) + " MiB free)";
  for (const std::string& path : DeletionCandidates(catalogue.ListCatalogueEntries(), directory, keep)) {
    if (enough()) break;
    // errno is taken immediately after remove, before another call can change it.
    const int error = std::remove(path.c_str()) == 0 ? 0 : errno;
    if (error != 0 && error != ENOENT) {
      report.failed.push_back(KindOf(path) + path + ": " + std::strerror(error));
      failed_.insert(path);
      continue;
    }
    // Gone already (removed by hand): only the entry is left to drop.
    catalogue.RemoveCatalogueEntry(path, false);
    // Only a file this pass removed is reported; an entry whose file was already missing is
    // dropped without a report line.
    if (error == 0) report.deleted.push_back(KindOf(path).append(path).append(why));
  }
  return report;
}

}  // namespace vigilorix::control
