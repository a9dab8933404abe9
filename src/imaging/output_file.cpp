/*
 * Writes a file under a temporary name beside its final path and renames it into place on Commit.
 * The destructor closes the stream and deletes the temporary file unless Commit succeeded.
 */
#include "imaging/output_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace vigilorix::imaging::detail {

std::string DescribeErrno(int err) { return std::generic_category().message(err); }

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!committed_ && !temporary_.empty()) std::remove(temporary_.c_str());
}

bool OutputFile::Open(const std::string& path, std::string* error) {
  static std::atomic<unsigned> counter{0};
  path_ = path;
  // Unique per process and call, so that two threads saving the same name
  // never share a temporary file; "x" refuses to reuse a stray one.
  temporary_ = path + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".part";
  file_ = std::fopen(temporary_.c_str(), "wbx");
  if (file_ == nullptr) {
    int err = errno;
    temporary_.clear();
    if (error != nullptr) *error = DescribeErrno(err);
    return false;
  }
  return true;
}

// A zero size succeeds without touching the stream, so writing an empty colour table through a
// null pointer works.
bool OutputFile::Write(const void* data, size_t size) { return size == 0 || std::fwrite(data, 1, size, file_) == size; }

bool OutputFile::Commit(std::string* error) {
  int err = 0;
  // If errno is 0 although the stream reports an error, EIO is reported instead.
  if (std::fflush(file_) != 0 || std::ferror(file_)) err = errno != 0 ? errno : EIO;
  if (std::fclose(file_) != 0 && err == 0) err = errno;
  // Cleared so the destructor does not close the stream again; after a failure it still removes
  // the temporary file.
  file_ = nullptr;
  if (err == 0 && std::rename(temporary_.c_str(), path_.c_str()) != 0) err = errno;
  if (err != 0) {
    if (error != nullptr) *error = DescribeErrno(err);
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace vigilorix::imaging::detail
