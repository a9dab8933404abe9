/*
 * Drives SurveillanceController end to end against fakes. ManualTimers is both the timer service
 * and the clock, and each Run advances it while a feeder pushes synthetic I420 frames, and
 * optionally PCM, through a FramePipeline whose hooks and snapshot writer are the controller
 * itself. Motion is made by alternating checkerboard frames with flat grey ones, so the pipeline
 * and controller decide from real pixels when FileRecorder starts and stops, and CountingSink
 * counts the pictures written. WireRealSession rebuilds the controller on the shared
 * RecordingSession for tests that inspect real files. Each test calls InitCapture before arming
 * and then reads back the fixture's state, settings and view.
 */
#include "control/surveillance_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "capture/frame_pipeline.h"
#include "control/session_adapters.h"
#include "support/controller_fakes.h"
#include "mail/mail_notice.h"
#include "platform/registry_sqlite.h"
#include "support/test_support.h"

namespace vigilorix::control {
namespace {

using namespace vigilorix::control::test;

// 176x144 is the size the capture delivers in these tests; a later test asks for another size and
// expects this one to be kept.
constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr uint64_t kFrameMs = 40;  // a 25 frames/s camera

class CountingSink : public capture::RecordingSink {
 public:
  // The comma expression counts the picture and still returns 1, as PutSound does.
  int PutPicture(const uint8_t*) override { return ++pictures, 1; }
  int PutSound(const uint8_t*, uint32_t) override { return 1; }
  int pictures = 0;
};

class CountingTransport : public mail::MailTransport {
 public:
  // Locked because the controller's mail worker may call this off the test thread, while the test
  // reads the counters after Shutdown. Each message adds its file count, so one mail carrying one
  // file gives attachments 1.
  mail::MailResult SendMail(const mail::MailMessage& message, uint32_t) override {
    std::lock_guard lock(mutex);
    ++sends;
    attachments += message.files.size();
    return mail::MailResult::kSuccess;
  }
  std::mutex mutex;
  int sends = 0;
  size_t attachments = 0;
};

// A recorder that leaves a small file behind, as a real recording would.
class FileRecorder : public FakeRecorder {
 public:
  // Only a successful start leaves a file, and its 4000-byte body means later steps find a
  // non-empty file at the recording's path.
  bool Start(const recording::RecordingParameters& p) override {
    if (!FakeRecorder::Start(p)) return false;
    vigilorix::test::WriteText(p.fileName, std::string(4000, 'm'));
    return true;
  }
};

class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest() {
    // UTC makes local-time schedule calculations agree with the UTC wall clock set below, whatever
    // zone the machine is in.
    setenv("TZ", "UTC", 1);
    tzset();
    // Both paths end in "/"; the timetable test expects the directory in exactly this form after a
    // session applies its entry.
    settings.appPath = settings.directory = dir.path().string() + "/";
    settings.width = kWidth;
    settings.height = kHeight;
    settings.alarm = 0;
    state.frameWidth = kWidth;
    state.frameHeight = kHeight;
    state.frameFormat = capture::FormatI420;
    // Copies the settings into the capture state; tests that change settings afterwards must call
    // it again, as two of them do.
    capture::ApplyCaptureSettings(state, settings);
    timers.SetWallClock(1797084000);  // 2026-12-12 13:20:00 UTC
    ControllerDeps& deps = deps_;
    deps.settings = &settings;
    deps.state = &state;
    deps.catalogue = &catalogue;
    deps.timers = &timers;
    // One object serves as both timers and clock, so advancing time fires timers and moves Now()
    // together.
    deps.clock = &timers;
    deps.disk = &disk;
    deps.view = &view;
    deps.recorder = &recorder;
    deps.capture = &captureControl;
    // Each mail load hands out the fixture's current transport; after a test resets it, the load
    // carries no transport.
    deps.loadMailTransport = [this](const app::AppSettings&) {
      mail::MailTransportLoad load;
      load.transport = transport;
      return load;
    };
    controller = std::make_unique<SurveillanceController>(deps);
    // The controller is both the pipeline's hooks and its snapshot writer, so every fed frame
    // reaches it. Rebuilding the controller means redoing these three calls, as WireRealSession
    // does.
    pipeline.SetHooks(controller.get());
    pipeline.SetRecordingSink(&sink);
    pipeline.SetSnapshotWriter(controller.get());
  }

