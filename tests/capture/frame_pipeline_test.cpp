#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "capture/colour_convert.h"
#include "capture/frame_pipeline.h"
#include "capture/motion_detector.h"
#include "capture/time_stamp.h"
#include "support/test_support.h"
#include "support/time_stamp_reader.h"

namespace vigilorix::capture {
namespace {

// Frame times of a capture at `fps`, starting at `start`, as a driver stamps them.
uint32_t FrameTime(int n, double fps, uint32_t start = 0) {
  return start + static_cast<uint32_t>(n * 1000.0 / fps + 0.5);
}

TEST(PicturesDueTest, PacesToTwentyFourPicturesPerSecond) {
  struct Case {
    double fps;
    int frames;
    int expectedTotal;
    int expectedEmptyFrames;  // frames that yield no picture; -1: not checked
  } cases[] = {
      {30, 30, 24, 6},  // about one frame in five is dropped
      {12, 12, 24, 0},  // every frame stands for two pictures, on average
      // Matching rates: ms time stamps make single frames fall either side of a
      // period, so some give none and the next two; the total still holds.
      {24, 48, 48, -1},
  };
  for (const Case& c : cases) {
    const uint32_t start = 5000;
    int emitted = 0, empty = 0;
    for (int n = 1; n <= c.frames; ++n) {
      int due = PicturesDue(start, FrameTime(n, c.fps, start), kDefaultFrameRateCode, emitted);
      ASSERT_LE(due, 5);
      if (due == 0) ++empty;
      emitted += due;
    }
    EXPECT_EQ(emitted, c.expectedTotal) << c.fps;
    if (c.expectedEmptyFrames >= 0) {
      EXPECT_NEAR(empty, c.expectedEmptyFrames, 1) << c.fps;
    }
  }
}

TEST(PicturesDueTest, APauseCatchesUpByAtMostFive) {
  // Caught up at 2 s (48 pictures), then nothing for a second.
  EXPECT_EQ(PicturesDue(0, 2000, 2, 48), 0);
  EXPECT_EQ(PicturesDue(0, 3000, 2, 48), 5);
  EXPECT_EQ(PicturesDue(0, 3000, 2, 70), 2);
  // Ahead of the clock: the frame is dropped.
  EXPECT_EQ(PicturesDue(0, 1000, 2, 30), 0);
  // Time stamps are unsigned: a start after the frame gives nothing.
  EXPECT_EQ(PicturesDue(4000000000u, 10, 2, 0), 0);
  // Other rates from the frame-rate table, and codes without a rate.
  EXPECT_EQ(PicturesDue(0, 1010, 5, 26), 4);  // 30 per second
  EXPECT_EQ(PicturesDue(0, 1000, 0, 0), 0);
  EXPECT_EQ(PicturesDue(0, 1000, 9, 0), 0);
}

TEST(StampMarkTest, MarkShowsOnTheFirstSixtyOfEverySixHundredPictures) {
  const int w = 64, h = 48;
  for (int count : {0, 1, 59, 60, 61, 599, 600, 659, 660, 1234}) {
    std::vector<uint8_t> pic(w * h * 3 / 2, 100);
    StampMark(pic.data(), w, h, count);
    EXPECT_EQ(pic[0] + pic[1] + pic[2], 0) << count;
    EXPECT_EQ(pic[3], 100);
    const bool shown = count % 600 < 60;
    int white = 0, changedOutside = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t v = pic[y * w + x];
        bool inMark = y >= h - 20 && y < h - 2 && x >= w - kMarkWidth;
        if (y == 0 && x < 3) continue;
        if (!inMark) {
          changedOutside += v != 100;
        } else if (MarkMaskAt(y - (h - 20), x - (w - kMarkWidth)) == 0) {
          white += v == 255;
          if (shown) {
            EXPECT_EQ(v, 255);
          }
        } else {
          EXPECT_EQ(v, 100);
        }
      }
    EXPECT_EQ(changedOutside, 0) << count;
    EXPECT_EQ(white > 0, shown) << count;
    // Chroma is never touched.
    for (int i = w * h; i < w * h * 3 / 2; ++i) ASSERT_EQ(pic[i], 100);
  }
}

TEST(StampMarkTest, TheMarkHasSomethingToShowAndPicturesTooSmallForItSurvive) {
  int cells = 0;
  for (int r = 0; r < kMarkHeight; ++r)
    for (int c = 0; c < kMarkWidth; ++c) cells += MarkMaskAt(r, c) == 0;
  EXPECT_GT(cells, 50);
  EXPECT_LT(cells, kMarkWidth * kMarkHeight);
  std::vector<uint8_t> small(16 * 12 * 3 / 2, 9);
  StampMark(small.data(), 16, 12, 0);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[16 * 11 + 15], 9);
}

