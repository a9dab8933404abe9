/*
 * Makes a size-capped copy of a recording beside it. CutFileName derives the copy's name, and
 * CutDownRecording measures the source by seeking to its end, then copies only its first limit
 * bytes into that name through a fixed buffer. It returns the copy's path, or the original path
 * whenever no cut is needed or any step fails.
 */
#include "mail/cut_down.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace vigilorix::mail {

namespace {

// Lets File close its stream with fclose when it goes out of scope, so every early return closes
// what was opened.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::string CutFileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash or right after it is no extension: "a.b/file" and "/cap/.hidden"
  // just get "_cut" appended.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return path + "_cut";
  return path.substr(0, dot) + "_cut" + path.substr(dot);
}

std::string CutDownRecording(const std::string& path, uint32_t cutSize) {
  File source(std::fopen(path.c_str(), "rb"));
  if (!source) return path;
  // cutSize 3 gives a limit of 3 × 1024000 = 3072000 bytes.
  const uint64_t limit = std::max<uint64_t>(cutSize, 1) * kCutSizeUnit;
  if (fseeko(source.get(), 0, SEEK_END) != 0) return path;
  const off_t size = ftello(source.get());
  // A file of exactly limit bytes is left uncut.
  if (size < 0 || static_cast<uint64_t>(size) <= limit) return path;
  if (fseeko(source.get(), 0, SEEK_SET) != 0) return path;

  std::string cutPath = CutFileName(path);
  File target(std::fopen(cutPath.c_str(), "wb"));
  if (!target) return path;
  // Copied in pieces: a CutSize of several megabytes needs no buffer that big.
  std::vector<char> buffer(1 << 16);
  uint64_t left = limit;
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
    const size_t got = std::fread(buffer.data(), 1, want, source.get());
    // A read of 0 at end of file or on error stops early with left above zero, so the copy is
    // removed below.
    if (got == 0 || std::fwrite(buffer.data(), 1, got, target.get()) != got) break;
    left -= got;
  }
  // release hands the stream to fclose so the unique_ptr does not close it again; a failed close
  // can mean buffered data never reached the file.
  const bool closed = std::fclose(target.release()) == 0;
  if (left != 0 || !closed) {
    // A short copy would be mailed as if it were the recording's start.
    std::remove(cutPath.c_str());
    return path;
  }
  return cutPath;
}

}  // namespace vigilorix::mail