  // The controller on the real recording session, as the programs wire it.
  void WireRealSession() {
    // Works on a copy, so deps_ keeps pointing at the fake recorder.
    ControllerDeps deps = deps_;
    deps.recorder = &sessionRecorder;
    controller = std::make_unique<SurveillanceController>(deps);
    pipeline.SetHooks(controller.get());
    pipeline.SetRecordingSink(&sessionRecorder);
    pipeline.SetSnapshotWriter(controller.get());
  }

  // Feeds camera frames up to time t; frames show motion while moving(t).
  template <typename Moving>
  auto Frames(Moving moving) {
    // nextFrameMs_ lives in the fixture, so successive Runs continue one frame clock. Frames go
    // out every 40 ms, up to and including t.
    return [this, moving](uint64_t t) {
      while (nextFrameMs_ <= t) {
        // Only odd-numbered frames get the checkerboard, so neighbouring frames differ while
        // moving. For example, frame 1 at 40 ms is checked and frame 2 at 80 ms is flat grey.
        bool odd = (nextFrameMs_ / kFrameMs) % 2 == 1;
        Fill(moving(nextFrameMs_) && odd);
        // The millisecond timestamp is narrowed to 32 bits.
        capture::VideoFrame f{frame_.data(), static_cast<uint32_t>(frame_.size()), static_cast<uint32_t>(nextFrameMs_)};
        pipeline.OnVideoStream(f);
        if (withSound) {
          // One frame's worth of a quiet stereo tone.
          std::vector<int16_t> pcm(44100 * kFrameMs / 1000 * 2);
          // i / 2 gives both channels of a pair the same value: a ramp 0, 40, ... 3960 that
          // repeats every 100 pairs.
          for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i / 2) % 100 * 40);
          pipeline.OnWaveStream({reinterpret_cast<const uint8_t*>(pcm.data()), static_cast<uint32_t>(pcm.size() * 2)});
        }
        nextFrameMs_ += kFrameMs;
      }
    };
  }
  // A bool becomes a constant predicate; the template overload takes any callable of the frame
  // time in ms.
  void Run(uint64_t ms, bool moving) {
    timers.Advance(ms, *controller, Frames([moving](uint64_t) { return moving; }));
  }
  template <typename Moving>
  void Run(uint64_t ms, Moving moving) {
    timers.Advance(ms, *controller, Frames(moving));
  }

  void Fill(bool checkerboard) {
    // An I420 buffer is the Y plane (width*height) plus two quarter-size chroma planes, 38016
    // bytes here. Every byte at 128 gives a flat mid-grey picture.
    frame_.assign(kWidth * kHeight * 3 / 2, 128);
    // Only the Y plane is painted, in 2x2 blocks of 235 and 16.
    if (checkerboard)
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) frame_[y * kWidth + x] = ((x / 2 + y / 2) % 2) ? 235 : 16;
  }

  vigilorix::test::TempDir dir;
  // Members are built in declaration order: dir exists before the registry file inside it, the
  // registry before catalogue, and state before pipeline.
  platform::SqliteRegistry registry{dir / "r.sqlite3"};
  Catalogue catalogue{registry};
  app::AppSettings settings;
  capture::SurveillanceState state;
  ManualTimers timers;
  FixedDisk disk;
  RecordingView view;
  FileRecorder recorder;
  FakeCapture captureControl;
  CountingSink sink;
  std::shared_ptr<CountingTransport> transport = std::make_shared<CountingTransport>();
  capture::FramePipeline pipeline{state};
  std::unique_ptr<SurveillanceController> controller;
  // Bound to the process-wide RecordingSession, so real-session tests share its counters.
  SessionRecorder sessionRecorder{recording::RecordingSession::Instance()};
  bool withSound = false;

 private:
  ControllerDeps deps_;
  std::vector<uint8_t> frame_;
  uint64_t nextFrameMs_ = 0;
};