struct FakeController : PipelineHooks {
  bool StartRecording() override {
    ++starts;
    if (startSucceeds) state->recording = true;
    return startSucceeds;
  }
  void StopRecording() override {
    ++stops;
    state->recording = false;
  }
  void DisarmSurveillance() override {
    ++disarms;
    state->armed = false;
  }
  void SetMotionIndicator(bool enabled) override { indicator.push_back(enabled); }
  SurveillanceState* state = nullptr;
  bool startSucceeds = true;
  int starts = 0, stops = 0, disarms = 0;
  std::vector<bool> indicator;
};

struct FakeSession : RecordingSink {
  int PutPicture(const uint8_t* picture) override {
    pictures.emplace_back(picture, picture + size);
    return 1;
  }
  int PutSound(const uint8_t*, uint32_t bytes) override {
    soundBytes += bytes;
    return 1;
  }
  size_t size = 0;
  std::vector<std::vector<uint8_t>> pictures;
  size_t soundBytes = 0;
};

struct FakeSnapshots : SnapshotWriter {
  std::string MakeSnapshotPath() override { return path; }
  void SnapshotSaved(const std::string& p, bool ok, const std::string&) override { saved.push_back({p, ok}); }
  std::string path;
  std::vector<std::pair<std::string, bool>> saved;
};

class PipelineTest : public ::testing::Test {
 protected:
  static constexpr int kW = 64, kH = 48;
  PipelineTest() : pipeline(state) {
    state.frameWidth = kW;
    state.frameHeight = kH;
    state.frameFormat = FormatI420;
    controller.state = &state;
    session.size = kW * kH * 3 / 2;
    pipeline.SetHooks(&controller);
    pipeline.SetRecordingSink(&session);
    pipeline.SetSnapshotWriter(&snapshots);
  }
  // An I420 frame: a flat grey room, with a bright textured square when `moved`.
  std::vector<uint8_t> Frame(bool moved) {
    std::vector<uint8_t> f(kW * kH * 3 / 2, 128);
    for (int i = 0; i < kW * kH; ++i) f[i] = 90;
    if (moved)
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) f[y * kW + x] = (x + y) % 2 ? 250 : 10;
    return f;
  }
  int Feed(const std::vector<uint8_t>& f, uint32_t ms) {
    return pipeline.OnVideoStream({f.data(), static_cast<uint32_t>(f.size()), ms});
  }
  SurveillanceState state;
  FramePipeline pipeline;
  FakeController controller;
  FakeSession session;
  FakeSnapshots snapshots;
};

TEST_F(PipelineTest, FirstFrameOnlySeedsTheReference) {
  state.armed = true;
  EXPECT_EQ(Feed(Frame(true), 0), 1);
  EXPECT_EQ(state.referencePending, 0);
  EXPECT_EQ(controller.starts, 0);
  EXPECT_TRUE(controller.indicator.empty());
  EXPECT_TRUE(state.pictureBuffer.empty()) << "the first frame is not converted";
  // The same picture again: no motion, so still no recording.
  Feed(Frame(true), 40);
  EXPECT_EQ(controller.starts, 0);
  EXPECT_EQ(controller.indicator, std::vector<bool>{true});
}

TEST_F(PipelineTest, MotionWhileArmedStartsARecordingThatTheNextFramesFeed) {
  Feed(Frame(false), 0);
  state.armed = true;
  Feed(Frame(false), 40);
  EXPECT_EQ(controller.starts, 0);
  Feed(Frame(true), 1000);
  ASSERT_EQ(controller.starts, 1);
  EXPECT_TRUE(state.recording);
  EXPECT_EQ(state.recordStartTime, 1000u);
  EXPECT_EQ(state.picturesEmitted, 0);
  EXPECT_TRUE(session.pictures.empty()) << "the starting frame itself is not encoded";

  // 12 frames a second for one second: 24 pictures, each stamped.
  for (int n = 1; n <= 12; ++n) Feed(Frame(true), FrameTime(n, 12, 1000));
  EXPECT_EQ(state.picturesEmitted, 24);
  ASSERT_EQ(session.pictures.size(), 24u);
  const auto& last = session.pictures.back();
  EXPECT_EQ(last[0], 0);
  EXPECT_EQ(last[kW * (kH - 3) + kW - 1], 255) << "the mark's frame reaches the right edge";

  // Disarmed: the next frame stops the recording.
  state.armed = false;
  Feed(Frame(true), 2100);
  EXPECT_EQ(controller.stops, 1);
  EXPECT_FALSE(state.recording);
}

