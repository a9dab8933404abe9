// The engine as both programs build it: the real test-scene camera and
// recording session, ffmpeg as the judge of what was written.
#include "control/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "platform/capture_test_scene.h"
#include "capture/time_stamp.h"
#include "support/engine_fixture.h"
#include "support/time_stamp_reader.h"

namespace vigilorix::control {
namespace {

using vigilorix::test::EngineFixture;

constexpr uint8_t kEndCode[] = {0, 0, 1, 0xB9};

// Short vectors yield false before `bytes.end() - 4` is formed, because the size check
// short-circuits the comparison.
bool EndsWithEndCode(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 4 && std::equal(std::begin(kEndCode), std::end(kEndCode), bytes.end() - 4);
}

TEST(EngineTest, ACrossingWhileArmedIsRecordedCataloguedSnapshottedAndMailed) {
  if (!vigilorix::test::HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  // One person crosses 2 s after streaming starts, for 2 s; detection arms after 1 s.
  EngineFixture f({.first = 2, .period = 1000, .walk = 2});
  f.engine().WithSettings([](app::AppSettings& s) {
    s.audio = 1;
    s.autoSend = 1;
    s.mailType = 1;  // the snapshot taken during the recording
  });
  ASSERT_TRUE(f.Start());
  f.engine().controller().ArmSurveillance();
  // Runs for 12 s: the person is seen from about 2 s to 4 s, so the recording opens and closes
  // well inside the run.
  f.Run(12000);
  f.Shutdown();  // waits for the mail worker

  EXPECT_EQ(f.view.Count(ControllerEvent::kArmed), 1);
  std::vector<std::string> started = f.view.Details(ControllerEvent::kRecordingStarted);
  ASSERT_EQ(started.size(), 1u) << "the room was still before and after the crossing";
  // The same path opens and closes the recording, so one file holds the whole crossing.
  EXPECT_EQ(f.view.Details(ControllerEvent::kRecordingStopped), started);
  const std::string& recording = started[0];
  // `rfind(prefix, 0) == 0` is a starts-with check: the file lies under the capture directory.
  EXPECT_EQ(recording.rfind(f.captureDirectory(), 0), 0u) << recording;
  EXPECT_EQ(vigilorix::test::DecodeErrors(recording), "");
  EXPECT_EQ(vigilorix::test::StreamCodecs(recording), "mpeg1video\nmp2\n");
  // Five seconds from the first sight of the person, extended while the person is still seen.
  double seconds = vigilorix::test::DurationSeconds(recording);
  EXPECT_GT(seconds, 4.5);
  // With the person seen for about 2 s, the file is at least the 5 s minimum (4.5 allows for
  // coding) and well under 11 s.
  EXPECT_LT(seconds, 11.0);

  std::vector<std::string> snapshots = f.view.Details(ControllerEvent::kSnapshot);
  ASSERT_EQ(snapshots.size(), 1u);
  std::vector<uint8_t> jpeg = vigilorix::test::ReadBytes(snapshots[0]);
  ASSERT_GT(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  // A JPEG file begins with the FF D8 start-of-image marker.
  EXPECT_EQ(jpeg[1], 0xD8);

  std::vector<std::string> catalogue = f.engine().catalogue().ListCatalogueEntries();
  // The catalogue lists the recording before the snapshot.
  EXPECT_EQ(catalogue, (std::vector<std::string>{recording, snapshots[0]}));

  std::vector<mail::MailMessage> mails = f.transport->Messages();
  ASSERT_EQ(mails.size(), 1u);
  ASSERT_EQ(mails[0].files.size(), 1u);
  // The one attachment is the snapshot itself, not the recording.
  EXPECT_EQ(mails[0].files[0].pathName, snapshots[0]);
  EXPECT_EQ(f.view.Count(ControllerEvent::kMailSent), 1);
}

// "TimeStamp" 1: the recording's first picture and the snapshot show the
// engine's clock in local time, read back from the files by their glyphs.
TEST(EngineTest, RecordingsAndSnapshotsShowTheClocksLocalTime) {
  if (!vigilorix::test::HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  EngineFixture f({.first = 2, .period = 1000, .walk = 2});
  // A second before a new year: every field of the time the person is seen differs from the start's.
  const std::time_t wall = vigilorix::test::LocalTime(2026, 12, 31, 23, 59, 59);
  f.timers.SetWallClock(wall);
  f.engine().WithSettings([](app::AppSettings& s) {
    s.timeStamp = 1;
    s.autoSend = 1;
    s.mailType = 1;  // a snapshot during the recording
  });
  ASSERT_TRUE(f.Start());
  f.engine().controller().ArmSurveillance();
  f.Run(9000);
  f.Shutdown();

  std::vector<std::string> recordings = f.view.Details(ControllerEvent::kRecordingStopped);
  std::vector<std::string> snapshots = f.view.Details(ControllerEvent::kSnapshot);
  ASSERT_EQ(recordings.size(), 1u);
  ASSERT_EQ(snapshots.size(), 1u);
  for (const std::string& file : {recordings[0], snapshots[0]}) {
    const std::string text = vigilorix::test::ReadFirstPictureTimeStamp(file);
    // The person is first seen 2 s after the start, once detection armed after 1 s.
    bool matches = false;
    // The person is first seen about 2 s after the start. Allowing wall + 1 to wall + 5 covers
    // start-up slack: a stamp of 00:00:01 matches t = wall + 2.
    for (std::time_t t = wall + 1; t <= wall + 5; ++t) matches = matches || text == capture::FormatTimeStamp(t);
    EXPECT_TRUE(matches) << file << " shows \"" << text << "\"";
    // Every accepted second falls after midnight, so the prefix proves the year, month, day and
    // hour all rolled over.
    EXPECT_EQ(text.rfind("2027-01-01 00:00:0", 0), 0u) << file << " shows \"" << text << "\"";
  }
}

TEST(EngineTest, ShutdownDuringARecordingFinishesTheFileAndSavesAllButTheRunsOverrides) {
  if (!vigilorix::test::HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  EngineFixture f;
  f.engine().WithSettings([](app::AppSettings& s) {
    // With motion off, recording runs from arming until disarmed, so Shutdown catches it mid-file.
    s.motion = 0;  // records from the first frame until disarmed
    s.audio = 1;
    s.cutSize = 7;
  });
  ASSERT_TRUE(f.Start({.driver = 0, .width = 208, .height = 160}));
  f.engine().controller().ArmSurveillance();
  f.Run(3000);
  ASSERT_EQ(f.view.Count(ControllerEvent::kRecordingStarted), 1);
  ASSERT_EQ(f.view.Count(ControllerEvent::kRecordingStopped), 0);
  // Shutdown disarms, which stops the open recording and writes its end code.
  f.Shutdown();

  EXPECT_EQ(f.view.Count(ControllerEvent::kDisarmed), 1);
  std::vector<std::string> stopped = f.view.Details(ControllerEvent::kRecordingStopped);
  ASSERT_EQ(stopped.size(), 1u);
  std::vector<uint8_t> bytes = vigilorix::test::ReadBytes(stopped[0]);
  EXPECT_TRUE(EndsWithEndCode(bytes)) << bytes.size() << " bytes";
  EXPECT_EQ(vigilorix::test::DecodeErrors(stopped[0]), "");
  double seconds = vigilorix::test::DurationSeconds(stopped[0]);
  EXPECT_GT(seconds, 2.0);
  // About 3 s ran, so the duration lies between 2 s and 4 s.
  EXPECT_LT(seconds, 4.0);
  // The run's size was in force.
  EXPECT_EQ(vigilorix::test::RunCommand("ffprobe -v error -select_streams v -show_entries stream=width,height "
                                        "-of csv=p=0 " +
                                        vigilorix::test::ShellQuote(stopped[0]))
                .out,
            "208,160\n");

  app::AppSettings saved;
  // Reads back what Shutdown stored in the registry.
  app::LoadSettings(f.registry, saved, "/elsewhere");
  EXPECT_EQ(saved.cutSize, 7u);
  EXPECT_EQ(saved.motion, 0u);
  // The saved size stays at 176×144: the run's 208×160 override was not stored.
  EXPECT_EQ(saved.width, 176u);
  EXPECT_EQ(saved.height, 144u);
  EXPECT_EQ(saved.appPath, f.dir.path().string() + "/");
}

TEST(EngineTest, PreviewDeliversTheScenesFramesUntilRemoved) {
  // With the person entering at 0 s and passing every second, each preview frame differs from the
  // empty room.
  const platform::TestSceneTimeline timeline{.first = 0, .period = 1, .walk = 1};  // always someone in the room
  EngineFixture f(timeline);
  struct Copy {
    std::vector<uint8_t> bytes;
    PreviewFrame frame;
  };
  std::mutex mutex;
  std::vector<Copy> copies;
  f.engine().SetPreviewCallback([&](const PreviewFrame& frame) {
    std::lock_guard lock(mutex);
    // The pixels are copied within the call, since the test compares them after the callback has
    // returned.
    copies.push_back({std::vector<uint8_t>(frame.data, frame.data + frame.bytes), frame});
  });
  ASSERT_TRUE(f.Start());
  f.Run(600);
  // An empty callback removes the preview. Frames counted after this point must not grow.
  f.engine().SetPreviewCallback({});
  size_t seen;
  {
    std::lock_guard lock(mutex);
    seen = copies.size();
  }
  ASSERT_GE(seen, 2u);
  f.Run(300);
  std::lock_guard lock(mutex);
  EXPECT_EQ(copies.size(), seen) << "frames after the callback was removed";

  platform::TestSceneRenderer scene(176, 144, timeline);
  // 176×144 I420 is 25344 luma bytes plus two 6336-byte chroma planes, 38016 in all.
  std::vector<uint8_t> expected(176 * 144 * 3 / 2);
  for (const Copy& c : copies) {
    EXPECT_EQ(c.frame.width, 176);
    EXPECT_EQ(c.frame.height, 144);
    EXPECT_TRUE(c.frame.format == capture::FormatIyuv || c.frame.format == capture::FormatI420) << c.frame.format;
    // The scene is re-rendered at each frame's own time stamp. Equal bytes mean the preview passes
    // the camera's frames through unchanged.
    scene.RenderI420(c.frame.timeStamp, expected.data());
    EXPECT_EQ(c.bytes, expected) << "frame at " << c.frame.timeStamp << " ms";
  }
}

TEST(EngineTest, AMissingDriverIsReportedAndLeavesRecWithoutEffect) {
  EngineFixture f;
  // Driver 7 does not exist, so Start fails and reports one capture-init message.
  EXPECT_FALSE(f.Start({.driver = 7}));
  EXPECT_EQ(f.view.Messages(), std::vector<std::string>{kCaptureInitFailed});
  EXPECT_NE(f.engine().captureError().find("7"), std::string::npos) << f.engine().captureError();
  EXPECT_FALSE(f.engine().IsStreaming());
  // Without streaming, arming has no effect: no armed event follows.
  f.engine().controller().ArmSurveillance();
  f.Run(2000);
  EXPECT_EQ(f.view.Count(ControllerEvent::kArmed), 0);
}

TEST(EngineTest, SettingsAreTouchedOnlyUnderTheStateLock) {
  EngineFixture f;
  std::recursive_mutex& stateLock =
      f.engine().WithState([](capture::SurveillanceState& s) -> std::recursive_mutex& { return s.stateLock; });
  auto lockableElsewhere = [&] {
    // The lock is tried from another thread because a recursive mutex always lets its owner lock
    // it again.
    return std::async(std::launch::async,
                      [&] {
                        bool got = stateLock.try_lock();
                        if (got) stateLock.unlock();
                        return got;
                      })
        .get();
  };
  // Inside WithSettings another thread cannot take the state lock, so settings are reached only
  // while it is held.
  EXPECT_FALSE(f.engine().WithSettings([&](app::AppSettings&) { return lockableElsewhere(); }));
  // Once WithSettings returns, the lock is free again.
  EXPECT_TRUE(lockableElsewhere());
  f.engine().WithSettings([](app::AppSettings& s) { s.sencetive = 5; });
  // The change made through WithSettings is what Settings returns afterwards.
  EXPECT_EQ(f.engine().Settings().sencetive, 5u);
}

}  // namespace
}  // namespace vigilorix::control
