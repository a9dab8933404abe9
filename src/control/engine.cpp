#include "control/engine.h"

#include "recording/recording_session.h"

namespace vigilorix::control {

void Engine::Preview::OnPreviewFrame(const capture::VideoFrame& frame, const capture::VideoFormatHeader& format) {
  // Held during the call so that Set returns only once no callback runs.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!callback_) return;
  PreviewFrame out;
  out.data = frame.data;
  out.bytes = frame.bytesUsed;
  out.width = format.width;
  out.height = format.height < 0 ? -format.height : format.height;
  out.format = capture::FormatFromCompression(format.compression);
  out.timeStamp = frame.timeStamp;
  callback_(out);
}

void Engine::Preview::Set(PreviewCallback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = std::move(callback);
}

Engine::Engine(const EngineParts& parts)
    : parts_(parts),
      catalogue_(*parts.registry),
      hostMessages_(*parts.view),
      pipeline_(state_),
      captureSession_(state_, *parts.drivers),
      recorder_(recording::RecordingSession::Instance()),
      captureControl_(captureSession_) {
  captureSession_.SetHost(parts_.captureHost != nullptr ? parts_.captureHost : &hostMessages_);
  captureSession_.SetFrameSink(&pipeline_);
  captureSession_.SetPreviewSink(&preview_);
  captureSession_.SetMixer(parts_.mixer);

  ControllerDeps deps;
  deps.settings = &settings_;
  deps.state = &state_;
  deps.catalogue = &catalogue_;
  deps.timers = parts_.timers;
  deps.clock = parts_.clock;
  deps.disk = parts_.disk;
  deps.view = parts_.view;
  deps.recorder = &recorder_;
  deps.capture = &captureControl_;
  deps.sound = parts_.sound;
  deps.loadMailTransport = parts_.loadMailTransport;
  controller_ = std::make_unique<SurveillanceController>(deps);

  pipeline_.SetHooks(controller_.get());
  pipeline_.SetRecordingSink(&recorder_);
  recorder_.SetBeforeStop([this] { pipeline_.FinishPreRecord(); });
  pipeline_.SetSnapshotWriter(controller_.get());
  if (parts_.clock) pipeline_.SetWallClock([clock = parts_.clock] { return clock->Now(); });
}

Engine::~Engine() {
  if (!stopped_) Stop();
}

bool Engine::LoadSettings(const std::string& defaultAppPath) {
  std::lock_guard<std::recursive_mutex> lock(state_.stateLock);
  return app::LoadSettings(*parts_.registry, settings_, defaultAppPath);
}

app::AppSettings Engine::Settings() {
  std::lock_guard<std::recursive_mutex> lock(state_.stateLock);
  return settings_;
}

bool Engine::Start(const EngineStart& start) {
  int driver;
  std::string driverId;
  {
    std::lock_guard<std::recursive_mutex> lock(state_.stateLock);
    if (start.width > 0 && start.height > 0) {
      savedWidth_ = settings_.width;
      savedHeight_ = settings_.height;
      settings_.width = static_cast<uint32_t>(start.width);
      settings_.height = static_cast<uint32_t>(start.height);
    }
    if (start.driver) {
      savedDriver_ = settings_.driver;
      savedDriverId_ = settings_.driverId;
    } else {
      driverId = settings_.driverId;
    }
    driver = start.driver ? *start.driver : static_cast<int>(settings_.driver);
    capture::ApplyCaptureSettings(state_, settings_);
  }
  // Indexes change as cameras are plugged in and out: the saved camera is
  // looked for by its stable id first, and only when it is absent does the
  // saved index count.
  if (!driverId.empty()) {
    const int found = parts_.drivers->FindStableId(driverId);
    if (found >= 0) driver = found;
  }
  started_ = true;
  parts_.timers->Start(kClockTimer, 1000);
  if (!controller_->InitCapture(driver)) return false;
  // Only a camera that was set up is remembered: one that failed (busy, say)
  // keeps the id it had, so it is looked for again next time.
  const std::string stableId = parts_.drivers->StableId(driver);
  std::lock_guard<std::recursive_mutex> lock(state_.stateLock);
  settings_.driverId = stableId;
  return true;
}

std::string Engine::captureError() const { return captureSession_.lastError(); }

bool Engine::IsStreaming() const { return captureSession_.QueryStreaming() == capture::CapBusy; }

void Engine::OnTimer(int id) { controller_->OnTimer(id); }

void Engine::SetPreviewCallback(PreviewCallback callback) { preview_.Set(std::move(callback)); }

void Engine::Stop() {
  stopped_ = true;
  // Disarms, finishes the recording so its file is complete and waits for
  // the alarm and mail workers; the capture thread has left by then.
  controller_->Shutdown();
  captureSession_.DisconnectDriver();
  parts_.timers->Stop(kClockTimer);
  parts_.timers->Stop(kTimetableTimer);
  parts_.timers->Stop(kCaptureRestartTimer);
}

void Engine::Shutdown() {
  if (stopped_) return;
  Stop();
  if (!started_) return;
  SaveSettings();
}

void Engine::SaveSettings() {
  std::lock_guard<std::recursive_mutex> lock(state_.stateLock);
  // A timetable's settings are kept; what Start changed for this run is not.
  app::AppSettings stored = settings_;
  if (savedWidth_) stored.width = *savedWidth_;
  if (savedHeight_) stored.height = *savedHeight_;
  if (savedDriver_) stored.driver = *savedDriver_;
  if (savedDriverId_) stored.driverId = *savedDriverId_;
  app::SaveSettings(*parts_.registry, stored);
}

}  // namespace vigilorix::control
