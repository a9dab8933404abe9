// The whole program's capture-to-recording path in one test process, fed by a
// simulated webcam through libv4lconvert: the V4L2 driver, the capture
// session, the frame pipeline, the controller and the recording session, as
// the headless watch command wires them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "capture/capture_session.h"
#include "capture/frame_pipeline.h"
#include "control/catalogue.h"
#include "control/session_adapters.h"
#include "control/surveillance_controller.h"
#include "platform/capture_drivers.h"
#include "platform/registry_sqlite.h"
#include "platform/system_services.h"
#include "recording/recording_session.h"
#include "support/camera/converting_device.h"
#include "support/camera/sim_camera.h"
#include "support/test_support.h"

namespace vigilorix::test {

// What the controller tells the user, kept for the test to read.
class LoggingView final : public control::ControllerView, public capture::CaptureHost {
 public:
  void EnableButton(control::Button, bool) override {}
  void SetLamp(int) override {}
  void ShowRecordedFiles() override {}
  void ShowClock(std::time_t) override {}
  void SetMotionIndicator(bool) override {}
  void ShowMessage(const std::string& text) override;
  void OnEvent(control::ControllerEvent event, const std::string& detail) override;

  std::vector<std::string> messages() const;
  std::vector<std::string> events() const;  // "recording started PATH", ...

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  std::vector<std::string> events_;
};

class CameraRig {
 public:
  // Settings as a user would leave them: `width` × `height`, REC records at
  // once (no motion detection), no alarm, sound as given.
  explicit CameraRig(SimCameraProfile profile, int width = 320, int height = 240, bool sound = false);
  ~CameraRig();

  SimCamera& camera() { return camera_; }
  capture::SurveillanceState& state() { return state_; }
  capture::CaptureSession& session() { return captureSession_; }
  control::SurveillanceController& controller() { return *controller_; }
  platform::LinuxCaptureDriverList& drivers() { return drivers_; }
  LoggingView& view() { return view_; }
  app::AppSettings& settings() { return settings_; }

  bool InitCapture() { return controller_->InitCapture(0); }
  // REC: arms and, with motion detection off, records from the next frame.
  void Arm() { controller_->ArmSurveillance(); }
  // Delivers timer ticks for that long.
  void Run(int milliseconds);
  // Delivers timer ticks until the event line "<what> ..." has come (true),
  // or a minute has passed: a loaded machine may take long for the first frames.
  bool RunUntilEvent(const std::string& what);
  bool RunUntil(const std::function<bool()>& done);
  // As the program ends: the recording is finished, the driver let go.
  void Shutdown();

  // The path of the first event line "<what> PATH", or "".
  std::string EventPath(const std::string& what) const;

 private:
  TempDir dir_;
  SimCamera camera_;
  ConvertingDevice libv4l_;
  platform::LinuxCaptureDriverList drivers_;
  platform::SqliteRegistry registry_;
  app::AppSettings settings_;
  capture::SurveillanceState state_;
  LoggingView view_;
  control::Catalogue catalogue_;
  platform::EventLoop loop_;
  platform::SystemClock clock_;
  platform::StatvfsDiskSpace disk_;
  control::SessionRecorder recorder_;
  capture::FramePipeline pipeline_;
  capture::CaptureSession captureSession_;
  control::SessionCaptureControl captureControl_;
  std::unique_ptr<control::SurveillanceController> controller_;
  bool shutDown_ = false;
};

platform::CaptureDriverListOptions SimDriverListOptions(SimCamera& camera, ConvertingDevice& libv4l);

// ffmpeg's view of a recording: "WIDTHxHEIGHT frames" of its video stream,
// decoded all the way through; "" when ffmpeg complained.
std::string DecodedVideo(const std::string& path, std::string* errors = nullptr);

}  // namespace vigilorix::test
