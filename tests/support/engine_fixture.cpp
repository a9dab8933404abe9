/*
 * Builds a control::Engine wired to test parts: a registry in a temporary directory, a driver list
 * holding only the test scene, a mail transport that keeps messages, manual timers serving as
 * clock, a fixed disk and a recording view. Run moves manual time forward while sleeping the real
 * thread to match, so frames the scene produces in real time stay in step with timer ticks. Free
 * helpers ask ffmpeg and ffprobe about written files.
 */
#include "support/engine_fixture.h"

#include <cstdlib>
#include <thread>

namespace vigilorix::test {

// Every message is reported as sent; the numeric argument is ignored.
mail::MailResult KeptMailTransport::SendMail(const mail::MailMessage& message, uint32_t) {
  std::lock_guard lock(mutex_);
  messages_.push_back(message);
  return mail::MailResult::kSuccess;
}

// Returns a copy taken under the lock, so a test can read while the engine's thread is still
// sending.
std::vector<mail::MailMessage> KeptMailTransport::Messages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

namespace {

platform::CaptureDriverListOptions SceneOnly(platform::TestSceneTimeline timeline) {
  platform::CaptureDriverListOptions options;
  options.devicePattern = "/nonexistent/vigilorix-video%d";  // no camera: the test scene is driver 0
  options.timeline = timeline;
  return options;
}

}  // namespace

EngineFixture::EngineFixture(platform::TestSceneTimeline timeline)
    : registry(dir / "registry.sqlite3"), drivers(SceneOnly(timeline)) {
  control::EngineParts parts;
  parts.registry = &registry;
  parts.drivers = &drivers;
  // Each settings load returns the transport captured here, whatever the settings say.
  parts.loadMailTransport = [transport = transport](const app::AppSettings&) {
    mail::MailTransportLoad load;
    load.transport = transport;
    return load;
  };
  parts.timers = &timers;
  // The same object serves both roles, so Now(), MonotonicMs() and timer ticks follow one manual
  // clock.
  parts.clock = &timers;
  parts.disk = &disk;
  parts.view = &view;
  engine_ = std::make_unique<control::Engine>(parts);
  // Settings are loaded from the temporary directory, then overridden with the fixture's capture
  // folder, 176×144 frames and alarm 0.
  engine_->LoadSettings(dir.path().string());
  engine_->WithSettings([this](app::AppSettings& s) {
    s.directory = captureDirectory();
    s.width = 176;
    s.height = 144;
    s.alarm = 0;
  });
}

// Resetting in the body destroys the engine while every part it was given still exists.
EngineFixture::~EngineFixture() { engine_.reset(); }

bool EngineFixture::Start(const control::EngineStart& start) {
  // Anchors real time to manual time: if nowMs() is 500 at Start, zero_ lies 500 ms back, so
  // manual time 700 falls 200 ms of real time later.
  zero_ = std::chrono::steady_clock::now() - std::chrono::milliseconds(timers.nowMs());
  return engine_->Start(start);
}

void EngineFixture::Run(uint64_t ms) {
  // Before each due tick, and before the end, the thread sleeps until that manual time's real
  // moment.
  timers.Advance(ms, *engine_,
                 [this](uint64_t due) { std::this_thread::sleep_until(zero_ + std::chrono::milliseconds(due)); });
}

std::string DecodeErrors(const std::string& path) {
  CommandResult r = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(path) + " -f null -");
  // A failed run with nothing on stderr still yields text, so an empty result means a clean
  // decode.
  if (r.exitCode != 0 && r.err.empty()) return "ffmpeg exited with " + std::to_string(r.exitCode);
  return r.err;
}

std::string StreamCodecs(const std::string& path) {
  // One codec name per stream, one per line.
  return RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + ShellQuote(path)).out;
}

double DurationSeconds(const std::string& path) {
  CommandResult r = RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + ShellQuote(path));
  char* end = nullptr;
  double seconds = std::strtod(r.out.c_str(), &end);
  // When strtod parses nothing (empty or non-numeric output), the result is -1.
  return end == r.out.c_str() ? -1 : seconds;
}

}  // namespace vigilorix::test
