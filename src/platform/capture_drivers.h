// The driver list of this machine: with a --source file the Y4M player first,
// then every V4L2 capture device (/dev/video0..9), then the built-in test
// scene, always last. At most ten entries, numbered from 0.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capture/capture_driver.h"
#include "platform/capture_test_scene.h"
#include "platform/capture_v4l2.h"

namespace vigilorix::platform {

struct CaptureDriverListOptions {
  std::string source;                         // a Y4M file to play as driver 0, or ""
  std::string devicePattern = "/dev/video%d";  // where to look for V4L2 devices
  std::string version = "1.0.0";              // the test scene's and the player's version
  TestSceneTimeline timeline = TestSceneTimelineFromEnvironment();
  V4l2DeviceOps device = Libv4l2DeviceOps();  // how V4L2 drivers stream
  V4l2DeviceOps probe = SystemDeviceOps();     // how device nodes are looked at
};

class LinuxCaptureDriverList : public capture::CaptureDriverList {
 public:
  explicit LinuxCaptureDriverList(CaptureDriverListOptions options);

  bool GetDriverDescription(int index, std::string* name, std::string* version) override;
  std::unique_ptr<capture::CaptureDriver> CreateDriver(int index) override;

  // Rescans the V4L2 devices (the list is read once when made).
  void Refresh();

 private:
  enum class Kind { kY4m, kV4l2, kTestScene };
  struct Entry {
    Kind kind;
    std::string path;
    std::string name;
    std::string version;
  };

  CaptureDriverListOptions options_;
  std::vector<Entry> entries_;
};

std::unique_ptr<LinuxCaptureDriverList> MakeCaptureDriverList(const std::string& source = "");

}  // namespace vigilorix::platform

// ProbeY4mSource is declared with the player.
#include "platform/capture_y4m.h"