// The arm timer fires at 1000 ms, not at 999. Stop becomes enabled 3000 ms after arming. The
// timetable poll stops while armed and restarts on disarm.
TEST_F(ControllerTest, RecArmsAfterTheDelayAndEnablesStopThreeSecondsLater) {
  ASSERT_TRUE(controller->InitCapture(0));
  EXPECT_TRUE(state.captureReady);
  EXPECT_TRUE(timers.IsRunning(kTimetableTimer));
  controller->ArmSurveillance();
  EXPECT_EQ(view.lamp, kLampArmed);
  EXPECT_FALSE(view.Enabled(Button::kRec));
  EXPECT_FALSE(view.Enabled(Button::kStop));
  EXPECT_FALSE(timers.IsRunning(kTimetableTimer));
  Run(999, false);
  EXPECT_FALSE(state.armed);
  Run(1, false);
  EXPECT_TRUE(state.armed);
  Run(2999, false);
  EXPECT_FALSE(view.Enabled(Button::kStop));
  Run(1, false);
  EXPECT_TRUE(view.Enabled(Button::kStop));
  EXPECT_EQ(recorder.starts, 0);  // a still room records nothing

  controller->DisarmSurveillance();
  EXPECT_EQ(view.lamp, kLampIdle);
  EXPECT_TRUE(view.Enabled(Button::kRec));
  EXPECT_TRUE(timers.IsRunning(kTimetableTimer));
}

// Started by hand, the recording flips the lamp each second and counts up to its five-second
// limit. The stop comes with the tick after recordSeconds reaches 5, six seconds in; it catalogues
// one entry and refreshes the file list once.
TEST_F(ControllerTest, ARecordingWithoutFurtherMotionEndsAfterFiveSeconds) {
  ASSERT_TRUE(controller->InitCapture(0));
  controller->ArmSurveillance();
  Run(2000, false);
  ASSERT_TRUE(controller->StartRecording());
  EXPECT_FALSE(controller->StartRecording());  // one at a time
  EXPECT_EQ(recorder.last.width, kWidth);
  EXPECT_EQ(recorder.last.bitRate, 1150000);
  EXPECT_EQ(recorder.last.streamKind, recording::kStreamKindVideo);
  timers.Advance(1000, *controller);
  EXPECT_EQ(view.lamp, kLampRecording);
  timers.Advance(1000, *controller);
  EXPECT_EQ(view.lamp, kLampArmed);
  timers.Advance(3000, *controller);
  EXPECT_TRUE(state.recording);
  EXPECT_EQ(state.recordSeconds, 5);
  timers.Advance(1000, *controller);
  EXPECT_FALSE(state.recording);
  EXPECT_EQ(recorder.stops, 1);
  EXPECT_TRUE(state.armed);
  EXPECT_EQ(view.lamp, kLampArmed);
  EXPECT_EQ(view.fileListRefreshes, 1);
  EXPECT_EQ(catalogue.ListCatalogueEntries().size(), 1u);
}

TEST_F(ControllerTest, OneMovementMakesOneShortRecording) {
  ASSERT_TRUE(controller->InitCapture(0));
  controller->ArmSurveillance();
  Run(2000, false);
  Run(300, true);
  ASSERT_EQ(recorder.starts, 1);
  EXPECT_TRUE(state.recording);
  Run(16000, false);
  EXPECT_EQ(recorder.starts, 1);
  EXPECT_EQ(recorder.stops, 1);
  EXPECT_FALSE(state.recording);
  // Five seconds, extended at most once: the first look in the last second
  // compares with the picture that started the recording.
  EXPECT_GE(sink.pictures, 5 * 24);
  EXPECT_LE(sink.pictures, 11 * 24 + 5);
}