TEST_F(PipelineTest, AFailedStartDisarmsAndStillResetsTheCounters) {
  Feed(Frame(false), 0);
  state.armed = true;
  state.picturesEmitted = 77;
  controller.startSucceeds = false;
  Feed(Frame(true), 500);
  EXPECT_EQ(controller.starts, 1);
  EXPECT_EQ(controller.disarms, 1);
  EXPECT_FALSE(state.armed);
  EXPECT_EQ(state.picturesEmitted, 0);
  EXPECT_EQ(state.recordStartTime, 500u);
}

TEST_F(PipelineTest, MotionInTheLastSecondExtendsTheRecording) {
  Feed(Frame(false), 0);
  state.armed = true;
  state.recording = true;
  state.recordLimitSeconds = 5;

  // recordSeconds 3: the detector is not run, so its reference stays.
  state.recordSeconds = 3;
  auto reference = state.referenceBlocks;
  Feed(Frame(true), 100);
  EXPECT_EQ(state.recordLimitSeconds, 5);
  EXPECT_EQ(state.referenceBlocks, reference);

  // recordSeconds 4 of 5, motion: 5 more seconds.
  state.recordSeconds = 4;
  Feed(Frame(true), 200);  // the picture now differs from the reference (the empty room)
  EXPECT_EQ(state.recordLimitSeconds, 10);
  Feed(Frame(true), 300);  // no change since the last analysed picture
  EXPECT_EQ(state.recordLimitSeconds, 10);
}

TEST_F(PipelineTest, IdleFramesDriveTheIndicatorOnly) {
  Feed(Frame(false), 0);
  Feed(Frame(false), 40);
  Feed(Frame(true), 80);
  Feed(Frame(true), 120);
  // Enabled when no motion, disabled on motion.
  EXPECT_EQ(controller.indicator, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(controller.starts, 0);
  EXPECT_TRUE(session.pictures.empty());
}

TEST_F(PipelineTest, OversizedAndShortFramesStayWithinTheirBuffers) {
  Feed(Frame(false), 0);
  // Claims more bytes than the picture holds: only the picture's size is copied
  // (the sanitizer build would catch an overrun of pictureBuffer).
  std::vector<uint8_t> big(kW * kH * 2, 200);
  pipeline.OnVideoStream({big.data(), static_cast<uint32_t>(big.size()), 40});
  ASSERT_EQ(state.pictureBuffer.size(), static_cast<size_t>(kW * kH * 3 / 2));
  EXPECT_EQ(state.pictureBuffer.back(), 200);

  // A short I420 frame replaces only the bytes it has.
  std::vector<uint8_t> part(100, 7);
  pipeline.OnVideoStream({part.data(), static_cast<uint32_t>(part.size()), 80});
  EXPECT_EQ(state.pictureBuffer[99], 7);
  EXPECT_EQ(state.pictureBuffer[100], 200);

  // A short RGB frame is not converted at all: the picture stays as it was.
  state.frameFormat = FormatRgb24;
  std::vector<uint8_t> shortRgb(kW * 3 * 2, 0);
  auto before = state.pictureBuffer;
  pipeline.OnVideoStream({shortRgb.data(), static_cast<uint32_t>(shortRgb.size()), 120});
  EXPECT_EQ(state.pictureBuffer, before);

  // Other formats leave the picture too.
  state.frameFormat = FormatUyvy;
  std::vector<uint8_t> uyvy(kW * kH * 2, 50);
  pipeline.OnVideoStream({uyvy.data(), static_cast<uint32_t>(uyvy.size()), 160});
  EXPECT_EQ(state.pictureBuffer, before);
}

TEST_F(PipelineTest, RgbFramesSeedFromTheirLumaSoTheRoomIsStill) {
  state.frameFormat = FormatRgb24;
  std::vector<uint8_t> rgb(kW * kH * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 7) % 251);
  pipeline.OnVideoStream({rgb.data(), static_cast<uint32_t>(rgb.size()), 0});
  pipeline.OnVideoStream({rgb.data(), static_cast<uint32_t>(rgb.size()), 40});
  EXPECT_EQ(controller.indicator, std::vector<bool>{true}) << "an unchanged RGB room is no motion on the second frame";
}

