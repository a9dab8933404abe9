/*
 * Implements the test rig that wires a simulated camera, the capture session, the frame pipeline,
 * the controller and the recorder together, plus a view that logs what the controller reports.
 * Tests drive the rig by running the event loop in steps of time and then searching the logged
 * event lines. `DecodedVideo` checks a finished recording with ffprobe.
 */
#include "platform/camera_rig.h"

#include <chrono>

namespace vigilorix::test {

// Every access takes `mutex_`, and the getters return copies, so the test reads a snapshot while
// capture goes on.
void LoggingView::ShowMessage(const std::string& text) {
  std::lock_guard lock(mutex_);
  messages_.push_back(text);
}

void LoggingView::OnEvent(control::ControllerEvent event, const std::string& detail) {
  using E = control::ControllerEvent;
  std::string what;
  // These words are what `EventPath` searches for. The detail follows after a single space, as in
  // "recording stopped /dir/cap/file.mpg".
  switch (event) {
    case E::kArmed: what = "armed"; break;
    case E::kDisarmed: what = "disarmed"; break;
    case E::kRecordingStarted: what = "recording started"; break;
    case E::kRecordingStopped: what = "recording stopped"; break;
    case E::kRecordingFailed: what = "recording failed"; break;
    case E::kSnapshot: what = "snapshot"; break;
    case E::kMailSent: what = "mail sent"; break;
    case E::kMailFailed: what = "mail failed"; break;
    case E::kOldFileDeleted: what = "deleted"; break;
    case E::kDeleteFailed: what = "could not delete"; break;
  }
  std::lock_guard lock(mutex_);
  events_.push_back(detail.empty() ? what : what + " " + detail);
}

std::vector<std::string> LoggingView::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::string> LoggingView::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

platform::CaptureDriverListOptions SimDriverListOptions(SimCamera& camera, ConvertingDevice& libv4l) {
  platform::CaptureDriverListOptions options;
  // Streaming goes through the libv4l conversion device, while probing talks to the simulated
  // camera directly.
  options.device = libv4l.ops();
  options.probe = camera.ops();
  return options;
}

// Members are built in the order they are declared in the header: `libv4l_` needs `camera_`,
// `drivers_` needs both, and `registry_` needs `dir_`.
CameraRig::CameraRig(SimCameraProfile profile, int width, int height, bool sound)
    : camera_(std::move(profile)),
      libv4l_(camera_.ops()),
      drivers_(SimDriverListOptions(camera_, libv4l_)),
      registry_(dir_ / "registry.sqlite3"),
      catalogue_(registry_),
      recorder_(recording::RecordingSession::Instance()),
      pipeline_(state_),
      captureSession_(state_, drivers_),
      captureControl_(captureSession_) {
  // The capture directory keeps a trailing slash.
  settings_.directory = (dir_ / "cap") + "/";
  settings_.appPath = dir_.path().string() + "/";
  settings_.width = static_cast<uint32_t>(width);
  settings_.height = static_cast<uint32_t>(height);
  settings_.motion = 0;
  settings_.alarm = 0;
  settings_.audio = sound ? 1 : 0;
  // Applied only after every field above is filled in, so the capture state starts from these
  // values.
  capture::ApplyCaptureSettings(state_, settings_);
  captureSession_.SetHost(&view_);
  captureSession_.SetFrameSink(&pipeline_);

  control::ControllerDeps deps;
  deps.settings = &settings_;
  deps.state = &state_;
  deps.catalogue = &catalogue_;
  deps.timers = &loop_;
  deps.clock = &clock_;
  deps.disk = &disk_;
  deps.view = &view_;
  deps.recorder = &recorder_;
  deps.capture = &captureControl_;
  // Returns a default-constructed load, so the controller gets no mail transport in the rig.
  deps.loadMailTransport = [](const app::AppSettings&) { return mail::MailTransportLoad{}; };
  controller_ = std::make_unique<control::SurveillanceController>(deps);
  // The pipeline's hooks can only be set here, because `controller_` is created in the body, after
  // all the members.
  pipeline_.SetHooks(controller_.get());
  pipeline_.SetRecordingSink(&recorder_);
  pipeline_.SetSnapshotWriter(controller_.get());
  loop_.SetTickHandler([this](int id) { controller_->OnTimer(id); });
}

CameraRig::~CameraRig() { Shutdown(); }

void CameraRig::Run(int milliseconds) {
  loop_.Run(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds));
}

bool CameraRig::RunUntilEvent(const std::string& what) {
  return RunUntil([&] { return !EventPath(what).empty(); });
}

// `done` is checked before each 50 ms step, so a condition that already holds returns true at
// once. After a minute the loop gives up and returns false.
bool CameraRig::RunUntil(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    Run(50);
  }
  return true;
}

void CameraRig::Shutdown() {
  // `shutDown_` makes this run only once, so a test's own Shutdown and the destructor's call do
  // not both act.
  if (shutDown_) return;
  shutDown_ = true;
  controller_->Shutdown();
  captureSession_.DisconnectDriver();
}

// Matching "<what> " with the space means a line with no detail, such as "armed", never matches
// and yields "".
std::string CameraRig::EventPath(const std::string& what) const {
  for (const std::string& line : view_.events())
    if (line.rfind(what + " ", 0) == 0) return line.substr(what.size() + 1);
  return {};
}

// ffprobe prints "WIDTHxHEIGHTxFRAMES" plus a newline. A nonzero exit or any text on stderr counts
// as failure. `errors`, when given, receives stderr even on success.
std::string DecodedVideo(const std::string& path, std::string* errors) {
  CommandResult r = RunCommand(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=width,height,nb_read_frames -of csv=p=0:s=x " +
      ShellQuote(path));
  if (errors) *errors = r.err;
  if (r.exitCode != 0 || !r.err.empty()) return {};
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == 'x')) out.pop_back();
  // "320x240x57" → "320x240 57"
  size_t last = out.rfind('x');
  // Output with no 'x' at all comes back as it is.
  if (last == std::string::npos) return out;
  return out.substr(0, last) + " " + out.substr(last + 1);
}

}  // namespace vigilorix::test
