// libv4lconvert on top of a device's calls, the way libv4l2 puts it on top of
// the kernel for users: formats the camera lacks (YUV 4:2:0, BGR24) are
// offered, S_FMT picks the camera format they are made from, and each
// dequeued frame is converted by the library into buffers of our own.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "platform/capture_v4l2.h"

namespace vigilorix::test {

class ConvertingDevice {
 public:
  explicit ConvertingDevice(platform::V4l2DeviceOps device);
  ~ConvertingDevice();
  ConvertingDevice(const ConvertingDevice&) = delete;
  ConvertingDevice& operator=(const ConvertingDevice&) = delete;

  platform::V4l2DeviceOps ops();

  // Frames the library could not convert (dropped, as libv4l2 does).
  int conversionErrors() const;

 private:
  struct Handle;
  int Open(const char* path, int flags);
  int Close(int fd);
  int Ioctl(int fd, unsigned long request, void* arg);
  void* Map(void* start, size_t length, int prot, int flags, int fd, int64_t offset);
  int Unmap(void* start, size_t length);

  platform::V4l2DeviceOps device_;
  mutable std::mutex mutex_;
  std::map<int, std::unique_ptr<Handle>> handles_;
  std::map<void*, size_t> ourMappings_;
  int conversionErrors_ = 0;
};

}  // namespace vigilorix::test