// The limit grows only in whole five-second steps, and 12 s of motion pushes it to at least 15.
TEST_F(ControllerTest, ContinuousMovementExtendsInFiveSecondSteps) {
  ASSERT_TRUE(controller->InitCapture(0));
  controller->ArmSurveillance();
  Run(2000, false);
  Run(12000, true);
  EXPECT_EQ(recorder.starts, 1);
  EXPECT_TRUE(state.recording);
  EXPECT_EQ(state.recordLimitSeconds % 5, 0);
  EXPECT_GE(state.recordLimitSeconds, 15);
  Run(12000, false);
  EXPECT_EQ(recorder.stops, 1);
  EXPECT_EQ(recorder.starts, 1);
}

// With motion detection off, the first frame after arming starts a recording limited to
// kDefaultSessionSeconds.
TEST_F(ControllerTest, MotionOffRecordsFromTheFirstFrameUntilStop) {
  settings.motion = 0;
  capture::ApplyCaptureSettings(state, settings);
  ASSERT_TRUE(controller->InitCapture(0));
  controller->ArmSurveillance();
  EXPECT_TRUE(state.armed);
  Run(100, false);
  EXPECT_EQ(recorder.starts, 1);
  EXPECT_EQ(state.recordLimitSeconds, kDefaultSessionSeconds);
  Run(30000, false);
  EXPECT_TRUE(state.recording);
  controller->DisarmSurveillance();
  EXPECT_TRUE(state.recording);  // ends at the next frame, not at once
  Run(kFrameMs, false);
  EXPECT_FALSE(state.recording);
  EXPECT_EQ(recorder.stops, 1);
}

// 6144 KiB is the 6 MiB the message names as needed. 6143 KiB shows as 5 because KiB are divided
// down to whole MiB, and a failed reading of -1 shows as 0. Running 1500 ms passes the 1000 ms arm
// delay, so each case's outcome is settled.
TEST_F(ControllerTest, FreeSpaceDecidesArming) {
  ASSERT_TRUE(controller->InitCapture(0));
  struct Case {
    int64_t kib;
    bool arms;
    const char* message;
  } cases[] = {{6144, true, nullptr}, {6143, false, "5"}, {-1, false, "0"}};
  const std::string where = " MiB free in " + settings.directory + " (6 needed)";
  for (const Case& c : cases) {
    disk.freeKiB = c.kib;
    view.messages.clear();
    controller->ArmSurveillance();
    Run(1500, false);
    EXPECT_EQ(state.armed, c.arms) << c.kib;
    if (c.message) {
      EXPECT_EQ(view.messages, std::vector<std::string>{"only " + std::string(c.message) + where}) << c.kib;
      std::vector<std::string> failures = view.Details(ControllerEvent::kRecordingFailed);
      ASSERT_FALSE(failures.empty()) << c.kib;
      EXPECT_EQ(failures.back(), "only " + std::string(c.message) + where);
    }
    controller->DisarmSurveillance();
  }
}