TEST_F(PipelineTest, SoundGoesToTheSessionOnlyWhenRecordingWithSound) {
  std::vector<uint8_t> pcm(4410 * 4);
  SoundBuffer buffer{pcm.data(), static_cast<uint32_t>(pcm.size())};
  struct Case {
    int kind, soundOn;
    bool recording;
    bool delivered;
  } cases[] = {{2, 1, true, true}, {1, 1, true, false}, {2, 0, true, false}, {2, 1, false, false}};
  for (const Case& c : cases) {
    session.soundBytes = 0;
    state.recordingStreamKind = c.kind;
    state.soundOn = c.soundOn;
    state.recording = c.recording;
    EXPECT_EQ(pipeline.OnWaveStream(buffer), 1);
    EXPECT_EQ(session.soundBytes, c.delivered ? pcm.size() : 0u) << c.kind << c.soundOn << c.recording;
  }
}

TEST_F(PipelineTest, SnapshotRequestSavesTheRawFrameAsJpegOnce) {
  test::TempDir dir;
  snapshots.path = dir / "Dec12_141500.jpg";
  Feed(Frame(false), 0);
  state.armed = true;
  state.recording = true;
  state.snapshotRequest = 1;
  Feed(Frame(true), 100);
  EXPECT_EQ(state.snapshotRequest, 0);
  ASSERT_EQ(snapshots.saved.size(), 1u);
  EXPECT_TRUE(snapshots.saved[0].second);
  auto bytes = test::ReadBytes(snapshots.path);
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  if (test::HaveProgram("identify")) {
    auto r = test::RunCommand("identify -format '%w %h' " + test::ShellQuote(snapshots.path));
    EXPECT_EQ(r.out, "64 48");
  }
  Feed(Frame(true), 200);
  EXPECT_EQ(snapshots.saved.size(), 1u);
}

TEST(TakeSnapshotTest, RefusesShortFramesAndFormatsWithoutAConversion) {
  struct Writer : SnapshotWriter {
    std::string MakeSnapshotPath() override { return "/nonexistent/x.jpg"; }
    void SnapshotSaved(const std::string&, bool, const std::string&) override { ++calls; }
    int calls = 0;
  } writer;
  std::vector<uint8_t> frame(32 * 16 * 3);
  EXPECT_FALSE(TakeSnapshot(frame.data(), 32 * 16 * 3 / 2 - 1, 32, 16, FormatI420, writer));
  EXPECT_FALSE(TakeSnapshot(frame.data(), frame.size() - 1, 32, 16, FormatRgb24, writer));
  EXPECT_FALSE(TakeSnapshot(frame.data(), frame.size(), 32, 16, FormatUyvy, writer));
  EXPECT_EQ(writer.calls, 0);
  // A directory that does not exist: the save fails and says so.
  EXPECT_FALSE(TakeSnapshot(frame.data(), frame.size(), 32, 16, FormatRgb24, writer));
  EXPECT_EQ(writer.calls, 1);
}

// A 160 × 120 pipeline with "TimeStamp" on, its clock at `now`, and a still,
// textured room to feed it.
class PipelineTimeStampTest : public ::testing::Test {
 protected:
  static constexpr int kW = 160, kH = 120;
  static constexpr size_t pictureBytes = kW * kH * 3 / 2;
  PipelineTimeStampTest() : pipeline(state), room(pictureBytes, 128) {
    state.frameWidth = kW;
    state.frameHeight = kH;
    state.frameFormat = FormatI420;
    state.timeStamp = 1;
    controller.state = &state;
    session.size = pictureBytes;
    snapshots.path = dir / "stamped.jpg";
    pipeline.SetHooks(&controller);
    pipeline.SetRecordingSink(&session);
    pipeline.SetSnapshotWriter(&snapshots);
    pipeline.SetWallClock([this] { return now; });
    for (int i = 0; i < kW * kH; ++i) room[i] = static_cast<uint8_t>(40 + (i * 37 + i / kW * 11) % 160);
  }
  SurveillanceState state;
  FramePipeline pipeline;
  FakeController controller;
  FakeSession session;
  FakeSnapshots snapshots;
  test::TempDir dir;
  const std::time_t start = 1797138729;  // 2026-12-13 05:12:09 in UTC
  std::time_t now = start;
  std::vector<uint8_t> room;
};

