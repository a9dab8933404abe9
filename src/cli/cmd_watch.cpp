// vigilorix-cli watch: headless surveillance. Sets up capture, arms as REC
// does (or, with --schedule, waits for the timetable's sessions) and runs the
// controller until the time is up, the Y4M source ends, a signal arrives or
// recording fails; then finishes any recording and saves the settings.
#include <pthread.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/cli_common.h"
#include "capture/frame_pipeline.h"
#include "capture/motion_detector.h"
#include "capture/time_stamp.h"
#include "control/engine.h"
#include "platform/capture_drivers.h"
#include "platform/capture_mixer.h"
#include "platform/capture_y4m.h"
#include "platform/mail_transports.h"
#include "platform/sound_alsa_output.h"
#include "platform/system_services.h"

namespace vigilorix::cli {
namespace {

// How often the loop checks that the driver still streams (a Y4M file ends).
constexpr int kStreamCheckTimer = 901;
constexpr int kStreamCheckMs = 200;
// --show-motion: one line a second.
constexpr int kShowMotionTimer = 902;
constexpr int kShowMotionMs = 1000;

// "2026-12-12 22:14:05": local time, so a log read later says when.
std::string LocalTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string Counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Prints the controller's events, one timestamped line each, and counts them
// for the summary; safe from any thread.
class ConsoleView final : public control::ControllerView, public capture::CaptureHost {
 public:
  // Called (from any thread) when recording cannot go on: the run must end.
  void SetOnFailure(std::function<void()> onFailure) { onFailure_ = std::move(onFailure); }

  void EnableButton(control::Button, bool) override {}
  void SetLamp(int) override {}
  void ShowRecordedFiles() override {}
  void ShowClock(std::time_t) override {}
  void SetMotionIndicator(bool) override {}
  void ShowMessage(const std::string& text) override {
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "vigilorix-cli: %s\n", Trimmed(text).c_str());
  }
  void OnEvent(control::ControllerEvent event, const std::string& detail) override {
    using E = control::ControllerEvent;
    const char* what = "";
    bool fatal = false;
    {
      std::lock_guard lock(mutex_);
      switch (event) {
        case E::kArmed: what = "armed"; break;
        case E::kDisarmed: what = "disarmed"; break;
        case E::kRecordingStarted: what = "recording started"; break;
        case E::kRecordingStopped:
          what = "recording stopped";
          ++recordings_;
          break;
        case E::kRecordingFailed:
          what = "recording failed";
          ++errors_;
          // A snapshot that could not be written costs one picture; anything
          // else means nothing more gets recorded.
          fatal = detail.rfind("snapshot ", 0) != 0;
          if (fatal) failed_ = true;
          break;
        case E::kSnapshot:
          what = "snapshot";
          ++snapshots_;
          break;
        case E::kMailSent:
          what = "mail sent";
          ++mails_;
          break;
        case E::kMailFailed:
          what = "mail failed";
          ++errors_;
          break;
        case E::kOldFileDeleted: what = "deleted"; break;
        case E::kDeleteFailed:
          // Costs space, not the watch: the next older file is tried instead.
          what = "could not delete";
          ++errors_;
          break;
      }
      const std::string stamp = LocalTimestamp();
      if (detail.empty())
        std::printf("%s %s\n", stamp.c_str(), what);
      else
        std::printf("%s %s %s\n", stamp.c_str(), what, detail.c_str());
      std::fflush(stdout);
    }
    if (fatal && onFailure_) onFailure_();
  }

  // One line of its own, stamped like the events.
  void PrintLine(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::printf("%s %s\n", LocalTimestamp().c_str(), text.c_str());
    std::fflush(stdout);
  }

  bool failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }
  // The last line of a run: what it produced and how much went wrong.
  void PrintSummary() {
    std::lock_guard lock(mutex_);
    std::printf("%s finished: %s, %s, %s, %s\n", LocalTimestamp().c_str(),
                Counted(recordings_, "recording", "recordings").c_str(),
                Counted(snapshots_, "snapshot", "snapshots").c_str(), Counted(mails_, "mail", "mails").c_str(),
                Counted(errors_, "error", "errors").c_str());
    std::fflush(stdout);
  }

 private:
  static std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? text : text.substr(first);
  }
  std::mutex mutex_;
  std::function<void()> onFailure_;
  int recordings_ = 0, snapshots_ = 0, mails_ = 0, errors_ = 0;
  bool failed_ = false;
};

bool ParseCount(const std::string& text, long max, long* value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::stol(text);
  return *value <= max;
}

// What a run of the engine is for.
enum class Mode {
  kWatch,     // armed (or waiting for the timetable) until stopped
  kRecord,    // one recording by hand, motion detection off
  kSnapshot,  // one picture, then done
};