// The daily entry began at yesterday's 13:20 and lasts a full day, so it is due at 13:20:00. It
// runs a 60-second session that is armed by 3 s, is still armed at 62 s and is disarmed by 66 s.
TEST_F(ControllerTest, DayLongEntryRunsSixtySecondsAndADueEntryStartsAgain) {
  ASSERT_TRUE(controller->InitCapture(0));
  schedule::ScheduleEntry entry;
  entry.kind = schedule::kKindDaily;
  entry.start = 1797084000 - 86400;  // yesterday, 13:20
  entry.duration = 86400;
  entry.directory = dir.path().string();
  entry.motion = 1;
  controller->timetable().AddEntry(entry);
  Run(2000, false);  // the first poll finds it due
  EXPECT_EQ(controller->sessionSeconds(), 60);
  EXPECT_EQ(settings.directory, dir.path().string() + "/");
  Run(1000, false);
  EXPECT_TRUE(state.armed);
  Run(59000, false);
  EXPECT_TRUE(state.armed);
  Run(4000, false);
  EXPECT_FALSE(state.armed);
  EXPECT_EQ(view.Count(ControllerEvent::kDisarmed), 1);
  // 13:21 now: the minute has passed, nothing starts again.
  Run(10000, false);
  EXPECT_FALSE(state.armed);

  // A short entry whose minute is still running when its session ends starts again.
  controller->timetable().RemoveAll();
  entry.kind = schedule::kKindOnce;
  // Traced: 76 s have run since 13:20:00, so Now() % 60 is 16 and start becomes 13:22:00, the next
  // whole minute.
  entry.start = static_cast<int32_t>(timers.Now() - timers.Now() % 60 + 60);
  entry.duration = 5;
  controller->timetable().AddEntry(entry);
  // 60000 - 16000 + 3500 = 47500 ms, which ends 3.5 s into that minute.
  Run(60000 - (timers.Now() % 60) * 1000 + 3500, false);
  EXPECT_EQ(view.Count(ControllerEvent::kArmed), 2);
  Run(15000, false);
  EXPECT_GE(view.Count(ControllerEvent::kArmed), 3);
}

// With cycle 0, only the first recording's mail goes out; mail type 2 attaches one file.
TEST_F(ControllerTest, AutomaticMailGoesOutOnceWhenCycleIsZero) {
  settings.autoSend = 1;
  settings.mailType = 2;
  settings.cycle = 0;
  ASSERT_TRUE(controller->InitCapture(0));
  controller->ArmSurveillance();
  Run(2000, false);
  for (int i = 0; i < 2; ++i) {
    Run(300, true);
    Run(16000, false);
  }
  EXPECT_EQ(recorder.starts, 2);
  controller->Shutdown();  // waits for the mail worker
  EXPECT_EQ(transport->sends, 1);
  EXPECT_EQ(transport->attachments, 1u);
  EXPECT_EQ(view.Count(ControllerEvent::kMailSent), 1);
}

TEST_F(ControllerTest, NoMailSystemIsShownOnce) {
  settings.autoSend = 1;
  settings.mailType = 0;
  // The loader now returns a load whose transport is null.
  transport.reset();  // nothing configured, nothing installed
  ASSERT_TRUE(controller->InitCapture(0));
  controller->ArmSurveillance();
  Run(2000, false);
  ASSERT_TRUE(controller->StartRecording());
  Run(6000, false);
  EXPECT_FALSE(state.recording);
  EXPECT_EQ(view.messages, std::vector<std::string>{mail::MailErrorText(mail::MailError::kNoMailSystem)});
  EXPECT_EQ(view.Count(ControllerEvent::kMailFailed), 1);
}

// Three phases: a start that fails, a start that fails with a named queue error, and a recording
// whose writes fail; each must disarm.
TEST_F(ControllerTest, FailuresAreShownAndDisarm) {
  ASSERT_TRUE(controller->InitCapture(0));
  controller->ArmSurveillance();
  Run(2000, false);
  recorder.startSucceeds = false;
  Run(300, true);
  EXPECT_EQ(view.messages, std::vector<std::string>{kRecordingError});
  EXPECT_FALSE(state.armed);
  EXPECT_FALSE(state.recording);
  // Queues that could not be had are named first; the reason travels with the event.
  view.messages.clear();
  // With a start error set, its text is shown before the generic recording error and appended to
  // the failure event's detail.
  recorder.startError = recording::kBufferNew;
  controller->ArmSurveillance();
  Run(2000, false);
  Run(300, true);
  EXPECT_EQ(view.messages, (std::vector<std::string>{"buffer new", kRecordingError}));
  auto failed = std::find_if(view.events.rbegin(), view.events.rend(),
                             [](const auto& e) { return e.first == ControllerEvent::kRecordingFailed; });
  ASSERT_NE(failed, view.events.rend());
  EXPECT_NE(failed->second.find(": buffer new"), std::string::npos) << failed->second;

  // A recording whose writes fail ends at the next second and detection stops.
  recorder.startSucceeds = true;
  view.messages.clear();
  controller->ArmSurveillance();
  Run(2000, false);
  Run(300, true);
  ASSERT_TRUE(state.recording);
  // Once writes fail, the next second's tick ends the recording, disarms, and shows one message
  // that begins with kRecordingError.
  recorder.failWrites = true;
  Run(1000, false);
  EXPECT_FALSE(state.recording);
  EXPECT_FALSE(state.armed);
  EXPECT_EQ(recorder.stops, 1);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].rfind(kRecordingError, 0), 0u);
}

