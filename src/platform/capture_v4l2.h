// V4L2 capture devices through libv4l2, which converts what the camera gives
// (YUYV, MJPEG, ...) into the I420 or RGB 24-bit frames the pipeline wants.
// Frames stream from mmap buffers on the driver's thread; sound comes from the
// ALSA "default" capture device on a thread of its own.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "capture/capture_driver.h"

namespace vigilorix::platform {

// How the driver reaches a device: the system calls it makes, as a table.
// Production uses libv4l2's (which converts the camera's own formats); a
// stand-in device can be put in their place.
struct V4l2DeviceOps {
  std::function<int(const char* path, int flags)> open;
  std::function<int(int fd)> close;
  std::function<int(int fd, unsigned long request, void* arg)> ioctl;
  std::function<void*(void* start, size_t length, int prot, int flags, int fd, int64_t offset)> mmap;
  std::function<int(void* start, size_t length)> munmap;
  std::function<int(pollfd* fds, nfds_t count, int timeoutMs)> poll;
};

// libv4l2's functions: what the driver streams through.
V4l2DeviceOps Libv4l2DeviceOps();
// Plain system calls: for looking at device nodes without libv4l2's complaints
// about anything that is not a camera.
V4l2DeviceOps SystemDeviceOps();

struct V4l2DeviceInfo {
  std::string path;
  std::string name;     // the card name
  std::string version;  // the driver version, "major.minor.patch"
  // The name of the link in the by-id directory that leads to this node
  // ("usb-Maker_Camera_SERIAL-video-index0"): the same camera keeps it on
  // every plug, whichever /dev/videoN it gets. "" when there is none.
  std::string stableId;
};

inline constexpr char kV4l2ByIdDirectory[] = "/dev/v4l/by-id";

// The capture-capable devices among pattern 0..9 (a printf pattern with one %d,
// normally "/dev/video%d").
// `probe` looks at each node; stable names come from the links in `byIdDirectory`.
std::vector<V4l2DeviceInfo> FindV4l2Devices(const std::string& pattern = "/dev/video%d",
                                            const V4l2DeviceOps& probe = SystemDeviceOps(),
                                            const std::string& byIdDirectory = kV4l2ByIdDirectory);

// True when ALSA's "default" capture device takes 44 100 Hz stereo S16_LE.
bool AlsaCaptureAvailable();

// `device` carries the stream; `probe` checks the node first.
std::unique_ptr<capture::CaptureDriver> MakeV4l2Driver(const std::string& devicePath,
                                                       V4l2DeviceOps device = Libv4l2DeviceOps(),
                                                       V4l2DeviceOps probe = SystemDeviceOps());

}  // namespace vigilorix::platform