// "TimeStamp" on: the pictures handed to the session and the snapshot carry
// the injected clock's time, while the detector keeps seeing the scene alone.
TEST_F(PipelineTimeStampTest, RecordedPicturesAndSnapshotsCarryTheClocksTimeButTheDetectorNeverSeesIt) {
  auto feed = [&](uint32_t ms) { pipeline.OnVideoStream({room.data(), static_cast<uint32_t>(room.size()), ms}); };
  feed(0);
  state.armed = true;
  state.recording = true;
  state.recordSeconds = 4;  // the last second: the detector runs on every frame
  state.snapshotRequest = 1;
  for (int n = 1; n <= 36; ++n) {
    now = start + n / 12;  // the time moves on while the scene stands still
    feed(FrameTime(n, 12));
  }
  EXPECT_EQ(state.recordLimitSeconds, 5) << "the changing digits were taken for motion";
  ASSERT_EQ(session.pictures.size(), 72u);  // 3 s at 24 pictures a second
  EXPECT_EQ(test::ReadTimeStamp(session.pictures.front().data(), kW, kH, kW, 19), "2026-12-13 05:12:09");
  EXPECT_EQ(test::ReadTimeStamp(session.pictures.back().data(), kW, kH, kW, 19), "2026-12-13 05:12:12");
  EXPECT_TRUE(std::equal(room.begin() + kW * 100, room.begin() + kW * 110, state.pictureBuffer.begin() + kW * 100))
      << "the stamp is drawn into the current picture itself";

  // The recording ends; the next armed frame compares the room with the room.
  state.recording = false;
  feed(FrameTime(37, 12));
  EXPECT_EQ(controller.starts, 0) << "a reference taken with the stamp sees motion where the stamp was";

  ASSERT_EQ(snapshots.saved.size(), 1u);
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg to read the snapshot";
  EXPECT_EQ(test::ReadFirstPictureTimeStamp(snapshots.path), "2026-12-13 05:12:09");
}

// The pictures kept from before the motion carry the time they were taken,
// not the time the recording began, and the stamp sits in them only once.
TEST_F(PipelineTimeStampTest, KeptPicturesCarryTheTimeTheyWereTaken) {
  state.preRecordSeconds = 2;
  std::vector<uint8_t> person = room;
  for (int y = 10; y < 70; ++y)
    for (int x = 40; x < 100; ++x) person[y * kW + x] = (x + y) % 2 ? 250 : 5;
  auto feed = [&](const std::vector<uint8_t>& f, uint32_t ms) {
    pipeline.OnVideoStream({f.data(), static_cast<uint32_t>(f.size()), ms});
  };
  feed(room, 0);
  state.armed = true;
  for (int n = 1; n <= 36; ++n) {  // 3 s of the still room at 12 frames a second
    now = start + n / 12;
    feed(room, FrameTime(n, 12));
  }
  now = start + 3;
  feed(person, 3000);
  ASSERT_EQ(controller.starts, 1);
  for (int n = 1; n <= 12; ++n) feed(person, FrameTime(n, 12, 3000));
  pipeline.FinishPreRecord();

  ASSERT_GT(session.pictures.size(), 48u);  // 2 s kept and 1 s live at 24 pictures a second
  const std::string first = test::ReadTimeStamp(session.pictures.front().data(), kW, kH, kW, 19);
  EXPECT_TRUE(first == "2026-12-13 05:12:10" || first == "2026-12-13 05:12:11") << first;
  EXPECT_EQ(test::ReadTimeStamp(session.pictures.back().data(), kW, kH, kW, 19), "2026-12-13 05:12:12");
}

TEST(TakeSnapshotTest, TheTimeStampGoesIntoEveryFormatsPictureAndOnlyWhenGiven) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  struct Writer : SnapshotWriter {
    std::string MakeSnapshotPath() override { return path; }
    void SnapshotSaved(const std::string&, bool, const std::string&) override {}
    std::string path;
  } writer;
  test::TempDir dir;
  const int w = 176, h = 144;
  for (FrameFormat format : {FormatI420, FormatRgb24}) {
    std::vector<uint8_t> frame(FrameBytes(w, h, format), 128);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>((i * 13) % 200 + 30);
    for (const char* text : {"1999-08-31 23:47:56", ""}) {
      writer.path = dir / ("f" + std::to_string(format) + (*text ? "s" : "") + ".jpg");
      ASSERT_TRUE(TakeSnapshot(frame.data(), frame.size(), w, h, format, writer, text));
      const std::string read = test::ReadFirstPictureTimeStamp(writer.path);
      if (*text)
        EXPECT_EQ(read, text) << format;
      else
        EXPECT_EQ(read.find_first_of("0123456789"), std::string::npos) << format << ": " << read;
    }
  }
}

}  // namespace
}  // namespace vigilorix::capture