TEST_F(ControllerTest, ShutdownFinishesARunningRecording) {
  ASSERT_TRUE(controller->InitCapture(0));
  controller->ArmSurveillance();
  Run(2000, false);
  Run(300, true);
  ASSERT_TRUE(state.recording);
  // Shutdown stops the recorder exactly once, disarms and ends streaming.
  controller->Shutdown();
  EXPECT_FALSE(state.recording);
  EXPECT_FALSE(state.armed);
  EXPECT_EQ(recorder.stops, 1);
  EXPECT_FALSE(captureControl.streaming);
}

TEST_F(ControllerTest, ShutdownLeavesNoTimerRunning) {
  ASSERT_TRUE(controller->InitCapture(0));
  controller->ArmSurveillance();
  Run(2000, false);
  Run(300, true);
  ASSERT_TRUE(state.recording);
  controller->Shutdown();
  for (int id :
       {kRecordTimer, kClockTimer, kTimetableTimer, kSessionTimer, kArmTimer, kStopEnableTimer, kCaptureRestartTimer})
    EXPECT_FALSE(timers.IsRunning(id)) << id;
}

// A recording-second tick that was already on its way when the recording
// ended must not light the lamp of an idle camera.
TEST_F(ControllerTest, LateRecordingTickLeavesTheIdleLampAlone) {
  ASSERT_TRUE(controller->InitCapture(0));
  controller->ArmSurveillance();
  Run(2000, false);
  ASSERT_TRUE(controller->StartRecording());
  controller->DisarmSurveillance();
  Run(kFrameMs, false);
  ASSERT_FALSE(state.recording);
  EXPECT_EQ(view.lamp, kLampIdle);
  // Calling the handler directly stands for a tick queued before the stop; it must neither light
  // the lamp nor restart the timer.
  controller->OnTimer(kRecordTimer);
  EXPECT_EQ(view.lamp, kLampIdle);
  EXPECT_FALSE(timers.IsRunning(kRecordTimer));
}

// "DelayTime" in seconds of any size: the arming delay never wraps round.
TEST_F(ControllerTest, LongArmingDelaysDoNotWrap) {
  ASSERT_TRUE(controller->InitCapture(0));
  // In milliseconds, 2147484 s is 2147484000, past INT32_MAX, and 4294968 s is past UINT32_MAX;
  // the third value is the largest 32-bit one.
  for (uint32_t delay : {2147484u, 4294968u, 0xFFFFFFFFu}) {
    settings.delayTime = delay;
    controller->ArmSurveillance();
    Run(10000, false);
    EXPECT_FALSE(state.armed) << delay;
    EXPECT_TRUE(timers.IsRunning(kArmTimer)) << delay;
    controller->DisarmSurveillance();
    // Both delay timers are stopped by hand so each case begins with none running.
    timers.Stop(kArmTimer);
    timers.Stop(kStopEnableTimer);
  }
}

TEST_F(ControllerTest, FailedCaptureSetUpIsReportedAndRecDoesNothing) {
  captureControl.setUpSucceeds = false;
  // The requested driver index is stored even though set-up fails, and the timetable poll never
  // starts.
  EXPECT_FALSE(controller->InitCapture(3));
  EXPECT_EQ(settings.driver, 3u);
  EXPECT_EQ(view.messages, std::vector<std::string>{kCaptureInitFailed});
  EXPECT_FALSE(timers.IsRunning(kTimetableTimer));
  controller->ArmSurveillance();
  EXPECT_EQ(view.lamp, -1);
}