// A still picture of one frame, written to the name the user gave.
class SnapshotFile final : public capture::SnapshotWriter {
 public:
  explicit SnapshotFile(std::string path) : path_(std::move(path)) {}
  std::string MakeSnapshotPath() override { return path_; }
  void SnapshotSaved(const std::string&, bool ok, const std::string& error) override {
    ok_ = ok;
    error_ = error;
  }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  bool ok_ = false;
  std::string error_;
};

// The first frame the camera delivers, copied off the capture thread.
struct FirstFrame {
  std::mutex mutex;
  bool taken = false;
  std::vector<uint8_t> data;
  int width = 0, height = 0;
  capture::FrameFormat format = capture::FormatNone;
};

// What the detector saw since the last call, for tuning "Sencetive" and
// "MotionMask": the most changed blocks it counted in that time (it compares
// every frame while armed or idle, and only near the end while recording).
std::string MotionLine(capture::SurveillanceState& state) {
  const int peak = state.changedBlocksPeak;
  state.changedBlocksPeak = -1;
  if (state.motionMode == 0) return "motion: detection off (\"Motion\" 0), every picture counts as motion";
  if (peak < 0) return state.recording ? "motion: not compared while recording" : "motion: no picture compared";
  const int threshold = capture::MotionThreshold(state.sensitivity);
  const std::string watched = std::to_string(state.watchedBlocks.count());
  std::string line = "motion: " + std::to_string(peak) + " of " + watched + " watched blocks changed, ";
  if (threshold < 0) return line + "none mean motion at sensitivity " + std::to_string(state.sensitivity);
  return line + "motion from " + std::to_string(threshold) + " at sensitivity " + std::to_string(state.sensitivity);
}

// How long a snapshot waits for the camera's first frame.
constexpr int kSnapshotWaitSeconds = 10;

