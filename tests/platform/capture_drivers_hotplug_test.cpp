// The driver list as cameras are plugged in and pulled out: it follows the
// device directory, and a camera's stable id finds it at whatever index it
// has after re-plugging.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/capture_drivers.h"
#include "support/camera/sim_camera.h"
#include "support/test_support.h"

namespace vigilorix::test {
namespace {

namespace fs = std::filesystem;

// A /dev of our own: nodes and by-id links appear and go as udev makes them.
class FakeDev {
 public:
  FakeDev() { fs::create_directories(dir_.path() / "v4l"); }
  std::string node(int n) const { return dir_ / ("video" + std::to_string(n)); }
  std::string byId() const { return dir_ / "v4l/by-id"; }
  void PlugIn(SimCamera& camera, int n, const std::string& id) {
    WriteText(node(n), "");
    fs::create_directories(byId());
    fs::create_symlink("../../video" + std::to_string(n), fs::path(byId()) / id);
    camera.Plug(node(n));
  }
  void PullOut(SimCamera& camera, int n, const std::string& id) {
    camera.Unplug();
    fs::remove(fs::path(byId()) / id);
    fs::remove(node(n));
    if (fs::is_empty(byId())) fs::remove(byId());  // udev removes it with the last camera
  }
  platform::CaptureDriverListOptions Options(SimCameraBus& bus) const {
    platform::CaptureDriverListOptions o;
    o.devicePattern = dir_ / "video%d";
    o.byIdDirectory = byId();
    o.device = bus.ops();
    o.probe = bus.ops();
    return o;
  }

 private:
  TempDir dir_;
};

std::vector<std::string> Names(platform::LinuxCaptureDriverList& list) {
  std::vector<std::string> names;
  std::string name;
  for (int i = 0; list.GetDriverDescription(i, &name, nullptr); ++i) names.push_back(name);
  return names;
}

SimCameraProfile At(SimCameraProfile p, const std::string& path) {
  p.path = path;
  return p;
}

TEST(CaptureDriverHotPlug, TheListFollowsCamerasAndTheStableIdFollowsTheCamera) {
  FakeDev dev;
  SimCamera hd(At(MjpegYuyvCamera(), dev.node(2)));
  SimCamera cif(At(CameraWithout320x240(), dev.node(0)));
  hd.Unplug();
  cif.Unplug();
  SimCameraBus bus;
  bus.Add(hd);
  bus.Add(cif);
  platform::LinuxCaptureDriverList list(dev.Options(bus));
  ASSERT_GE(list.changeDescriptor(), 0);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Vigilorix test scene"}));

  const std::string hdId = "usb-Sim_HD_Webcam_0001-video-index0";
  dev.PlugIn(hd, 2, hdId);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Sim HD Webcam", "Vigilorix test scene"}));
  EXPECT_EQ(list.StableId(0), hdId);
  EXPECT_EQ(list.FindStableId(hdId), 0);
  EXPECT_EQ(list.StableId(1), "");

  // Another camera takes a lower node: the HD camera moves to index 1, and
  // its id still finds it there.
  dev.PlugIn(cif, 0, "usb-Sim_CIF_Webcam-video-index0");
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Sim CIF Webcam", "Sim HD Webcam", "Vigilorix test scene"}));
  EXPECT_EQ(list.FindStableId(hdId), 1);
  auto driver = list.CreateDriver(list.FindStableId(hdId));
  ASSERT_NE(driver, nullptr);
  EXPECT_TRUE(driver->Connect()) << driver->lastError();
  driver->Disconnect();

  dev.PullOut(hd, 2, hdId);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Sim CIF Webcam", "Vigilorix test scene"}));
  EXPECT_EQ(list.FindStableId(hdId), -1);

  // Back on another port, under another node: the same id finds it.
  dev.PlugIn(hd, 3, hdId);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Sim CIF Webcam", "Sim HD Webcam", "Vigilorix test scene"}));
  EXPECT_EQ(list.FindStableId(hdId), 1);
  EXPECT_EQ(list.StableId(0), "usb-Sim_CIF_Webcam-video-index0");
}

TEST(CaptureDriverHotPlug, WithoutChangesTheListIsNotReadAgain) {
  FakeDev dev;
  SimCamera cam(At(YuyvOnlyCamera(), dev.node(0)));
  SimCameraBus bus;
  bus.Add(cam);
  dev.PlugIn(cam, 0, "usb-Sim_YUYV_Webcam-video-index0");
  platform::LinuxCaptureDriverList list(dev.Options(bus));
  EXPECT_FALSE(list.RefreshIfChanged());
  WriteText(dev.node(5), "");  // something new in the directory
  EXPECT_TRUE(list.RefreshIfChanged());
  EXPECT_FALSE(list.RefreshIfChanged());
}

}  // namespace
}  // namespace vigilorix::test
