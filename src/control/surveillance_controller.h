// The surveillance controller: arms and disarms detection, starts and ends
// recordings, runs timetable sessions, plays the alarm and sends the automatic
// mail notice.
//
// Three things drive it: the user's REC and Stop (ArmSurveillance,
// DisarmSurveillance), timer ticks (OnTimer, on the view's thread), and the
// frame callback on the capture thread, which calls StartRecording,
// StopRecording and DisarmSurveillance while it holds stateLock. Every entry
// point takes stateLock (it is recursive), so ticks and frames never
// interleave.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/app_settings.h"
#include "app/sound_output.h"
#include "capture/frame_pipeline.h"
#include "capture/surveillance_state.h"
#include "control/catalogue.h"
#include "control/controller_ports.h"
#include "control/keep_free.h"
#include "mail/mail_transport.h"
#include "schedule/timetable.h"

namespace vigilorix::control {

inline constexpr char kCaptureInitFailed[] = "Could not initialize the capture device";
inline constexpr char kCaptureLost[] = "The capture device was lost";
inline constexpr char kSoundLost[] = "The sound capture device was lost: recording without sound";
inline constexpr char kRecordingError[] = "   Recording error";
inline constexpr int kDefaultSessionSeconds = 86400;

struct ControllerDeps {
  app::AppSettings* settings = nullptr;
  capture::SurveillanceState* state = nullptr;
  Catalogue* catalogue = nullptr;
  Timers* timers = nullptr;
  Clock* clock = nullptr;
  DiskSpace* disk = nullptr;
  ControllerView* view = nullptr;
  Recorder* recorder = nullptr;
  CaptureControl* capture = nullptr;
  app::SoundOutput* sound = nullptr;  // null: the alarm is silent
  // Finds the mail transport the settings allow; null: no mail.
  std::function<mail::MailTransportLoad(const app::AppSettings&)> loadMailTransport;
};

class SurveillanceController : public capture::PipelineHooks, public capture::SnapshotWriter {
 public:
  explicit SurveillanceController(const ControllerDeps& deps);
  ~SurveillanceController();
  SurveillanceController(const SurveillanceController&) = delete;
  SurveillanceController& operator=(const SurveillanceController&) = delete;

  // Sets up the capture device with driverIndex; on success loads the
  // timetable, starts polling it and starts streaming.
  bool InitCapture(int driverIndex);
  void ArmSurveillance();
  void DisarmSurveillance() override;
  bool StartRecording() override;
  void StopRecording() override;
  void SetMotionIndicator(bool enabled) override { d_.view->SetMotionIndicator(enabled); }
  // The camera went away: the recording is finished so it plays, and the
  // restart timer brings streaming back when the camera returns.
  void CaptureLost(const std::string& why) override;
  void SoundLost(const std::string& why) override;

  // Snapshots: named like recordings and entered in the catalogue.
  std::string MakeSnapshotPath() override;
  void SnapshotSaved(const std::string& path, bool ok, const std::string& error) override;
  void StartScheduledSession(const schedule::ScheduleEntry& entry);
  void OnTimer(int id);

  // Ends the run: stops streaming, finishes a running recording so its file is
  // complete, and waits for the alarm and mail workers.
  void Shutdown();

  void SetOptionDialogOpen(bool open);
  schedule::Timetable& timetable() { return timetable_; }
  int sessionSeconds() const { return sessionSeconds_; }
  // The recording being written, or empty.
  std::string currentRecording() const;

  // Plays AppPath + "alarm.wav" on a worker thread.
  void PlayAlarm();
  // Cuts and mails the newest recording or snapshot, as the settings say.
  void AfterRecordingMail();

 private:
  void RunWorker(std::function<void()> work);
  void ReapWorkers(bool all);
  void SetArmedButtons(bool armed);
  int64_t FreeMegabytes();
  // Deletes the oldest catalogued files while less than "KeepFreeMiB" is free.
  void KeepFreeSpace();
  void SessionWatch();

  ControllerDeps d_;
  schedule::Timetable timetable_;
  int sessionSeconds_ = kDefaultSessionSeconds;
  int sessionElapsed_ = 0;
  uint64_t sessionStartMs_ = 0;
  bool optionDialogOpen_ = false;
  int captureRestartTries_ = 0;
  std::string currentRecording_;
  FreeSpaceKeeper keeper_;

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex workersLock_;
  std::list<Worker> workers_;
};

}  // namespace vigilorix::control
