/*
 * Drives CaptureSession through fakes for the capture driver, the driver list, the message host
 * and the mixer, then inspects what the session set on them. The tests cover the no-driver
 * replies, the order in which video formats are tried at set-up, and the values handed to the
 * driver. They also cover size changes, preview rate, the audio probe, the video source dialog and
 * the mixer. The last two tests check that stopping a stream under stateLock returns at once, and
 * that StreamThread gives a restart a fresh thread instead of joining the old one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "capture/capture_session.h"
#include "capture/frame_pipeline.h"
#include "capture/stream_thread.h"

namespace vigilorix::capture {
namespace {

// A driver that does what it is told to: which formats it takes, whether it
// changes the size, whether it has sound. Streaming runs a real thread that
// delivers frames as fast as the sink takes them.
class FakeDriver : public CaptureDriver {
 public:
  // Each flag sets one reply of the fake. Tests change these through the list before CreateDriver,
  // or through b_ on a live driver.
  struct Behaviour {
    bool connects = true;
    bool rgbOnly = false;
    int forcedWidth = 0, forcedHeight = 0;  // non-zero: the size it falls back to
    bool sound = true;
    bool overlay = false;
    bool sourceDialog = false;
  };
  explicit FakeDriver(Behaviour b) : b_(b) {}
  // Joining here means no stream thread outlives the fake that owns its frame buffer and counters.
  ~FakeDriver() override { Disconnect(); }

  bool Connect() override { return connected_ = b_.connects; }
  // The stream thread is stopped and joined before the reply, which says whether the driver had
  // been connected.
  bool Disconnect() override {
    thread_.RequestStop();
    thread_.Join();
    bool was = connected_;
    connected_ = false;
    return was;
  }
  DriverCaps GetCaps() const override { return {connected_, b_.overlay, b_.sourceDialog}; }
  DriverStatus GetStatus() const override { return {thread_.running(), b_.sound}; }
  bool SetOverlay(bool) override { return b_.overlay; }
  bool SetPreview(bool on) override { return preview = on; }
  void SetPreviewRate(int ms) override { previewRate = ms; }
  void SetScale(bool) override {}
  // Only stereo at 44100 samples per second passes. The 1-channel 8000 request in a later test
  // therefore comes back unsupported.
  bool QueryAudioFormat(const AudioFormat& f) override { return f.channels == 2 && f.samplesPerSecond == 44100; }
  void SetAudioFormat(const AudioFormat& f) override { audio = f; }
  CaptureParameters GetCaptureParameters() const override { return parameters; }
  void SetCaptureParameters(const CaptureParameters& p) override { parameters = p; }
  // The call count lets tests see how many formats were tried. A forced size replaces the
  // requested one after acceptance, so the caller only learns of it through GetVideoFormat.
  bool SetVideoFormat(const VideoFormatHeader& f) override {
    ++setFormatCalls;
    if (b_.rgbOnly && f.compression != kCompressionRgb) return false;
    format = f;
    if (b_.forcedWidth) format.width = b_.forcedWidth, format.height = b_.forcedHeight;
    return true;
  }
  VideoFormatHeader GetVideoFormat() const override { return format; }
  void SetStreamSink(FrameSink* sink) override { sink_ = sink; }
  void SetPreviewSink(PreviewSink*) override {}
  // Each run builds one frame of the negotiated size, filled with 80. It hands that frame to the
  // sink again and again, 40 ms of timestamp apart and with no sleep, until a stop is requested.
  bool StartStreaming() override {
    return thread_.Start([this](StreamThread::Control& control) {
      std::vector<uint8_t> frame(FrameBytes(format.width, format.height, FormatFromCompression(format.compression)),
                                 80);
      for (uint32_t ms = 0; !control.stopRequested(); ms += 40) {
        if (sink_) sink_->OnVideoStream({frame.data(), static_cast<uint32_t>(frame.size()), ms});
        ++framesDelivered;
      }
    });
  }
  // Only a request: the thread may still be inside the sink until WaitStreamEnded joins it.
  bool StopStreaming() override {
    thread_.RequestStop();
    return true;
  }
  void WaitStreamEnded() override { thread_.Join(); }

  // Fields are public so tests can read what the session set and change behaviour on a live
  // driver.
  Behaviour b_;
  bool connected_ = false;
  bool preview = false;
  int previewRate = 0;
  AudioFormat audio{};
  CaptureParameters parameters;
  VideoFormatHeader format;
  int setFormatCalls = 0;
  // Atomic because the stream thread increments it while the test thread reads it.
  std::atomic<int> framesDelivered{0};
  FrameSink* sink_ = nullptr;
  StreamThread thread_;
};

// Only index 0 exists. The caller owns the returned driver, and last is a non-owning pointer the
// tests use to inspect it.
class FakeDriverList : public CaptureDriverList {
 public:
  bool GetDriverDescription(int index, std::string* name, std::string* version) override {
    if (index != 0) return false;
    *name = "fake";
    *version = "1";
    return true;
  }
  std::unique_ptr<CaptureDriver> CreateDriver(int index) override {
    if (index != 0) return nullptr;
    auto d = std::make_unique<FakeDriver>(behaviour);
    last = d.get();
    return d;
  }
  FakeDriver::Behaviour behaviour;
  FakeDriver* last = nullptr;
};

struct Messages : CaptureHost {
  void ShowMessage(const std::string& text) override { shown.push_back(text); }
  std::vector<std::string> shown;
};

// The mute control can be removed with hasMute. Volume is control 1 and mute is control 2, both
// ranging 0 to 65535. Reading control 1 gives 40000.
class FakeMixer : public Mixer {
 public:
  int DeviceCount() override { return devices; }
  bool Open(int) override { return true; }
  bool FindSpeakerControl(MixerControlKind kind, MixerControl* c) override {
    if (kind == MixerControlKind::kMute && !hasMute) return false;
    *c = {"Master", kind == MixerControlKind::kVolume ? "Master Volume" : "Master Mute",
          kind == MixerControlKind::kVolume ? 1u : 2u, 0, 65535};
    return true;
  }
  bool ReadControl(uint32_t id, uint32_t* value) override {
    *value = id == 1 ? 40000 : 0;
    return true;
  }
  int devices = 1;
  bool hasMute = true;
};

// The session is declared after state and drivers, which it is built from. It is therefore built
// after them and destroyed before them.
class CaptureSessionTest : public ::testing::Test {
 protected:
  CaptureSessionTest() : session(state, drivers) { session.SetHost(&messages); }
  SurveillanceState state;
  FakeDriverList drivers;
  Messages messages;
  CaptureSession session;
};

// Before SetUpCapture every driver operation answers CapNoDriver and shows no message. Moving the
// capture window still reports CapOk.
TEST_F(CaptureSessionTest, WithoutADriverEveryOperationSaysNoDriver) {
  int w = 320, h = 240;
  FrameFormat f = FormatI420;
  EXPECT_EQ(session.QueryConnected(), CapNoDriver);
  EXPECT_EQ(session.QueryStreaming(), CapNoDriver);
  EXPECT_EQ(session.StartStreaming(), CapNoDriver);
  EXPECT_EQ(session.StopStreaming(), CapNoDriver);
  EXPECT_EQ(session.SetOverlay(true), CapNoDriver);
  EXPECT_EQ(session.SetPreview(true, 30), CapNoDriver);
  EXPECT_EQ(session.SetAudioFormat(2, 44100, 16), CapNoDriver);
  EXPECT_EQ(session.SetCaptureParameters(24, true), CapNoDriver);
  EXPECT_EQ(session.SetVideoFormat(&w, &h, &f), CapNoDriver);
  EXPECT_EQ(session.ShowVideoSourceDialog(), CapNoDriver);
  EXPECT_EQ(session.DisconnectDriver(), CapNoDriver);
  EXPECT_EQ(session.MoveCaptureWindow(1, 2, 3, 4), CapOk);
  EXPECT_TRUE(messages.shown.empty());
}

// IYUV is accepted on the first try, at 12 bits per pixel. A preview rate of 30 per second gives
// 1000 / 30 = 33 ms. Stereo at 16 bits gives a block align of 4 and 44100 * 4 = 176400 bytes per
// second. 41666 is 1000000 / 24 rounded down.
TEST_F(CaptureSessionTest, SetUpNegotiatesIyuvFirstAndConfiguresTheDriver) {
  ASSERT_TRUE(session.SetUpCapture(0));
  FakeDriver& d = *drivers.last;
  EXPECT_EQ(state.frameFormat, FormatIyuv);
  EXPECT_EQ(d.setFormatCalls, 1);
  EXPECT_EQ(d.format.bitCount, 12);
  EXPECT_NE(state.captureWindow, nullptr);
  EXPECT_EQ(state.captureWindow->caption, "Capture Window");
  EXPECT_EQ(state.captureWindow->x, 101);
  EXPECT_FALSE(state.captureWindow->enabled);
  // No overlay: preview at 30 per second instead.
  EXPECT_TRUE(d.preview);
  EXPECT_EQ(d.previewRate, 33);
  EXPECT_EQ(d.audio.blockAlign, 4);
  EXPECT_EQ(d.audio.avgBytesPerSecond, 176400u);
  EXPECT_EQ(d.parameters.microSecPerFrame, 41666u);
  EXPECT_TRUE(d.parameters.captureAudio);
  EXPECT_TRUE(d.parameters.yield);
  EXPECT_FALSE(d.parameters.abortLeftMouse);
  EXPECT_EQ(d.parameters.percentDropForError, 0u);
  EXPECT_EQ(session.QueryConnected(), CapConnected);
  EXPECT_EQ(session.QueryStreaming(), CapIdle);
}

// IYUV and I420 are refused, and RGB24 is accepted on the third call.
TEST_F(CaptureSessionTest, AnRgbOnlyDriverEndsAtRgbAfterTwoRefusals) {
  drivers.behaviour.rgbOnly = true;
  ASSERT_TRUE(session.SetUpCapture(0));
  EXPECT_EQ(state.frameFormat, FormatRgb24);
  EXPECT_EQ(drivers.last->setFormatCalls, 3);
}

// When the driver changes the size, SetVideoFormat fails but writes the driver's size back through
// w and h. A format value it does not support is answered with CapUnsupported and reset to
// FormatNone.
TEST_F(CaptureSessionTest, ADriverThatChangesTheSizeFailsWithItsSizeKept) {
  ASSERT_TRUE(session.SetUpCapture(0));
  drivers.last->b_.forcedWidth = 176;
  drivers.last->b_.forcedHeight = 144;
  int w = 352, h = 288;
  FrameFormat f = FormatRgb24;
  EXPECT_EQ(session.SetVideoFormat(&w, &h, &f), CapFailed);
  EXPECT_EQ(w, 176);
  EXPECT_EQ(h, 144);
  EXPECT_EQ(f, FormatRgb24);
  f = static_cast<FrameFormat>(3);
  EXPECT_EQ(session.SetVideoFormat(&w, &h, &f), CapUnsupported);
  EXPECT_EQ(f, FormatNone);

  // During set-up the driver's size stays in the state and the next format is
  // tried at that size, which the driver then accepts.
  drivers.behaviour.forcedWidth = 640;
  drivers.behaviour.forcedHeight = 480;
  ASSERT_TRUE(session.SetUpCapture(0));
  EXPECT_EQ(state.frameWidth, 640);
  EXPECT_EQ(state.frameHeight, 480);
  EXPECT_EQ(state.frameFormat, FormatI420);
  // The first call, IYUV at 320 wide, comes back at 640x480 and counts as a failure. I420 is then
  // asked for at 640x480 and kept, so two calls are made.
  EXPECT_EQ(drivers.last->setFormatCalls, 2);
}

// Set-up refuses a width of 15, which is under the 16x12 minimum, as well as driver index 4, which
// the list lacks, and a driver that will not connect. None of these leaves a capture window
// behind.
TEST_F(CaptureSessionTest, SizesBelowTheGridAndMissingDriversAreRefusedAtSetUp) {
  state.frameWidth = 15;
  EXPECT_FALSE(session.SetUpCapture(0));
  EXPECT_NE(session.lastError().find("below 16x12"), std::string::npos) << session.lastError();
  state.frameWidth = 320;
  EXPECT_FALSE(session.SetUpCapture(4));
  drivers.behaviour.connects = false;
  EXPECT_FALSE(session.SetUpCapture(0));
  EXPECT_EQ(state.captureWindow, nullptr);
}

// A new size with an unchanged width is skipped entirely, so the height stays 240.
TEST_F(CaptureSessionTest, ChangeVideoSizeComparesWidthsOnly) {
  ASSERT_TRUE(session.SetUpCapture(0));
  FakeDriver& d = *drivers.last;
  int calls = d.setFormatCalls;
  EXPECT_TRUE(session.ChangeVideoSize(320, 480));
  EXPECT_EQ(d.setFormatCalls, calls) << "same width: nothing is done";
  EXPECT_EQ(state.frameHeight, 240);
  EXPECT_TRUE(session.ChangeVideoSize(352, 288));
  EXPECT_EQ(state.frameWidth, 352);
  EXPECT_EQ(state.frameHeight, 288);
  // Refused: the state keeps its size and the driver is put back on it.
  d.b_.forcedWidth = 640;
  d.b_.forcedHeight = 480;
  EXPECT_FALSE(session.ChangeVideoSize(176, 144));
  EXPECT_EQ(state.frameWidth, 352);
  d.b_.forcedWidth = 0;
  // 8x8 is under the 16x12 minimum and is refused.
  EXPECT_FALSE(session.ChangeVideoSize(8, 8));
}

// A rate of 0 falls back to 33 ms. A rate of 7 gives 1000 / 7 = 142 ms, rounded down.
TEST_F(CaptureSessionTest, PreviewRateAndSoundProbe) {
  ASSERT_TRUE(session.SetUpCapture(0));
  FakeDriver& d = *drivers.last;
  EXPECT_EQ(session.SetPreview(true, 0), CapOk);
  EXPECT_EQ(d.previewRate, 33);
  EXPECT_EQ(session.SetPreview(true, 7), CapOk);
  EXPECT_EQ(d.previewRate, 142);
  EXPECT_EQ(session.SetAudioFormat(1, 8000, 8), CapUnsupported);
  d.b_.sound = false;
  // With sound reported missing, even a format the driver would take gives CapNoAudio.
  EXPECT_EQ(session.SetAudioFormat(2, 44100, 16), CapNoAudio);
  EXPECT_EQ(session.SetOverlay(true), CapUnsupported);
  EXPECT_EQ(session.ShowVideoSourceDialog(), CapUnsupported);
  // Only the source dialog refusal shows a message; the overlay refusal shows none.
  EXPECT_EQ(messages.shown, std::vector<std::string>{"Capture driver might not support a video source dialog box"});
}

// A window with the video source dialog: it notes what it found while open.
struct SourceDialogHost : Messages {
  // The cast holds because every driver here comes from FakeDriverList. The host waits up to about
  // two seconds for three more frames, then returns hasDialog.
  bool ShowVideoSourceDialog(CaptureDriver& driver) override {
    ++opened;
    const int before = static_cast<FakeDriver&>(driver).framesDelivered;
    // Frames go on while it is open: the capture thread needs stateLock, so
    // it must be free too.
    for (int i = 0; i < 2000 && static_cast<FakeDriver&>(driver).framesDelivered < before + 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    framesWhileOpen = static_cast<FakeDriver&>(driver).framesDelivered - before;
    return hasDialog;
  }
  bool hasDialog = true;
  int opened = 0;
  int framesWhileOpen = 0;
};

// Where the driver has a dialog, at least three frames must arrive while it is open, even for a
// stopped stream. The stream must then end up as it was found. A host without the dialog is still
// asked, but the result is CapUnsupported plus the message.
TEST_F(CaptureSessionTest, VideoSourceDialogRunsThePictureAndLeavesTheStreamAsFound) {
  struct Case {
    const char* name;
    bool driverHasDialog, hostHasDialog, streaming;
    CaptureResult result;
    bool message;
  };
  const Case cases[] = {
      {"stopped stream runs while open", true, true, false, CapOk, false},
      {"running stream keeps running", true, true, true, CapOk, false},
      {"driver without settings", false, true, false, CapUnsupported, true},
      {"window without the dialog", true, false, false, CapUnsupported, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceDialogHost host;
    host.hasDialog = c.hostHasDialog;
    session.SetHost(&host);
    drivers.behaviour.sourceDialog = c.driverHasDialog;
    FramePipeline pipeline(state);  // takes stateLock for every frame
    session.SetFrameSink(&pipeline);
    ASSERT_TRUE(session.SetUpCapture(0));
    if (c.streaming) {
      ASSERT_EQ(session.StartStreaming(), CapOk);
    }
    EXPECT_EQ(session.ShowVideoSourceDialog(), c.result);
    EXPECT_EQ(host.opened, c.driverHasDialog ? 1 : 0);
    if (c.driverHasDialog) {
      EXPECT_GE(host.framesWhileOpen, 3);
    }
    EXPECT_EQ(session.QueryStreaming(), c.streaming ? CapBusy : CapIdle);
    EXPECT_EQ(host.shown.size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_EQ(host.shown[0], kNoVideoSourceDialogText);
    }
    // The pipeline and host are locals of this iteration. Disconnecting and clearing the sink
    // keeps the session from holding a pointer to a destroyed pipeline.
    session.DisconnectDriver();
    session.SetFrameSink(nullptr);
  }
  // The loop's hosts are gone by now, so the fixture's host is put back.
  session.SetHost(&messages);
}

// Set-up succeeds with no mixer and with a mixer that has no devices. With one device it reads
// volume 40000. A missing mute control only shows "fail".
TEST_F(CaptureSessionTest, MixerIsOptionalAndAMissingMuteSaysFail) {
  ASSERT_TRUE(session.SetUpCapture(0));  // no mixer at all
  EXPECT_FALSE(session.mixerInfo().open);
  FakeMixer mixer;
  mixer.devices = 0;
  session.SetMixer(&mixer);
  ASSERT_TRUE(session.SetUpCapture(0));
  EXPECT_FALSE(session.mixerInfo().open);
  mixer.devices = 1;
  ASSERT_TRUE(session.SetUpCapture(0));
  EXPECT_EQ(session.mixerInfo().volume, 40000u);
  EXPECT_EQ(session.mixerInfo().muteName, "Master Mute");
  EXPECT_TRUE(messages.shown.empty());
  mixer.hasMute = false;
  ASSERT_TRUE(session.SetUpCapture(0));
  EXPECT_EQ(messages.shown, std::vector<std::string>{"fail"});
}

TEST_F(CaptureSessionTest, StoppingUnderTheStateLockNeverWaitsForTheCaptureThread) {
  FramePipeline pipeline(state);
  session.SetFrameSink(&pipeline);
  ASSERT_TRUE(session.SetUpCapture(0));
  ASSERT_EQ(session.StartStreaming(), CapOk);
  // A second start while the first stream runs answers CapBusy.
  EXPECT_EQ(session.StartStreaming(), CapBusy);
  while (drivers.last->framesDelivered < 5) std::this_thread::yield();
  {
    // The capture thread is (or soon will be) waiting for this lock inside
    // OnVideoStream: stopping must return without waiting for it.
    std::lock_guard<std::recursive_mutex> lock(state.stateLock);
    EXPECT_EQ(session.StopStreaming(), CapOk);
    EXPECT_EQ(session.QueryStreaming(), CapIdle);
    // Once stopped, a second stop answers CapIdle.
    EXPECT_EQ(session.StopStreaming(), CapIdle);
    // Restarting inside the lock works too, on a thread of its own.
    EXPECT_EQ(session.StartStreaming(), CapOk);
    EXPECT_EQ(session.StopStreaming(), CapOk);
  }
  // The lock has been released, so the capture thread can leave OnVideoStream and be joined.
  session.WaitStreamEnded();
  const int delivered = drivers.last->framesDelivered;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(drivers.last->framesDelivered, delivered) << "no frames after the stream ended";
  EXPECT_EQ(session.DisconnectDriver(), CapOk);
}

// Start is refused while a stream is running. After RequestStop, running() is false but busy()
// stays true until the stuck thread ends, and a new Start is allowed at once. Join then waits for
// every thread, so both bodies ran.
TEST(StreamThreadTest, StopNeverWaitsAndARestartGetsAThreadOfItsOwn) {
  StreamThread thread;
  std::mutex held;  // stands for stateLock, which a callback is waiting for
  std::atomic<int> inside{0}, bodies{0};
  auto body = [&](StreamThread::Control& control) {
    ++bodies;
    while (!control.stopRequested()) {
      ++inside;
      std::lock_guard<std::mutex> lock(held);
    }
  };
  // While the test holds this lock, the body blocks on its first pass and cannot see the stop
  // request.
  std::unique_lock<std::mutex> lock(held);
  ASSERT_TRUE(thread.Start(body));
  EXPECT_FALSE(thread.Start(body)) << "one running stream at a time";
  while (inside == 0) std::this_thread::yield();
  thread.RequestStop();  // returns although the thread is stuck on `held`
  EXPECT_FALSE(thread.running());
  EXPECT_TRUE(thread.busy());
  ASSERT_TRUE(thread.Start(body)) << "a restart does not wait for the old thread";
  EXPECT_TRUE(thread.running());
  thread.RequestStop();
  // Released before Join, or Join would wait forever on the blocked body.
  lock.unlock();
  thread.Join();
  EXPECT_FALSE(thread.busy());
  EXPECT_EQ(bodies, 2);
}

}  // namespace
}  // namespace vigilorix::capture
