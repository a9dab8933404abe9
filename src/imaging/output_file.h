// Internal to imaging/: a file written under a temporary name beside its
// final one and moved into place only once complete, so that a failed save
// leaves neither a half-written picture nor a damaged earlier file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace vigilorix::imaging::detail {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // removes the temporary file unless Commit succeeded
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file for path; false with *error on failure.
  bool Open(const std::string& path, std::string* error);
  std::FILE* stream() { return file_; }
  bool Write(const void* data, size_t size);
  // Flushes, closes and renames onto the final path.
  bool Commit(std::string* error);

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  std::string temporary_;
  bool committed_ = false;
};

// The system's text for an errno value.
std::string DescribeErrno(int err);

}  // namespace vigilorix::imaging::detail