int RunEngine(const Args& args, Mode mode) {
  const char* command = mode == Mode::kWatch ? "watch" : mode == Mode::kRecord ? "record" : "snapshot";
  const std::string usage =
      mode == Mode::kWatch ? "usage: watch [--source FILE.y4m] [--driver N] [--seconds S] [--schedule] [--show-motion]"
      : mode == Mode::kRecord ? "usage: record [--source FILE.y4m] [--driver N] [--seconds S]"
                              : "usage: snapshot OUT.jpg [--source FILE.y4m] [--driver N]";
  std::string source, output;
  long driver = -1;
  long seconds = -1;
  bool schedule = false;
  bool showMotion = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == "--source" && hasValue) {
      source = args[++i];
    } else if (a == "--driver" && hasValue) {
      if (!ParseCount(args[++i], 9, &driver)) return UsageError(std::string(command) + ": --driver takes 0 to 9");
    } else if (a == "--seconds" && hasValue && mode != Mode::kSnapshot) {
      if (!ParseCount(args[++i], 100000000, &seconds))
        return UsageError(std::string(command) + ": --seconds takes a whole number");
    } else if (a == "--schedule" && mode == Mode::kWatch) {
      schedule = true;
    } else if (a == "--show-motion" && mode == Mode::kWatch) {
      showMotion = true;
    } else if (mode == Mode::kSnapshot && output.empty() && !a.empty() && a[0] != '-') {
      output = a;
    } else {
      return UsageError(usage);
    }
  }
  if (mode == Mode::kSnapshot) {
    if (output.empty()) return UsageError(usage);
    std::string lower = output;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!(lower.ends_with(".jpg") || lower.ends_with(".jpeg")))
      return UsageError("snapshot: " + output + ": the picture is written as JPEG; name it .jpg or .jpeg");
  }

  // Signals are taken by one thread of their own, so every other thread
  // (capture, encoder, workers) must have them blocked: block before any starts.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);   // a closed terminal ends the run like SIGTERM
  sigaddset(&signals, SIGUSR2);  // our own wake-up for the signal thread at the end
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::unique_ptr<platform::SqliteRegistry> registry = OpenRegistry();
  auto drivers = platform::MakeCaptureDriverList(source);
  control::EngineStart start;
  if (!source.empty()) {
    // A file offers only its own size; that size is for this run only.
    std::string error;
    if (!platform::ProbeY4mSource(source, &start.width, &start.height, &error))
      return Fail(std::string(command) + ": " + error);
    if (driver < 0) driver = 0;
  }
  if (driver >= 0) start.driver = static_cast<int>(driver);

  ConsoleView view;
  platform::EventLoop loop;
  platform::SystemClock clock;
  platform::StatvfsDiskSpace disk;
  platform::AlsaSoundOutput sound;
  std::unique_ptr<capture::Mixer> mixer = platform::MakeAlsaMixer();

  control::EngineParts parts;
  parts.registry = registry.get();
  parts.drivers = drivers.get();
  parts.sound = &sound;
  parts.mixer = mixer.get();
  parts.loadMailTransport = [](const app::AppSettings& s) { return platform::LoadMailTransport(s); };
  parts.timers = &loop;
  parts.clock = &clock;
  parts.disk = &disk;
  parts.view = &view;
  parts.captureHost = &view;
  control::Engine engine(parts);
  if (engine.LoadSettings(AppPathDefault())) PrepareDataDirectoryOrWarn(engine.Settings());

  loop.SetTickHandler([&](int id) {
    if (id == kStreamCheckTimer) {
      // Only a file ends for good; a camera that went away is waited for by
      // the controller's restart timer.
      if (!source.empty() && !engine.IsStreaming()) loop.Quit();
      return;
    }
    if (id == kShowMotionTimer) {
      view.PrintLine(engine.WithState([](capture::SurveillanceState& state) { return MotionLine(state); }));
      return;
    }
    engine.OnTimer(id);
  });

  std::thread signalThread([&] {
    int received = 0;
    sigwait(&signals, &received);
    if (received != SIGUSR2) loop.Quit();
  });
  auto stopSignalThread = [&] {
    pthread_kill(signalThread.native_handle(), SIGUSR2);
    signalThread.join();
  };
  if (!engine.Start(start)) {
    stopSignalThread();
    std::string why = engine.captureError();
    // The saved camera may have been found at another index than "Driver" held.
    if (!start.driver) driver = static_cast<long>(engine.Settings().driver);
    return Fail(std::string(command) + ": could not initialize capture driver " + std::to_string(driver) +
                (why.empty() ? "" : ": " + why));
  }
  loop.Start(kStreamCheckTimer, kStreamCheckMs);
  view.SetOnFailure([&loop] { loop.Quit(); });

  if (mode == Mode::kSnapshot) {
    FirstFrame first;
    engine.SetPreviewCallback([&](const control::PreviewFrame& frame) {
      std::lock_guard lock(first.mutex);
      if (first.taken || frame.data == nullptr) return;
      first.data.assign(frame.data, frame.data + frame.bytes);
      first.width = frame.width;
      first.height = frame.height;
      first.format = frame.format;
      first.taken = true;
      loop.Quit();
    });
    loop.Run(std::chrono::steady_clock::now() + std::chrono::seconds(kSnapshotWaitSeconds));
    engine.SetPreviewCallback({});
    engine.Shutdown();
    stopSignalThread();
    if (!first.taken)
      return Fail("snapshot: no picture from the camera within " + std::to_string(kSnapshotWaitSeconds) + " s");
    SnapshotFile file(output);
    const std::string timeStamp = engine.Settings().timeStamp ? capture::FormatTimeStamp(clock.Now()) : "";
    capture::TakeSnapshot(first.data.data(), first.data.size(), first.width, first.height, first.format, file,
                          timeStamp);
    if (!file.ok()) return Fail("snapshot: " + output + ": " + (file.error().empty() ? "not written" : file.error()));
    std::printf("%s\n", output.c_str());
    return kExitOk;
  }

  // A recording by hand is REC with motion detection off: it records from
  // the first frame. The user's own "Motion" is put back afterwards.
  const uint32_t motion = engine.Settings().motion;
  if (mode == Mode::kRecord) {
    // The capture thread works from its own copy of the streaming settings.
    engine.WithSettings([&engine](app::AppSettings& s) {
      s.motion = 0;
      engine.WithState([&s](capture::SurveillanceState& state) { capture::ApplyStreamingSettings(state, s); });
    });
  }
  // With a timetable the program waits disarmed, as the idle window does, and
  // the controller's poll arms each due session by itself.
  if (!schedule) engine.controller().ArmSurveillance();
  if (showMotion) {
    // Counts from before the run's start would mislead.
    engine.WithState([](capture::SurveillanceState& state) { state.changedBlocksPeak = -1; });
    loop.Start(kShowMotionTimer, kShowMotionMs);
  }

  auto deadline = seconds >= 0 ? std::chrono::steady_clock::now() + std::chrono::seconds(seconds)
                               : std::chrono::steady_clock::time_point::max();
  if (!view.failed()) loop.Run(deadline);

  engine.Shutdown();
  stopSignalThread();
  if (mode == Mode::kRecord && !app::WriteDwordSetting(*registry, "Motion", motion))
    std::fprintf(stderr, "vigilorix-cli: record: could not put \"Motion\" back to %u\n", motion);
  view.PrintSummary();
  return view.failed() ? kExitError : kExitOk;
}

}  // namespace

int RunWatch(const Args& args) { return RunEngine(args, Mode::kWatch); }
int RunRecord(const Args& args) { return RunEngine(args, Mode::kRecord); }
int RunSnapshot(const Args& args) { return RunEngine(args, Mode::kSnapshot); }

}  // namespace vigilorix::cli