// Asks ffprobe for fields of the first video stream as bare comma-separated values and returns its
// standard output.
std::string Probe(const std::string& path, const std::string& entries) {
  return vigilorix::test::RunCommand("ffprobe -v error -select_streams v:0 -show_entries " + entries + " -of csv=p=0 " +
                                     vigilorix::test::ShellQuote(path))
      .out;
}

// The settings ask for a size the capture could not give (it fell back to
// 176x144); a timetable session starts and a recording with sound follows.
// The session keeps the delivered size and the recording is coded at it.
TEST_F(ControllerTest, RecordsAtTheSizeTheCaptureDelivers) {
  WireRealSession();
  settings.width = 1936;
  settings.height = 1104;
  withSound = true;
  ASSERT_TRUE(controller->InitCapture(0));
  schedule::ScheduleEntry entry;
  entry.kind = schedule::kKindOnce;
  entry.start = static_cast<int32_t>(timers.Now());
  entry.duration = 120;
  entry.directory = dir.path().string();
  entry.motion = 1;
  entry.audio = 1;
  controller->timetable().AddEntry(entry);
  // A once entry that starts now is armed within 3 s, and the session keeps the delivered 176x144
  // rather than the size in the settings.
  Run(3000, false);
  ASSERT_TRUE(state.armed);
  EXPECT_EQ(state.frameWidth, kWidth);
  EXPECT_EQ(state.frameHeight, kHeight);
  Run(300, true);
  ASSERT_TRUE(state.recording);
  const std::string file = controller->currentRecording();
  Run(7000, false);
  controller->Shutdown();
  EXPECT_EQ(view.Count(ControllerEvent::kRecordingStopped), 1);
  EXPECT_EQ(view.Count(ControllerEvent::kRecordingFailed), 0);
  // A non-zero audio packet count shows the sound frames reached the real session's multiplexer.
  EXPECT_GT(recording::RecordingSession::Instance().counters().multiplex.audioPackets, 0u);
  if (!vigilorix::test::HaveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
  EXPECT_EQ(Probe(file, "stream=width,height"), "176,144\n");
}

// A full disk that shows only when Stop writes out the last staged bytes of
// a recording with sound is still reported, and detection stops.
TEST_F(ControllerTest, AWriteFailureWhileFinishingTheFileIsReported) {
  WireRealSession();
  settings.audio = 1;
  capture::ApplyCaptureSettings(state, settings);
  withSound = true;
  ASSERT_TRUE(controller->InitCapture(0));
  controller->ArmSurveillance();
  Run(2000, false);
  std::string file;
  {
    // One second of recording stays staged in memory until Stop.
    vigilorix::test::FileSizeLimit limit(100001);
    ASSERT_TRUE(limit.ok());
    ASSERT_TRUE(controller->StartRecording());
    file = controller->currentRecording();
    Run(1000, false);
    EXPECT_TRUE(state.recording);
    controller->Shutdown();
  }
  EXPECT_FALSE(state.recording);
  EXPECT_FALSE(state.armed);
  ASSERT_EQ(view.Count(ControllerEvent::kRecordingFailed), 1);
  for (const auto& [event, detail] : view.events) {
    if (event == ControllerEvent::kRecordingFailed) {
      EXPECT_NE(detail.find("too large"), std::string::npos) << detail;
    }
  }
  ASSERT_FALSE(view.messages.empty());
  EXPECT_EQ(view.messages.back().rfind(kRecordingError, 0), 0u) << view.messages.back();
  // The file is read back after the limit is lifted; its last four bytes must be the closing ones
  // checked, so the end was still written.
  std::vector<uint8_t> bytes = vigilorix::test::ReadBytes(file);
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<uint8_t>{0, 0, 1, 0xB9}));
}

}  // namespace
}  // namespace vigilorix::control
