// The driver list of this machine: with a --source file the Y4M player first,
// then every V4L2 capture device (/dev/video0..9), then the built-in test
// scene, always last. At most ten entries, numbered from 0.
//
// Cameras come and go: the list watches the device directory (and the by-id
// links) and reads itself again when something changed there, at the start
// of each listing (index 0). A camera's stable id (its by-id link) lets a
// saved choice find the camera again after re-plugging, whatever its index.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capture/capture_driver.h"
#include "platform/capture_test_scene.h"
#include "platform/capture_v4l2.h"

namespace vigilorix::platform {

struct CaptureDriverListOptions {
  std::string source;                          // a Y4M file to play as driver 0, or ""
  std::string devicePattern = "/dev/video%d";  // where to look for V4L2 devices
  std::string byIdDirectory = kV4l2ByIdDirectory;
  std::string version = "1.0.0";  // the test scene's and the player's version
  TestSceneTimeline timeline = TestSceneTimelineFromEnvironment();
  V4l2DeviceOps device = Libv4l2DeviceOps();  // how V4L2 drivers stream
  V4l2DeviceOps probe = SystemDeviceOps();    // how device nodes are looked at
};

class LinuxCaptureDriverList : public capture::CaptureDriverList {
 public:
  explicit LinuxCaptureDriverList(CaptureDriverListOptions options);
  ~LinuxCaptureDriverList() override;
  LinuxCaptureDriverList(const LinuxCaptureDriverList&) = delete;
  LinuxCaptureDriverList& operator=(const LinuxCaptureDriverList&) = delete;

  // Index 0 first reads the list again when devices came or went.
  bool GetDriverDescription(int index, std::string* name, std::string* version) override;
  std::unique_ptr<capture::CaptureDriver> CreateDriver(int index) override;

  // Rescans the V4L2 devices.
  void Refresh();
  // Rescans when the device directory changed since the last look; true then.
  bool RefreshIfChanged();
  // Readable when devices came or went (for an event loop); -1 without a watch.
  int changeDescriptor() const { return watch_; }

  // The stable id of driver `index`: its by-id link ("" for none, or for
  // drivers without one).
  std::string StableId(int index) const override;
  // Reads the list again when devices came or went, then finds the id.
  int FindStableId(const std::string& stableId) override;

 private:
  enum class Kind { kY4m, kV4l2, kTestScene };
  struct Entry {
    Kind kind;
    std::string path;
    std::string name;
    std::string version;
    std::string stableId;
  };

  void WatchDirectories();

  CaptureDriverListOptions options_;
  std::vector<Entry> entries_;
  int watch_ = -1;  // inotify
};

std::unique_ptr<LinuxCaptureDriverList> MakeCaptureDriverList(const std::string& source = "");

}  // namespace vigilorix::platform

// ProbeY4mSource is declared with the player.
#include "platform/capture_y4m.h"
