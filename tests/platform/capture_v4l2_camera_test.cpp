// The V4L2 driver against simulated webcams, with libv4lconvert between them
// as libv4l2 puts it for users: format negotiation, recordings that ffmpeg
// decodes at the delivered size, a busy camera, an unplugged one, controls.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/camera_rig.h"

namespace vigilorix::test {
namespace {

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
  int width, height;         // the settings' size
  capture::FrameFormat format;  // negotiated
  int gotWidth, gotHeight;   // delivered
  const char* cameraSends;      // the camera's own mode behind it
};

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
  rig.Run(1500);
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

}  // namespace
}  // namespace vigilorix::test
