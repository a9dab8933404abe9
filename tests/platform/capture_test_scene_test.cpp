#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "capture/capture_session.h"
#include "capture/frame_pipeline.h"
#include "capture/motion_detector.h"
#include "platform/capture_drivers.h"
#include "platform/capture_mixer.h"
#include "platform/capture_test_scene.h"

namespace vigilorix::platform {
namespace {

using capture::FramePipeline;
using capture::SurveillanceState;

// Records the motion indicator: the idle pipeline enables it when a frame
// shows no motion and disables it on motion.
struct IndicatorLog : capture::PipelineHooks {
  bool StartRecording() override { return false; }
  void StopRecording() override {}
  void DisarmSurveillance() override {}
  void SetMotionIndicator(bool enabled) override {
    std::lock_guard<std::mutex> lock(mutex);
    motion.push_back(!enabled);
  }
  std::mutex mutex;
  std::vector<bool> motion;
};

struct SceneRun {
  int motionWhileWalking = 0;
  int framesWhileWalking = 0;
  int motionWhileEmpty = 0;
  int framesWhileEmpty = 0;
};

// Feeds 24 frames a second from the scene for `seconds` through one pipeline
// per sensitivity 0..5.
std::vector<SceneRun> RunScene(int width, int height, capture::FrameFormat format, double seconds) {
  TestSceneRenderer scene(width, height);
  struct Watcher {
    SurveillanceState state;
    FramePipeline pipeline{state};
    IndicatorLog log;
  };
  std::vector<std::unique_ptr<Watcher>> watchers;
  for (int sensitivity = 0; sensitivity <= 5; ++sensitivity) {
    auto w = std::make_unique<Watcher>();
    w->state.frameWidth = width;
    w->state.frameHeight = height;
    w->state.frameFormat = format;
    w->state.sensitivity = sensitivity;
    w->pipeline.SetHooks(&w->log);
    watchers.push_back(std::move(w));
  }
  std::vector<uint8_t> frame(capture::FrameBytes(width, height, format));
  std::vector<SceneRun> runs(watchers.size());
  const int frames = static_cast<int>(seconds * 24);
  for (int n = 0; n < frames; ++n) {
    const uint32_t ms = static_cast<uint32_t>(n * 1000 / 24);
    if (format == capture::FormatRgb24)
      scene.RenderRgb24(ms, frame.data());
    else
      scene.RenderI420(ms, frame.data());
    // The figure is in view on this frame or was on the previous one.
    const bool walking = scene.FigureAt(ms) || (ms >= 42 && scene.FigureAt(ms - 42));
    for (size_t i = 0; i < watchers.size(); ++i) {
      Watcher& w = *watchers[i];
      size_t before = w.log.motion.size();
      w.pipeline.OnVideoStream({frame.data(), static_cast<uint32_t>(frame.size()), ms});
      if (w.log.motion.size() == before) continue;  // the seeding frame
      const bool moved = w.log.motion.back();
      SceneRun& run = runs[i];
      if (walking) {
        ++run.framesWhileWalking;
        run.motionWhileWalking += moved;
      } else {
        ++run.framesWhileEmpty;
        run.motionWhileEmpty += moved;
      }
    }
  }
  return runs;
}

TEST(TestSceneTest, TheDetectorSeesTheFigureAndNothingInTheEmptyRoom) {
  struct Size {
    int w, h;
    capture::FrameFormat format;
  } sizes[] = {{320, 240, capture::FormatI420}, {176, 144, capture::FormatIyuv}, {352, 288, capture::FormatRgb24}};
  for (Size s : sizes) {
    // 8.5 s: empty room, the first crossing from 3 s to 7 s, empty again.
    std::vector<SceneRun> runs = RunScene(s.w, s.h, s.format, 8.5);
    for (int sensitivity = 0; sensitivity <= 5; ++sensitivity) {
      const SceneRun& run = runs[sensitivity];
      SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " sensitivity " << sensitivity);
      EXPECT_GT(run.framesWhileEmpty, 100);
      EXPECT_EQ(run.motionWhileEmpty, 0);
      if (sensitivity <= 3) {
        // Seen for most of the crossing, not just a frame or two.
        EXPECT_GT(run.motionWhileWalking, run.framesWhileWalking / 2)
            << run.motionWhileWalking << " of " << run.framesWhileWalking;
      }
    }
  }
}

TEST(TestSceneTest, PicturesAreDeterministicTexturedAndNoisyByAFewLevels) {
  TestSceneRenderer a(320, 240), b(320, 240);
  std::vector<uint8_t> x(320 * 240 * 3 / 2), y(x.size()), z(x.size());
  a.RenderI420(1000, x.data());
  b.RenderI420(1000, y.data());
  EXPECT_EQ(x, y) << "the same time gives the same picture";
  a.RenderI420(1041, z.data());
  int maxDiff = 0, differing = 0;
  for (int i = 0; i < 320 * 240; ++i) {
    int d = std::abs(x[i] - z[i]);
    maxDiff = std::max(maxDiff, d);
    differing += d != 0;
  }
  EXPECT_LE(maxDiff, 4) << "sensor noise is a few levels";
  EXPECT_GT(differing, 320 * 240 / 2) << "and it is there";
  // Real texture: most blocks have a texture value above flat colour's 0.
  int32_t blocks[capture::kGridBlocks];
  ASSERT_TRUE(capture::ComputeBlockTexture(x.data(), 320, 240, blocks));
  int textured = 0;
  for (int32_t v : blocks) textured += v >= 3;
  EXPECT_GT(textured, capture::kGridBlocks * 3 / 4);
}

TEST(TestSceneTest, TimelineAndItsOverride) {
  TestSceneTimeline t;
  EXPECT_FALSE(TestSceneRenderer(176, 144, t).FigureAt(2999));
  EXPECT_TRUE(TestSceneRenderer(176, 144, t).FigureAt(3000));
  EXPECT_TRUE(TestSceneRenderer(176, 144, t).FigureAt(6999));
  EXPECT_FALSE(TestSceneRenderer(176, 144, t).FigureAt(7000));
  EXPECT_TRUE(TestSceneRenderer(176, 144, t).FigureAt(23500));

  std::string error;
  ASSERT_TRUE(ParseTestSceneTimeline("first=0.5,period=10,walk=2", &t, &error)) << error;
  EXPECT_DOUBLE_EQ(t.first, 0.5);
  EXPECT_DOUBLE_EQ(t.period, 10);
  EXPECT_DOUBLE_EQ(t.walk, 2);
  TestSceneTimeline keep = t;
  for (const char* bad : {"first=x", "speed=3", "walk=0", "first", "period=-1"}) {
    EXPECT_FALSE(ParseTestSceneTimeline(bad, &t, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_DOUBLE_EQ(t.first, keep.first) << "a bad text changes nothing";

  setenv(kTestSceneEnvironment, "walk=1", 1);
  EXPECT_DOUBLE_EQ(TestSceneTimelineFromEnvironment().walk, 1);
  EXPECT_DOUBLE_EQ(TestSceneTimelineFromEnvironment().first, 3);
  setenv(kTestSceneEnvironment, "nonsense", 1);
  EXPECT_DOUBLE_EQ(TestSceneTimelineFromEnvironment().walk, 4);
  unsetenv(kTestSceneEnvironment);
}

TEST(TestSceneTest, SoundIsAQuietFloorWithFootstepsWhileTheFigureWalks) {
  TestSceneTimeline t;
  std::vector<int16_t> quiet(44100 * 2), walking(44100 * 2);
  TestSceneRenderer::RenderSound(t, 0, quiet.data(), 44100);            // 0..1 s
  TestSceneRenderer::RenderSound(t, 44100 * 4, walking.data(), 44100);  // 4..5 s
  auto peak = [](const std::vector<int16_t>& s) {
    int p = 0;
    for (int16_t v : s) p = std::max(p, std::abs(static_cast<int>(v)));
    return p;
  };
  EXPECT_LT(peak(quiet), 100);
  EXPECT_GT(peak(quiet), 0);
  EXPECT_GT(peak(walking), 2000);
}

TEST(TestSceneTest, DriverFormatsSizesAndRefusals) {
  TestSceneDriver driver;
  ASSERT_TRUE(driver.Connect());
  capture::VideoFormatHeader f;
  f.width = 352;
  f.height = 288;
  f.bitCount = 16;
  f.compression = capture::kFourCcUyvy;
  EXPECT_FALSE(driver.SetVideoFormat(f)) << "UYVY is refused";
  for (uint32_t c : {capture::kFourCcI420, capture::kFourCcIyuv, capture::kCompressionRgb}) {
    f.compression = c;
    f.bitCount = c == capture::kCompressionRgb ? 24 : 12;
    ASSERT_TRUE(driver.SetVideoFormat(f));
    EXPECT_EQ(driver.GetVideoFormat().compression, c);
    EXPECT_EQ(driver.GetVideoFormat().width, 352);
  }
  // Sizes it cannot give fall back to the nearest it can.
  f.width = 100;
  f.height = 5000;
  ASSERT_TRUE(driver.SetVideoFormat(f));
  EXPECT_EQ(driver.GetVideoFormat().width, 176);
  EXPECT_EQ(driver.GetVideoFormat().height, 1088);
  f.width = 650;
  f.height = 490;
  ASSERT_TRUE(driver.SetVideoFormat(f));
  EXPECT_EQ(driver.GetVideoFormat().width, 640);
  EXPECT_EQ(driver.GetVideoFormat().height, 480);
  EXPECT_FALSE(driver.GetCaps().hasOverlay);
  EXPECT_TRUE(driver.GetStatus().hasAudioHardware);
}

// A stream asked to stop whose thread is still inside a frame callback: a
// new start (or a new format) would run a second thread on the same source,
// so both are refused until the old thread has left.
TEST(TestSceneTest, RestartIsRefusedWhileTheOldStreamIsStillRunning) {
  struct HeldSink : capture::FrameSink {
    int OnVideoStream(const capture::VideoFrame&) override {
      std::unique_lock<std::mutex> lock(mutex);
      inside = true;
      changed.notify_all();
      changed.wait(lock, [this] { return released; });
      return 1;
    }
    int OnWaveStream(const capture::SoundBuffer&) override { return 1; }
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, released = false;
  } sink;
  TestSceneDriver driver;
  ASSERT_TRUE(driver.Connect());
  driver.SetStreamSink(&sink);
  ASSERT_TRUE(driver.StartStreaming());
  {
    std::unique_lock<std::mutex> lock(sink.mutex);
    sink.changed.wait(lock, [&] { return sink.inside; });
  }
  driver.StopStreaming();
  EXPECT_FALSE(driver.GetStatus().capturing);
  EXPECT_FALSE(driver.StartStreaming());
  EXPECT_FALSE(driver.SetVideoFormat(driver.GetVideoFormat()));
  {
    std::lock_guard<std::mutex> lock(sink.mutex);
    sink.released = true;
  }
  sink.changed.notify_all();
  driver.WaitStreamEnded();
  EXPECT_TRUE(driver.SetVideoFormat(driver.GetVideoFormat()));
  ASSERT_TRUE(driver.StartStreaming());
  driver.StopStreaming();
  driver.WaitStreamEnded();
}

// A real stream: the driver's own thread, paced in real time, through the
// capture session and the pipeline, on a short timeline.
TEST(TestSceneTest, StreamsThroughTheSessionWithSoundAndPreview) {
  struct Preview : capture::PreviewSink {
    void OnPreviewFrame(const capture::VideoFrame&, const capture::VideoFormatHeader& f) override {
      ++frames;
      width = f.width;
    }
    std::atomic<int> frames{0};
    std::atomic<int> width{0};
  } preview;
  struct Sink : capture::FrameSink {
    explicit Sink(SurveillanceState& s) : pipeline(s) {}
    int OnVideoStream(const capture::VideoFrame& f) override {
      times.push_back(f.timeStamp);
      lastTime = f.timeStamp;
      count = times.size();
      return pipeline.OnVideoStream(f);
    }
    int OnWaveStream(const capture::SoundBuffer& s) override {
      soundBytes += s.bytesRecorded;
      return 1;
    }
    FramePipeline pipeline;
    std::vector<uint32_t> times;
    std::atomic<uint32_t> lastTime{0};
    std::atomic<size_t> count{0};
    std::atomic<size_t> soundBytes{0};
  };
  setenv(kTestSceneEnvironment, "first=0.3,period=20,walk=0.9", 1);
  auto list = MakeCaptureDriverList();
  unsetenv(kTestSceneEnvironment);
  SurveillanceState state;
  Sink sink(state);
  IndicatorLog log;
  sink.pipeline.SetHooks(&log);
  capture::CaptureSession session(state, *list);
  session.SetFrameSink(&sink);
  session.SetPreviewSink(&preview);
  // The machine's mixer, if any: without a sound card the set-up goes on without it.
  auto mixer = MakeAlsaMixer();
  session.SetMixer(mixer.get());
  std::string name, version;
  int last = 0;
  while (list->GetDriverDescription(last + 1, &name, &version)) ++last;
  ASSERT_TRUE(session.SetUpCapture(last)) << session.lastError();
  EXPECT_EQ(state.frameFormat, capture::FormatIyuv);
  ASSERT_EQ(session.StartStreaming(), capture::CapOk);
  // Until 1.5 s of scene time have been delivered (a loaded machine may take
  // longer and drop frames; the bound only keeps a broken driver from hanging).
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((sink.lastTime < 1500 || sink.count <= 10) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard<std::recursive_mutex> lock(state.stateLock);
    EXPECT_EQ(session.StopStreaming(), capture::CapOk);
  }
  session.WaitStreamEnded();
  ASSERT_GT(sink.times.size(), 10u);
  // Time stamps count from the start of streaming in steps of 1/24 s (a
  // frame missed on a busy machine leaves a gap of whole steps).
  EXPECT_EQ(sink.times[0], 0u);
  for (size_t i = 1; i < sink.times.size(); ++i) {
    const uint32_t t = sink.times[i];
    const uint32_t step = static_cast<uint32_t>((t * 1000ull + 41665) / 41666);
    EXPECT_EQ(t, step * 41666ull / 1000) << i;
    EXPECT_GT(t, sink.times[i - 1]);
  }
  EXPECT_EQ(sink.soundBytes % (4410 * 4), 0u);
  EXPECT_GT(sink.soundBytes, 0u);
  EXPECT_GT(preview.frames, 0);
  EXPECT_EQ(preview.width, 320);
  int motion = 0;
  for (bool m : log.motion) motion += m;
  EXPECT_GT(motion, 0) << "the figure walked through the room in the first 1.2 s";
}

}  // namespace
}  // namespace vigilorix::platform
