// The V4L2 driver against simulated webcams, with libv4lconvert between them
// as libv4l2 puts it for users: format negotiation, recordings that ffmpeg
// decodes at the delivered size, a busy camera, an unplugged one, controls.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/camera_rig.h"
#include "support/camera/sim_microphone.h"

namespace vigilorix::test {
namespace {

// No sound device unless a test brings its own microphone, so that these
// tests run alike on machines with and without a sound card.
class NoSoundUnlessGiven : public testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    none_ = std::make_unique<NoSoundDevice>(dir_->path().string());
  }
  void TearDown() override {
    none_.reset();
    dir_.reset();
  }

 private:
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<NoSoundDevice> none_;
};
testing::Environment* const kNoSound = testing::AddGlobalTestEnvironment(new NoSoundUnlessGiven);

// What the camera itself is sending now, "YUYV 640x480", read from a second
// handle (reading the format needs no ownership).
std::string CameraMode(SimCamera& camera) {
  platform::V4l2DeviceOps raw = camera.ops();
  int fd = raw.open(camera.path().c_str(), O_RDWR);
  if (fd < 0) return std::strerror(errno);
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  int r = raw.ioctl(fd, VIDIOC_G_FMT, &f);
  raw.close(fd);
  if (r < 0) return std::strerror(errno);
  char fourcc[5] = {};
  std::memcpy(fourcc, &f.fmt.pix.pixelformat, 4);
  return std::string(fourcc) + " " + std::to_string(f.fmt.pix.width) + "x" + std::to_string(f.fmt.pix.height);
}

