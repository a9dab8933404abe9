// V4L2 capture devices through libv4l2, which converts what the camera gives
// (YUYV, MJPEG, ...) into the I420 or RGB 24-bit frames the pipeline wants.
// Frames stream from mmap buffers on the driver's thread; sound comes from the
// ALSA "default" capture device on a thread of its own.
#pragma once

#include <string>
#include <vector>

#include "capture/capture_driver.h"

namespace vigilorix::platform {

struct V4l2DeviceInfo {
  std::string path;
  std::string name;     // the card name
  std::string version;  // the driver version, "major.minor.patch"
};

// The capture-capable devices among pattern 0..9 (a printf pattern with one %d,
// normally "/dev/video%d").
std::vector<V4l2DeviceInfo> FindV4l2Devices(const std::string& pattern = "/dev/video%d");

// True when ALSA's "default" capture device takes 44 100 Hz stereo S16_LE.
bool AlsaCaptureAvailable();

std::unique_ptr<capture::CaptureDriver> MakeV4l2Driver(const std::string& devicePath);

}  // namespace vigilorix::platform
