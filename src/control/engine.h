// The engine: the one object both programs build to watch and record. It
// wires the capture session, the frame pipeline, the recording session, the
// surveillance controller, the recorded-files catalogue, the timetable and the
// mail notices, and it owns the order in which they start and stop. The
// platform pieces (registry, drivers, sound, mixer, mail, timers, clock, disk,
// the window) come in as EngineParts, so the engine itself knows nothing of
// Linux or of Qt.
//
// Calling order, all on the program's control thread (the UI thread, or the
// headless program's event loop):
//
//   Engine engine(parts);                  // nothing runs yet
//   engine.LoadSettings(defaultAppPath);   // every setting read (missing ones created)
//   ... lay out the window from engine.Settings() ...
//   if (!engine.Start()) { ... engine.captureError() ... }
//                                          // clock timer, then capture set-up: the
//                                          // timetable is loaded and polled, streaming starts
//   timer ticks:         engine.OnTimer(id);
//   REC / Stop:          engine.controller().ArmSurveillance() / DisarmSurveillance();
//   a dialog's edits:    engine.WithSettings([&](app::AppSettings& s) { ... });
//   the live picture:    engine.SetPreviewCallback(fn);   // fn runs on the capture thread
//   engine.Shutdown();                     // disarms, finishes any recording so its file is
//                                          // complete, stops and disconnects capture, stops
//                                          // the timers, waits for alarm and mail, saves settings
//
// Destroying an engine that was started but not shut down stops everything the
// same way but saves nothing. Never call Start, Shutdown or the destructor with
// stateLock held: they wait for the capture thread, which takes it.
//
// The recording session and the encoders are single-instance, so a process
// holds one engine at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/app_settings.h"
#include "app/registry.h"
#include "app/sound_output.h"
#include "capture/capture_driver.h"
#include "capture/capture_session.h"
#include "capture/frame_pipeline.h"
#include "capture/surveillance_state.h"
#include "control/catalogue.h"
#include "control/controller_ports.h"
#include "control/session_adapters.h"
#include "control/surveillance_controller.h"
#include "mail/mail_transport.h"

namespace vigilorix::control {

// What the engine needs from the platform. The engine does not own them; each
// must outlive it. Those marked optional may be null.
struct EngineParts {
  app::Registry* registry = nullptr;              // settings and the recorded-files catalogue
  capture::CaptureDriverList* drivers = nullptr;  // cameras by index
  app::SoundOutput* sound = nullptr;              // optional: the alarm is silent without it
  capture::Mixer* mixer = nullptr;                // optional: master volume and mute
  // Finds the mail transport the settings allow; empty: no mail system.
  std::function<mail::MailTransportLoad(const app::AppSettings&)> loadMailTransport;
  Timers* timers = nullptr;  // ticks come back through Engine::OnTimer
  Clock* clock = nullptr;
  DiskSpace* disk = nullptr;
  ControllerView* view = nullptr;
  // Optional: the capture session's messages and mixer refreshes; without it
  // the messages go to view->ShowMessage.
  capture::CaptureHost* captureHost = nullptr;
};

// What Start may change for this run only: Shutdown saves the values the
// settings held before.
struct EngineStart {
  std::optional<int> driver;  // this driver instead of "Driver"
  int width = 0;              // nonzero: this size instead of "Width" × "Height"
  int height = 0;
};

// One frame of the live picture, valid only during the callback.
struct PreviewFrame {
  const uint8_t* data = nullptr;
  size_t bytes = 0;
  int width = 0;
  int height = 0;
  capture::FrameFormat format = capture::FormatNone;  // RGB rows are bottom-up
  uint32_t timeStamp = 0;                             // ms since streaming started
};

// Called on the capture thread at the preview rate: copy what is needed and
// hand it to the window's own thread; never block on that thread.
using PreviewCallback = std::function<void(const PreviewFrame&)>;

class Engine {
 public:
  explicit Engine(const EngineParts& parts);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Reads every setting from the registry; on a first start AppPath becomes
  // defaultAppPath and Directory its recordings/ folder. True on a first start
  // (the caller then makes the data directory). Call before Start.
  bool LoadSettings(const std::string& defaultAppPath);

  // Starts the clock timer and sets up capture with the "Driver" setting (or
  // the override): the camera named by "DriverId" wherever the list has it
  // now, else the driver at that index. On success the driver's stable id is
  // kept in "DriverId", the timetable is loaded and polled and frames
  // flow. False when the capture device could not be set up (the view was
  // told "Could not initialize the capture device"); the engine then stays
  // without capture until Shutdown.
  bool Start(const EngineStart& start = {});
  // Why capture could not be set up, when the driver said ("" otherwise).
  std::string captureError() const;
  // True while the driver delivers frames (a file source ends by itself).
  bool IsStreaming() const;

  // A tick of one of the controller's timers.
  void OnTimer(int id);

  // Ends the run in a safe order and saves the settings. Idempotent.
  void Shutdown();
  // Writes the settings to the registry now, as Shutdown does: what Start
  // changed for this run only is written as it was before.
  void SaveSettings();

  SurveillanceController& controller() { return *controller_; }
  Catalogue& catalogue() { return catalogue_; }
  capture::CaptureSession& captureSession() { return captureSession_; }

  // Runs fn(AppSettings&) with stateLock held: the capture thread reads the
  // settings under it, so every change to them goes through here.
  template <typename Fn>
  decltype(auto) WithSettings(Fn&& fn) {
    std::lock_guard<std::recursive_mutex> lock(state_.stateLock);
    return fn(settings_);
  }
  // Runs fn(SurveillanceState&) with stateLock held.
  template <typename Fn>
  decltype(auto) WithState(Fn&& fn) {
    std::lock_guard<std::recursive_mutex> lock(state_.stateLock);
    return fn(state_);
  }
  // A copy of the settings, taken under stateLock.
  app::AppSettings Settings();

  // Installs (or with an empty function removes) the receiver of the live
  // picture. Callable at any time from the control thread; once it returns,
  // the previous callback is not running and will not run again.
  void SetPreviewCallback(PreviewCallback callback);

 private:
  class Preview final : public capture::PreviewSink {
   public:
    void OnPreviewFrame(const capture::VideoFrame& frame, const capture::VideoFormatHeader& format) override;
    void Set(PreviewCallback callback);

   private:
    std::mutex mutex_;
    PreviewCallback callback_;
  };
  class HostMessages final : public capture::CaptureHost {
   public:
    explicit HostMessages(ControllerView& view) : view_(view) {}
    void ShowMessage(const std::string& text) override { view_.ShowMessage(text); }

   private:
    ControllerView& view_;
  };

  // Stops streaming, finishes any recording, disconnects and stops the timers.
  void Stop();

  EngineParts parts_;
  app::AppSettings settings_;
  capture::SurveillanceState state_;
  Catalogue catalogue_;
  HostMessages hostMessages_;
  Preview preview_;
  capture::FramePipeline pipeline_;
  capture::CaptureSession captureSession_;
  SessionRecorder recorder_;
  SessionCaptureControl captureControl_;
  std::unique_ptr<SurveillanceController> controller_;

  // Values Start replaced for this run only, put back before saving.
  std::optional<uint32_t> savedDriver_;
  std::optional<std::string> savedDriverId_;
  std::optional<uint32_t> savedWidth_, savedHeight_;
  bool started_ = false;
  bool stopped_ = false;
};

}  // namespace vigilorix::control
