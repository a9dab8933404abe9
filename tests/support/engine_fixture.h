// The wired engine for tests: the real test-scene camera, the real recording
// session and encoders, the real registry on a temporary file; fakes only
// where this machine has nothing real (manual timers and clock kept in step
// with real time, a view that records what it is told, fixed free space, a
// mail transport that keeps the messages).
//
//   EngineFixture f({.first = 1, .period = 1000, .walk = 2});
//   f.engine().WithSettings([](app::AppSettings& s) { s.audio = 1; });
//   ASSERT_TRUE(f.Start());
//   f.engine().controller().ArmSurveillance();
//   f.Run(8000);                       // 8 s of frames, ticks when they are due
//   f.view.Details(ControllerEvent::kRecordingStopped) ...
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/engine.h"
#include "mail/mail_transport.h"
#include "platform/capture_drivers.h"
#include "platform/registry_sqlite.h"
#include "support/controller_fakes.h"
#include "support/test_support.h"

namespace vigilorix::test {

// Keeps every message it is handed and answers success.
class KeptMailTransport final : public mail::MailTransport {
 public:
  mail::MailResult SendMail(const mail::MailMessage& message, uint32_t flags) override;
  std::vector<mail::MailMessage> Messages();

 private:
  std::mutex mutex_;
  std::vector<mail::MailMessage> messages_;
};

class EngineFixture {
 public:
  // The test scene's person crosses the room on `timeline`. The settings are
  // loaded from a fresh registry with the temporary directory as the start
  // directory; recordings go to its "cap/" folder at 176 × 144, alarm off.
  explicit EngineFixture(platform::TestSceneTimeline timeline = {});
  ~EngineFixture();
  EngineFixture(const EngineFixture&) = delete;
  EngineFixture& operator=(const EngineFixture&) = delete;

  control::Engine& engine() { return *engine_; }
  // Starts the engine; the manual clock's zero is now.
  bool Start(const control::EngineStart& start = {});
  // Lets `ms` of real time pass, delivering each timer tick when it is due.
  void Run(uint64_t ms);
  // Shuts the engine down (saving the settings), as the programs do at exit.
  void Shutdown() { engine_->Shutdown(); }

  std::string captureDirectory() const { return dir / "cap/"; }

  TempDir dir;
  platform::SqliteRegistry registry;
  platform::LinuxCaptureDriverList drivers;
  control::test::ManualTimers timers;
  control::test::FixedDisk disk;
  control::test::RecordingView view;
  std::shared_ptr<KeptMailTransport> transport = std::make_shared<KeptMailTransport>();

 private:
  std::chrono::steady_clock::time_point zero_;
  std::unique_ptr<control::Engine> engine_;
};

// ffmpeg's complaints about a file ("" when it decodes cleanly), or why it
// could not run.
std::string DecodeErrors(const std::string& path);
// Codec names of a file's streams, one per line ("mpeg1video\nmp2\n").
std::string StreamCodecs(const std::string& path);
// The file's duration by ffprobe, in seconds (negative when unknown).
double DurationSeconds(const std::string& path);

}  // namespace vigilorix::test