struct ProfileCase {
  const char* name;
  std::function<SimCameraProfile()> profile;
  int width, height;            // the settings' size
  capture::FrameFormat format;  // negotiated
  int gotWidth, gotHeight;      // delivered
  const char* cameraSends;      // the camera's own mode behind it
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

const ProfileCase kProfiles[] = {
    {"YuyvOnly", YuyvOnlyCamera, 320, 240, capture::FormatIyuv, 320, 240, "YUYV 320x240"},
    {"MjpegAt720p", MjpegYuyvCamera, 1280, 720, capture::FormatIyuv, 1280, 720, "MJPG 1280x720"},
    {"MjpegYuyvAtVga", MjpegYuyvCamera, 640, 480, capture::FormatIyuv, 640, 480, "YUYV 640x480"},
    // Larger than the camera goes: IYUV comes back at its largest size, and
    // I420 is then asked at that size and taken.
    {"YuyvOnlyAsked720p", YuyvOnlyCamera, 1280, 720, capture::FormatI420, 640, 480, "YUYV 640x480"},
    // The library cuts the nearest larger picture down to the size asked.
    {"No320x240", CameraWithout320x240, 320, 240, capture::FormatIyuv, 320, 240, "YUYV 352x288"},
    {"Rgb24OddWidth", Rgb24OddWidthCamera, 320, 240, capture::FormatIyuv, 320, 240, "RGB3 321x241"},
    {"Rgb24OddWidthSmall", Rgb24OddWidthCamera, 176, 144, capture::FormatIyuv, 176, 144, "RGB3 175x143"},
};

class CameraProfiles : public testing::TestWithParam<ProfileCase> {};

TEST_P(CameraProfiles, NegotiatesStreamsAndRecordsAtTheDeliveredSize) {
  if (!HaveProgram("ffprobe")) GTEST_SKIP() << "needs ffprobe";
  const ProfileCase& c = GetParam();
  CameraRig rig(c.profile(), c.width, c.height);
  ASSERT_TRUE(rig.InitCapture()) << rig.session().lastError();
  EXPECT_EQ(rig.state().frameFormat, c.format);
  EXPECT_EQ(rig.state().frameWidth, c.gotWidth);
  EXPECT_EQ(rig.state().frameHeight, c.gotHeight);
  EXPECT_EQ(CameraMode(rig.camera()), c.cameraSends);

  // The recording is made at the size the camera delivers.
  rig.settings().width = static_cast<uint32_t>(rig.state().frameWidth);
  rig.settings().height = static_cast<uint32_t>(rig.state().frameHeight);
  rig.Arm();
  ASSERT_TRUE(rig.RunUntilEvent("recording started"));
  rig.Run(1000);
  rig.Shutdown();
  std::string path = rig.EventPath("recording stopped");
  ASSERT_NE(path, "") << "no recording was made";
  EXPECT_GT(rig.camera().framesDelivered(), 0u);
  std::string errors;
  std::string decoded = DecodedVideo(path, &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(decoded.substr(0, decoded.find(' ')), std::to_string(c.gotWidth) + "x" + std::to_string(c.gotHeight));
  EXPECT_GT(std::atoi(decoded.substr(decoded.find(' ') + 1).c_str()), 0) << decoded;
}

INSTANTIATE_TEST_SUITE_P(V4l2, CameraProfiles, testing::ValuesIn(kProfiles),
                         [](const testing::TestParamInfo<ProfileCase>& info) { return info.param.name; });

// Pictures in a recording, as ffmpeg counts them.
int Pictures(const std::string& path) {
  std::string decoded = DecodedVideo(path);
  return decoded.empty() ? -1 : std::atoi(decoded.substr(decoded.find(' ') + 1).c_str());
}

// The recording runs at 24 pictures per second whatever the camera does: a
// camera that only does 15 has its frames repeated, one at 30 has some left
// out. Nothing fails for want of the asked rate.
TEST(V4l2Camera, AFrameRateTheCameraCannotDoIsPaced) {
  if (!HaveProgram("ffprobe")) GTEST_SKIP() << "needs ffprobe";
  for (uint32_t rate : {15u, 30u}) {
    SimCameraProfile profile = YuyvOnlyCamera();
    profile.rates = {rate};
    CameraRig rig(profile);
    ASSERT_TRUE(rig.InitCapture()) << rig.session().lastError();
    rig.Arm();
    ASSERT_TRUE(rig.RunUntilEvent("recording started"));
    const uint64_t first = rig.camera().framesProduced();
    rig.Run(1500);
    // The camera's frames while the recording ran (a little less than all).
    const auto frames = static_cast<int>(rig.camera().framesProduced() - first);
    rig.Shutdown();
    const std::string path = rig.EventPath("recording stopped");
    ASSERT_NE(path, "");
    const int pictures = Pictures(path);
    if (rate == 15)
      EXPECT_GT(pictures, frames) << rate << " fps";
    else
      EXPECT_LT(pictures, frames) << rate << " fps";
  }
}

TEST(V4l2Camera, BusyInAnotherProgramCannotBeInitialisedAndSaysWhy) {
  CameraRig rig(YuyvOnlyCamera());
  ASSERT_TRUE(rig.camera().TakeByOtherProgram());
  EXPECT_FALSE(rig.InitCapture());
  EXPECT_EQ(rig.view().messages(), std::vector<std::string>{"Could not initialize the capture device"});
  EXPECT_NE(rig.session().lastError().find("in use by another program"), std::string::npos)
      << rig.session().lastError();
  EXPECT_NE(rig.session().lastError().find(std::strerror(EBUSY)), std::string::npos) << rig.session().lastError();
  EXPECT_EQ(rig.session().QueryConnected(), capture::CapNoDriver);

  // Once the other program lets go, the same camera sets up.
  rig.camera().ReleaseOtherProgram();
  EXPECT_TRUE(rig.InitCapture()) << rig.session().lastError();
}

// Pulling the cable mid-recording finishes the file so it plays and says so;
// plugging it back resumes streaming by the restart timer, and with REC still
// on a new recording begins, all without restarting anything.
TEST(V4l2Camera, UnplugFinishesTheRecordingAndReplugResumes) {
  if (!HaveProgram("ffprobe")) GTEST_SKIP() << "needs ffprobe";
  CameraRig rig(YuyvOnlyCamera());
  ASSERT_TRUE(rig.InitCapture()) << rig.session().lastError();
  rig.Arm();
  ASSERT_TRUE(rig.RunUntilEvent("recording started"));
  rig.Run(500);
  const std::string first = rig.EventPath("recording started");

  rig.camera().Unplug();
  ASSERT_TRUE(rig.RunUntilEvent("recording stopped"));
  EXPECT_EQ(rig.EventPath("recording stopped"), first);
  const auto messages = rig.view().messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("The capture device was lost: ", 0), 0u) << messages[0];
  EXPECT_NE(messages[0].find(std::strerror(ENODEV)), std::string::npos) << messages[0];
  EXPECT_GT(Pictures(first), 0);
  const uint64_t before = rig.camera().framesDelivered();

  rig.camera().Plug();
  std::vector<std::string> started;
  auto startedTwice = [&] {
    started.clear();
    for (const std::string& e : rig.view().events())
      if (e.rfind("recording started ", 0) == 0) started.push_back(e.substr(18));
    return started.size() == 2;
  };
  ASSERT_TRUE(rig.RunUntil(startedTwice)) << rig.session().driver()->lastError();
  rig.Run(500);
  EXPECT_GT(rig.camera().framesDelivered(), before);
  EXPECT_NE(started[1], first);
  rig.Shutdown();
  EXPECT_GT(Pictures(started[1]), 0);
}

TEST(V4l2Camera, ControlsAreListedAndAChangeIsReadBack) {
  CameraRig rig(YuyvOnlyCamera());
  ASSERT_TRUE(rig.InitCapture()) << rig.session().lastError();
  capture::CaptureDriver* driver = rig.session().driver();
  ASSERT_NE(driver, nullptr);
  std::vector<std::string> names;
  for (const capture::DriverControl& c : driver->Controls()) names.push_back(c.name);
  // The camera's own controls; libv4lconvert may add its software ones.
  for (const char* want : {"Brightness", "Contrast", "Saturation", "Sharpness"})
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;

  ASSERT_TRUE(driver->SetControl(V4L2_CID_BRIGHTNESS, 200)) << driver->lastError();
  EXPECT_EQ(rig.camera().control(V4L2_CID_BRIGHTNESS), 200);
  for (const capture::DriverControl& c : driver->Controls())
    if (c.id == V4L2_CID_BRIGHTNESS) {
      EXPECT_EQ(c.value, 200);
    }
  // Out of range: refused, the value kept.
  EXPECT_FALSE(driver->SetControl(V4L2_CID_BRIGHTNESS, 300));
  EXPECT_NE(driver->lastError(), "");
  EXPECT_EQ(rig.camera().control(V4L2_CID_BRIGHTNESS), 200);
}

// The video source dialog changes settings from the window's thread while the
// capture thread takes frames: the next pictures show the change.
TEST(V4l2Camera, AControlChangedWhileStreamingShowsInTheNextPictures) {
  CameraRig rig(YuyvOnlyCamera());
  ASSERT_TRUE(rig.InitCapture()) << rig.session().lastError();
  capture::CaptureDriver* driver = rig.session().driver();
  ASSERT_NE(driver, nullptr);
  auto meanLuma = [&rig] {
    std::lock_guard<std::recursive_mutex> lock(rig.state().stateLock);
    const size_t pixels = size_t(rig.state().frameWidth) * rig.state().frameHeight;
    const std::vector<uint8_t>& picture = rig.state().pictureBuffer;
    if (picture.size() < pixels) return -1.0;
    uint64_t sum = 0;
    for (size_t i = 0; i < pixels; ++i) sum += picture[i];
    return double(sum) / double(pixels);
  };
  double luma[2] = {};
  const int32_t brightness[2] = {40, 220};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(driver->SetControl(V4L2_CID_BRIGHTNESS, brightness[i])) << driver->lastError();
    const uint64_t at = rig.camera().framesDelivered();
    // More frames than the driver has buffers: the pipeline has had new ones.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.camera().framesDelivered() >= at + 10; }));
    luma[i] = meanLuma();
  }
  EXPECT_GE(luma[0], 0.0);
  EXPECT_GT(luma[1], luma[0] + 50) << luma[0] << " then " << luma[1];
  rig.Shutdown();
}

}  // namespace
}  // namespace vigilorix::test
