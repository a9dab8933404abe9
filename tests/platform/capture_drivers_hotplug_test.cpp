// The driver list as cameras are plugged in and pulled out: it follows the
// device directory, and a camera's stable id finds it at whatever index it
// has after re-plugging.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "control/engine.h"
#include "platform/capture_drivers.h"
#include "platform/registry_sqlite.h"
#include "support/camera/converting_device.h"
#include "support/camera/sim_camera.h"
#include "support/controller_fakes.h"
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

// One run of the program over the fake /dev: settings are loaded from the
// registry file at start and saved to it at the end.
class ProgramRun {
 public:
  ProgramRun(const TempDir& dir, capture::CaptureDriverList& drivers) : registry_(dir / "registry.sqlite3") {
    control::EngineParts parts;
    parts.registry = &registry_;
    parts.drivers = &drivers;
    parts.timers = &timers_;
    parts.clock = &timers_;
    parts.disk = &disk_;
    parts.view = &view_;
    engine_ = std::make_unique<control::Engine>(parts);
    engine_->LoadSettings(dir.path().string());
    engine_->WithSettings([&](app::AppSettings& s) { s.directory = (dir / "cap") + "/"; });
  }
  ~ProgramRun() { engine_->Shutdown(); }

  control::Engine& engine() { return *engine_; }
  void Choose(uint32_t driver, const std::string& driverId) {
    engine_->WithSettings([&](app::AppSettings& s) {
      s.driver = driver;
      s.driverId = driverId;
    });
  }

 private:
  platform::SqliteRegistry registry_;
  control::test::ManualTimers timers_;
  control::test::FixedDisk disk_;
  control::test::RecordingView view_;
  std::unique_ptr<control::Engine> engine_;
};

// Two cameras on the fake /dev, streaming through libv4l's conversions.
class TwoCameras : public ::testing::Test {
 protected:
  TwoCameras() {
    yuyv_.Unplug();
    cif_.Unplug();
    bus_.Add(yuyv_);
    bus_.Add(cif_);
  }
  platform::CaptureDriverListOptions Options() {
    platform::CaptureDriverListOptions o = dev_.Options(bus_);
    o.device = libv4l_.ops();
    return o;
  }
  std::string Saved(const char* name) {
    platform::SqliteRegistry registry(dir_ / "registry.sqlite3");
    auto value = registry.ReadValue(app::RegistryRoot::kLocalMachine, app::kSettingsKey, name);
    if (!value) return "(missing)";
    return value->type == app::ValueType::kDword ? std::to_string(value->dword) : value->text;
  }

  const std::string yuyvId_ = "usb-Sim_YUYV_Webcam_42-video-index0";
  const std::string cifId_ = "usb-Sim_CIF_Webcam-video-index0";
  FakeDev dev_;
  TempDir dir_;
  SimCamera yuyv_{At(YuyvOnlyCamera(), dev_.node(0))};
  SimCamera cif_{At(CameraWithout320x240(), dev_.node(0))};
  SimCameraBus bus_;
  ConvertingDevice libv4l_{bus_.ops()};
};

TEST_F(TwoCameras, TheSavedCameraIsFoundByItsIdAfterReplugging) {
  dev_.PlugIn(cif_, 0, cifId_);
  dev_.PlugIn(yuyv_, 1, yuyvId_);
  platform::LinuxCaptureDriverList list(Options());
  {
    ProgramRun run(dir_, list);
    run.Choose(1, "");
    ASSERT_TRUE(run.engine().Start()) << run.engine().captureError();
    EXPECT_EQ(run.engine().Settings().driverId, yuyvId_);
  }
  EXPECT_EQ(Saved("Driver"), "1");
  EXPECT_EQ(Saved("DriverId"), yuyvId_);

  // Both pulled out; the YUYV camera comes back first and takes the lower
  // node, so index 1 is now the other camera.
  dev_.PullOut(yuyv_, 1, yuyvId_);
  dev_.PullOut(cif_, 0, cifId_);
  dev_.PlugIn(yuyv_, 0, yuyvId_);
  dev_.PlugIn(cif_, 2, cifId_);
  {
    ProgramRun run(dir_, list);
    ASSERT_TRUE(run.engine().Start()) << run.engine().captureError();
    EXPECT_EQ(run.engine().Settings().driver, 0u);
    EXPECT_EQ(run.engine().Settings().driverId, yuyvId_);
  }
  EXPECT_EQ(Saved("Driver"), "0");
  EXPECT_EQ(Saved("DriverId"), yuyvId_);

  // The camera is busy elsewhere: the other one at the saved index is not
  // taken up silently, and the id stays for the next start.
  ASSERT_TRUE(yuyv_.TakeByOtherProgram());
  {
    ProgramRun run(dir_, list);
    EXPECT_FALSE(run.engine().Start());
  }
  yuyv_.ReleaseOtherProgram();
  EXPECT_EQ(Saved("Driver"), "0");
  EXPECT_EQ(Saved("DriverId"), yuyvId_);
}

TEST_F(TwoCameras, WithoutTheSavedCameraTheIndexCounts) {
  dev_.PlugIn(yuyv_, 0, yuyvId_);
  dev_.PlugIn(cif_, 1, cifId_);
  platform::LinuxCaptureDriverList list(Options());
  struct Case {
    uint32_t driver;
    std::string driverId;
    uint32_t chosen;
    std::string recorded;
  } cases[] = {
      {1, "usb-Gone_Webcam-video-index0", 1, cifId_},  // an unknown id
      {0, "", 0, yuyvId_},                             // none saved yet
      {2, yuyvId_ + "-old", 2, ""},                    // the test scene has no id
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driverId);
    {
      ProgramRun run(dir_, list);
      run.Choose(c.driver, c.driverId);
      ASSERT_TRUE(run.engine().Start()) << run.engine().captureError();
      EXPECT_EQ(run.engine().Settings().driver, c.chosen);
    }
    EXPECT_EQ(Saved("Driver"), std::to_string(c.chosen));
    EXPECT_EQ(Saved("DriverId"), c.recorded);
  }
}

TEST_F(TwoCameras, ADriverChosenForOneRunLeavesTheSavedCameraAlone) {
  dev_.PlugIn(yuyv_, 0, yuyvId_);
  dev_.PlugIn(cif_, 1, cifId_);
  platform::LinuxCaptureDriverList list(Options());
  {
    ProgramRun run(dir_, list);
    run.Choose(0, yuyvId_);
    control::EngineStart start;
    start.driver = 1;
    ASSERT_TRUE(run.engine().Start(start)) << run.engine().captureError();
    EXPECT_EQ(run.engine().Settings().driverId, cifId_);
  }
  EXPECT_EQ(Saved("Driver"), "0");
  EXPECT_EQ(Saved("DriverId"), yuyvId_);
}

}  // namespace
}  // namespace vigilorix::test
