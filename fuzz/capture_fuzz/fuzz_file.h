// The capture readers take a path, so each fuzz input is put into one
// in-memory file (memfd) that the reader opens through /proc/self/fd. The
// file is rewritten in place for every input: no disk traffic, no clean-up.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace vigilorix_fuzz {

inline const std::string& FuzzFilePath(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("capture-fuzz", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  return path;
}

}  // namespace vigilorix_fuzz
