/*
 * Drives the capture drivers against files made on the fly: a YUV4MPEG2 test pattern with a WAV
 * made by ffmpeg beside it, a plain text file posing as a video device, and missing paths. The Y4M
 * tests go through MakeCaptureDriverList and CaptureSession. SetUpCapture must succeed before
 * StartStreaming, and frames and sound then reach a CountingSink. Other tests call Y4mFileDriver,
 * the V4L2 driver and the driver list directly. They check which formats are offered, which errors
 * are reported at set-up and how list entries are ordered. Tests that need ffmpeg skip when it is
 * absent.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "capture/capture_session.h"
#include "capture/frame_pipeline.h"
#include "platform/capture_drivers.h"
#include "platform/capture_v4l2.h"
#include "platform/capture_y4m.h"
#include "support/test_support.h"

namespace vigilorix::platform {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// Counts what the session delivers; the fields are atomic so the test thread can read them while
// the session may still be calling in.
struct CountingSink : capture::FrameSink {
  int OnVideoStream(const capture::VideoFrame& f) override {
    ++frames;
    lastBytes = f.bytesUsed;
    lastTime = f.timeStamp;
    firstByteSum += f.data[0];
    return 1;
  }
  int OnWaveStream(const capture::SoundBuffer& s) override {
    // Adds up the bytes of every sound buffer, so the check is on the total across whole buffers
    // rather than on any single call.
    soundBytes += s.bytesRecorded;
    return 1;
  }
  std::atomic<int> frames{0};
  std::atomic<uint32_t> lastBytes{0}, lastTime{0};
  std::atomic<size_t> soundBytes{0};
  std::atomic<long> firstByteSum{0};
};

TEST(Y4mDriverTest, PlaysTheFileInRealTimeWithItsSoundAndEndsTheStream) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  TempDir dir;
  const std::string y4m = dir / "door.y4m";
  ASSERT_TRUE(test::MakeTestPatternY4m(y4m, "176x144", 12, "25"));
  // Makes a 0.48 s stereo 16-bit sine as door.wav beside door.y4m, which is the same length as 12
  // frames at 25 a second, so the file has sound to play with its frames.
  ASSERT_EQ(RunCommand("ffmpeg -v error -f lavfi -i sine=frequency=300:sample_rate=44100:duration=0.48 -ac 2 "
                       "-c:a pcm_s16le " +
                       ShellQuote(dir / "door.wav"))
                .exitCode,
            0);

  // Built from a file path, the list's first entry is that file and its name contains the file
  // name.
  auto list = MakeCaptureDriverList(y4m);
  std::string name, version;
  ASSERT_TRUE(list->GetDriverDescription(0, &name, &version));
  EXPECT_NE(name.find("door.y4m"), std::string::npos) << name;

  capture::SurveillanceState state;
  state.frameWidth = 176;
  state.frameHeight = 144;
  CountingSink sink;
  capture::CaptureSession session(state, *list);
  session.SetFrameSink(&sink);
  ASSERT_TRUE(session.SetUpCapture(0)) << session.lastError();
  // Set-up writes the file's format into the state, and that format is I420 (IYUV).
  EXPECT_EQ(state.frameFormat, capture::FormatIyuv);
  ASSERT_EQ(session.StartStreaming(), capture::CapOk);
  // The stream ends by itself at the end of the file (12 frames at 25 a second).
  for (int i = 0; i < 300 && session.QueryStreaming() == capture::CapBusy; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Polled for up to 300 × 10 ms = 3 s, well past the 0.48 s the file plays for, so a stream still
  // busy after that fails here.
  EXPECT_EQ(session.QueryStreaming(), capture::CapIdle);
  session.WaitStreamEnded();
  EXPECT_EQ(sink.frames, 12);
  // One I420 frame is 176 × 144 = 25344 luma bytes plus two quarter-size chroma planes: 25344 × 3
  // / 2 = 38016 bytes.
  EXPECT_EQ(sink.lastBytes, 176u * 144 * 3 / 2);
  // Time stamps count milliseconds from the first frame: frame 11 × 40 ms = 440; the sound check
  // below is 4 whole buffers of 4410 frames × 4 bytes for stereo 16-bit, since 0.44 s holds four
  // full 0.1 s buffers.
  EXPECT_EQ(sink.lastTime, 440u) << "frame 11 at 25 per second";
  // Sound up to the last frame's time, in whole 0.1 s buffers.
  EXPECT_EQ(sink.soundBytes, 4u * 4410 * 4);

  // Streaming again plays the file from its start.
  sink.frames = 0;
  // The frame counter was reset just before, so 12 here counts only the second playback.
  ASSERT_EQ(session.StartStreaming(), capture::CapOk);
  session.WaitStreamEnded();
  EXPECT_EQ(sink.frames, 12);
}

TEST(Y4mDriverTest, OffersOnlyTheFilesSizeAndFourTwoZero) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  TempDir dir;
  const std::string y4m = dir / "a.y4m";
  ASSERT_TRUE(test::MakeTestPatternY4m(y4m, "176x144", 1));
  Y4mFileDriver driver(y4m);
  ASSERT_TRUE(driver.Connect()) << driver.lastError();
  EXPECT_FALSE(driver.GetStatus().hasAudioHardware) << "no a.wav beside it";
  capture::VideoFormatHeader f;
  f.width = 320;
  f.height = 240;
  f.bitCount = 24;
  f.compression = capture::kCompressionRgb;
  // RGB is refused outright, whatever size is asked for.
  EXPECT_FALSE(driver.SetVideoFormat(f));
  f.compression = capture::kFourCcI420;
  // An I420 request is accepted, but its 320 × 240 is not honoured: the driver keeps the file's
  // own size.
  ASSERT_TRUE(driver.SetVideoFormat(f));
  EXPECT_EQ(driver.GetVideoFormat().width, 176);
  EXPECT_EQ(driver.GetVideoFormat().height, 144);

  // Through the session the state takes the file's size from the refused
  // first try, and the next format then succeeds.
  auto list = MakeCaptureDriverList(y4m);
  capture::SurveillanceState state;
  capture::CaptureSession session(state, *list);
  ASSERT_TRUE(session.SetUpCapture(0)) << session.lastError();
  EXPECT_EQ(state.frameWidth, 176);
}

TEST(Y4mDriverTest, BadFilesAreClearErrorsAtSetUp) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  TempDir dir;
  // 170 is not a multiple of 16, 444 chroma is not the 4:2:0 the driver streams, a text file lacks
  // the Y4M header, and snd.wav below is 22050 Hz mono instead of the expected rate and channels.
  ASSERT_TRUE(test::MakeTestPatternY4m(dir / "odd.y4m", "170x144", 1));
  ASSERT_TRUE(test::MakeTestPatternY4m(dir / "c444.y4m", "176x144", 1, "25", "yuv444p"));
  ASSERT_TRUE(test::WriteText(dir / "text.y4m", "hello\n"));
  ASSERT_TRUE(test::MakeTestPatternY4m(dir / "snd.y4m", "176x144", 1));
  ASSERT_EQ(RunCommand("ffmpeg -v error -f lavfi -i sine=sample_rate=22050:duration=0.1 -c:a pcm_s16le " +
                       ShellQuote(dir / "snd.wav"))
                .exitCode,
            0);
  struct Case {
    std::string file, expected;
  } cases[] = {
      {"odd.y4m", "not a multiple of 16"}, {"c444.y4m", "chroma format \"444"}, {"text.y4m", "not a YUV4MPEG2 file"},
      {"missing.y4m", "cannot open"},      {"snd.y4m", "44100 Hz stereo"},
  };
  // Each case gets a fresh list, state and session, so one failed set-up leaves nothing behind for
  // the next.
  for (const Case& c : cases) {
    auto list = MakeCaptureDriverList(dir / c.file);
    capture::SurveillanceState state;
    capture::CaptureSession session(state, *list);
    EXPECT_FALSE(session.SetUpCapture(0)) << c.file;
    EXPECT_NE(session.lastError().find(c.expected), std::string::npos) << c.file << ": " << session.lastError();
  }
  int w = 0, h = 0;
  std::string error;
  // The probe looks only at the video file: the odd width fails it, while snd.y4m passes because
  // its WAV mismatch surfaces only at session set-up.
  EXPECT_FALSE(ProbeY4mSource(dir / "odd.y4m", &w, &h, &error));
  EXPECT_TRUE(ProbeY4mSource(dir / "snd.y4m", &w, &h, &error));
  EXPECT_EQ(w, 176);
  // Only the last extension is swapped, so the ".cam" inside the name stays.
  EXPECT_EQ(CompanionWavPath("/x/door.cam.y4m"), "/x/door.cam.wav");
}

TEST(CaptureDriversTest, WithoutCamerasTheListHoldsTheTestSceneLast) {
  TempDir dir;
  // Files that are not cameras (v4l2_open gives ENOTTY) and missing ones are skipped.
  ASSERT_TRUE(test::WriteText(dir / "video0", "not a camera"));
  // Devices are looked for by filling %d in this pattern; the one file there is not a camera, so
  // only the built-in test scene is listed.
  CaptureDriverListOptions options;
  options.devicePattern = dir / "video%d";
  LinuxCaptureDriverList list(options);
  std::string name, version;
  ASSERT_TRUE(list.GetDriverDescription(0, &name, &version));
  EXPECT_EQ(name, "Vigilorix test scene");
  EXPECT_EQ(version, "1.0.0");
  // Indexes outside the list, whether above it or negative, give no description and no driver.
  EXPECT_FALSE(list.GetDriverDescription(1, &name, &version));
  EXPECT_FALSE(list.GetDriverDescription(-1, &name, &version));
  EXPECT_EQ(list.CreateDriver(1), nullptr);
  EXPECT_NE(list.CreateDriver(0), nullptr);

  // With a source file set, the file takes index 0 and the test scene moves to index 1.
  options.source = "/tmp/cam.y4m";
  LinuxCaptureDriverList withSource(options);
  ASSERT_TRUE(withSource.GetDriverDescription(0, &name, &version));
  EXPECT_NE(name.find("cam.y4m"), std::string::npos);
  ASSERT_TRUE(withSource.GetDriverDescription(1, &name, &version));
  EXPECT_EQ(name, "Vigilorix test scene");
}

TEST(CaptureDriversTest, V4l2DriverRefusesWhatIsNotACamera) {
  TempDir dir;
  ASSERT_TRUE(test::WriteText(dir / "video3", "not a camera"));
  struct Case {
    std::string path, expected;
  } cases[] = {{dir / "video3", "not a streaming capture device"}, {dir / "video9", "No such file"}};
  for (const Case& c : cases) {
    auto driver = MakeV4l2Driver(c.path);
    EXPECT_FALSE(driver->Connect()) << c.path;
    EXPECT_NE(driver->lastError().find(c.expected), std::string::npos) << driver->lastError();
    // After a failed Connect, the caps stay uninitialised and the later calls tried here are
    // refused.
    EXPECT_FALSE(driver->GetCaps().captureInitialised);
    EXPECT_FALSE(driver->StartStreaming());
    capture::VideoFormatHeader f;
    f.width = 320;
    f.height = 240;
    EXPECT_FALSE(driver->SetVideoFormat(f));
  }
  // Neither the text file nor the numbers with no file behind them count as a device.
  EXPECT_TRUE(FindV4l2Devices(dir / "video%d").empty());
}

}  // namespace
}  // namespace vigilorix::platform
