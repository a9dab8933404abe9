/*
 * Runs the surveillance cycle: arming and disarming, recording files, free-space upkeep, the
 * timetable, the alarm sound and mail notices. Most steps take the recursive stateLock from
 * SurveillanceState, so StopRecording can call DisarmSurveillance and AfterRecordingMail while
 * holding it. Timers drive progress, and OnTimer maps each id to one step: counting recording
 * seconds, polling the timetable, watching a scheduled session or retrying capture. Alarm playback
 * and mail delivery run on worker threads kept in a list. The list is reaped as new workers start,
 * and Shutdown and the destructor join every worker.
 */
#include "control/surveillance_controller.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "mail/cut_down.h"
#include "mail/mail_notice.h"
#include "mail/notices.h"

namespace vigilorix::control {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Disabled while armed.
constexpr Button kArmedButtons[] = {Button::kOption, Button::kSched, Button::kClose, Button::kHelp,
                                    Button::kHome,   Button::kRec,   Button::kMail};

// Fewer free megabytes than this refuse to arm and end a timetable session.
constexpr int64_t kMinimumFreeMegabytes = 6;
// The free-space pass runs once a minute while a recording is running.
constexpr int kKeepFreeMs = 60000;

}  // namespace

// The path is set again in InitCapture from the settings as they are then.
SurveillanceController::SurveillanceController(const ControllerDeps& deps) : d_(deps) {
  timetable_.SetPath(d_.settings->appPath + schedule::kScheduleFileName);
}

// Joins every worker, so a running alarm or mail keeps the destructor waiting.
SurveillanceController::~SurveillanceController() { ReapWorkers(true); }

std::string SurveillanceController::currentRecording() const {
  Lock lock(d_.state->stateLock);
  return currentRecording_;
}

void SurveillanceController::SetOptionDialogOpen(bool open) {
  Lock lock(d_.state->stateLock);
  optionDialogOpen_ = open;
}

bool SurveillanceController::InitCapture(int driverIndex) {
  {
    Lock lock(d_.state->stateLock);
    // The driver is stored under the lock because the settings are read under it elsewhere; the
    // set-up itself runs without the lock.
    d_.settings->driver = static_cast<uint32_t>(driverIndex);
  }
  bool ok = d_.capture->SetUpCapture(driverIndex);
  Lock lock(d_.state->stateLock);
  // Any failure below leaves captureReady false, which makes ArmSurveillance and
  // DisarmSurveillance return at once.
  d_.state->captureReady = ok;
  if (!ok) {
    d_.view->ShowMessage(kCaptureInitFailed);
    return false;
  }
  timetable_.SetPath(d_.settings->appPath + schedule::kScheduleFileName);
  timetable_.LoadTimetable();
  // The timetable is polled every 2 seconds; when streaming then fails, the poll stops again so no
  // session can start without frames.
  d_.timers->Start(kTimetableTimer, 2000);
  if (!d_.capture->StartStreaming()) {
    d_.state->captureReady = false;
    d_.timers->Stop(kTimetableTimer);
    d_.view->ShowMessage(kCaptureInitFailed);
    return false;
  }
  return true;
}

void SurveillanceController::CaptureLost(const std::string& why) {
  Lock lock(d_.state->stateLock);
  d_.view->ShowMessage(std::string(kCaptureLost) + (why.empty() ? "" : ": " + why));
  StopRecording();
  captureRestartTries_ = 0;
  // Retries streaming every 100 ms; OnTimer gives up after the 51st try, about 5 seconds later.
  d_.timers->Start(kCaptureRestartTimer, 100);
}

void SurveillanceController::SoundLost(const std::string& why) {
  d_.view->ShowMessage(std::string(kSoundLost) + (why.empty() ? "" : " (" + why + ")"));
}

void SurveillanceController::SetArmedButtons(bool armed) {
  for (Button b : kArmedButtons) d_.view->EnableButton(b, !armed);
  // Stop is disabled in both cases; after arming, kStopEnableTimer enables it.
  d_.view->EnableButton(Button::kStop, false);
}

int64_t SurveillanceController::FreeMegabytes() {
  int64_t kib = d_.disk->FreeKiB(d_.settings->directory);
  return kib / 1024;  // -1 (unknown) counts as 0
}

void SurveillanceController::KeepFreeSpace() {
  Lock lock(d_.state->stateLock);
  if (d_.settings->keepFreeMiB == 0) return;
  FreeSpaceKeeper::Report report =
      keeper_.Prune(*d_.catalogue, *d_.disk, d_.settings->directory, d_.settings->keepFreeMiB, currentRecording_);
  for (const std::string& line : report.deleted) d_.view->OnEvent(ControllerEvent::kOldFileDeleted, line);
  for (const std::string& line : report.failed) d_.view->OnEvent(ControllerEvent::kDeleteFailed, line);
}

void SurveillanceController::ArmSurveillance() {
  Lock lock(d_.state->stateLock);
  capture::SurveillanceState& s = *d_.state;
  // A repeated call, or one without capture, changes nothing.
  if (!s.captureReady || s.armed) return;
  // The poll stops while armed, so a due timetable entry cannot start another session.
  d_.timers->Stop(kTimetableTimer);
  // Old files make room first; the minimum below still holds when they cannot.
  keeper_.Forget();
  KeepFreeSpace();
  int64_t freeMb = FreeMegabytes();
  // Unknown free space counts as 0 MiB and refuses to arm.
  if (freeMb < kMinimumFreeMegabytes) {
    // Said in words, and as a failure event so an unattended program can stop.
    const std::string why = "only " + std::to_string(freeMb) + " MiB free in " + d_.settings->directory + " (" +
                            std::to_string(kMinimumFreeMegabytes) + " needed)";
    d_.view->ShowMessage(why);
    d_.view->OnEvent(ControllerEvent::kRecordingFailed, why);
    return;
  }
  // Reset on each arming: with cycle 0, at most one automatic mail is sent per arming.
  s.mailSentOnce = 0;
  SetArmedButtons(true);
  d_.view->SetLamp(kLampArmed);
  // Held below what a timer's int period takes (about 24 days).
  const int delayMs = static_cast<int>(std::min<int64_t>(int64_t{d_.settings->delayTime} * 1000, INT_MAX - 3000));
  // With motion on, watching begins when kArmTimer fires after delayMs (10000 for a delayTime of
  // 10), and Stop becomes usable 3 s later. Without motion, the watch is armed at once.
  if (d_.settings->motion != 0) {
    d_.timers->Start(kArmTimer, delayMs);
    d_.timers->Start(kStopEnableTimer, delayMs + 3000);
  } else {
    s.armed = true;
    // A zero makes the next SessionWatch tick take a new start time.
    sessionElapsed_ = 0;
    d_.timers->Start(kStopEnableTimer, 3000);
    d_.view->OnEvent(ControllerEvent::kArmed, {});
  }
}

void SurveillanceController::DisarmSurveillance() {
  Lock lock(d_.state->stateLock);
  capture::SurveillanceState& s = *d_.state;
  // Returns unless armed; a recording in progress keeps running under its own timer.
  if (!s.captureReady || !s.armed) return;
  s.armed = false;
  d_.timers->Stop(kSessionTimer);
  d_.timers->Stop(kStopEnableTimer);
  d_.view->SetLamp(kLampIdle);
  SetArmedButtons(false);
  // Polling resumes with a 3-second period.
  d_.timers->Start(kTimetableTimer, 3000);
  d_.view->OnEvent(ControllerEvent::kDisarmed, {});
}

bool SurveillanceController::StartRecording() {
  Lock lock(d_.state->stateLock);
  capture::SurveillanceState& s = *d_.state;
  // Only one recording at a time; false means this call started none.
  if (s.recording) return false;
  recording::RecordingParameters parameters;
  parameters.bitRate = static_cast<int32_t>(d_.settings->bitrate);
  // The size the capture delivers, which is not always the size asked for
  // (a camera or the test scene falls back to the nearest one it has): the
  // pictures handed to the session are that size.
  parameters.width = s.frameWidth;
  parameters.height = s.frameHeight;
  parameters.streamKind = d_.settings->audio != 0 ? recording::kStreamKindVideoSound : recording::kStreamKindVideo;
  // A capture directory named in the settings but not made yet is made now.
  std::error_code ec;
  // Errors are only collected in ec; a directory that still cannot be used shows up below as a
  // failed start.
  std::filesystem::create_directories(d_.settings->directory, ec);
  // Room is made before the file name is chosen and the file opened.
  KeepFreeSpace();
  std::string path = d_.catalogue->MakeCaptureFileName(CaptureFileKind::kRecording, d_.settings->directory);
  // A path cut short would write somewhere else: refuse it like any failed start.
  bool started = parameters.SetFileName(path) && d_.recorder->Start(parameters);
  if (!started) {
    const std::string why = d_.recorder->StartError();
    // The kBufferNew text is shown on its own before the general error message.
    if (why == recording::kBufferNew) d_.view->ShowMessage(why);
    d_.view->ShowMessage(kRecordingError);
    d_.view->OnEvent(ControllerEvent::kRecordingFailed, why.empty() ? path : path + ": " + why);
    return false;
  }
  s.recordingStreamKind = parameters.streamKind;
  s.recordingFrameRateCode = parameters.frameRateCode;
  s.recording = true;
  s.recordSeconds = 0;
  // Motion recordings last 5 seconds; others last sessionSeconds_, set by the last scheduled
  // session.
  s.recordLimitSeconds = d_.settings->motion != 0 ? 5 : sessionSeconds_;
  currentRecording_ = path;
  d_.timers->Start(kRecordTimer, 1000);
  if (d_.settings->keepFreeMiB != 0) d_.timers->Start(kKeepFreeTimer, kKeepFreeMs);
  // A snapshot is requested only for motion recordings whose automatic mail sends a snapshot, and
  // only while no mail has gone out this arming.
  if (d_.settings->autoSend && d_.settings->motion && !s.mailSentOnce &&
      d_.settings->mailType == mail::kMailTypeSnapshot)
    s.snapshotRequest = 1;
  d_.view->OnEvent(ControllerEvent::kRecordingStarted, path);
  if (d_.settings->alarm != 0) PlayAlarm();
  return true;
}

void SurveillanceController::StopRecording() {
  Lock lock(d_.state->stateLock);
  capture::SurveillanceState& s = *d_.state;
  if (!s.recording) return;
  d_.timers->Stop(kRecordTimer);
  d_.timers->Stop(kKeepFreeTimer);
  s.snapshotRequest = 0;
  // When the recorder does not report success, recording stays set and the lamp and file list are
  // left alone, so a later call tries to stop again.
  if (!d_.recorder->Stop()) return;
  // Read after Stop: finishing the file is where a full disk often shows.
  const std::string failure = d_.recorder->Failure();
  s.recordSeconds = 0;
  // The lamp returns to armed or idle, depending on whether watching goes on.
  d_.view->SetLamp(s.armed ? kLampArmed : kLampIdle);
  s.recording = false;
  std::string finished = currentRecording_;
  currentRecording_.clear();
  d_.view->OnEvent(ControllerEvent::kRecordingStopped, finished);
  d_.view->ShowRecordedFiles();
  if (!failure.empty()) {
    // The disk is full or the directory is gone: keep what was written, stop watching.
    d_.view->OnEvent(ControllerEvent::kRecordingFailed, failure);
    d_.view->ShowMessage(std::string(kRecordingError) + ": could not write " + finished);
    DisarmSurveillance();
    return;
  }
  // Mail follows only a recording that finished without a failure.
  AfterRecordingMail();
}

void SurveillanceController::AfterRecordingMail() {
  Lock lock(d_.state->stateLock);
  capture::SurveillanceState& s = *d_.state;
  // Runs only for automatic mail in motion mode, and not once a mail has counted for this arming.
  if (!d_.settings->autoSend || !d_.settings->motion || s.mailSentOnce) return;
  std::string recordingPath = d_.catalogue->newestRecording();
  if (d_.settings->mailType == mail::kMailTypeRecording)
    recordingPath = mail::CutDownRecording(recordingPath, d_.settings->cutSize);
  mail::AutomaticNotice notice = mail::MakeAutomaticNotice(*d_.settings, d_.catalogue->newestSnapshot(), recordingPath);
  auto load = d_.loadMailTransport ? d_.loadMailTransport(*d_.settings) : mail::MailTransportLoad{};
  if (load.transport == nullptr) {
    // A missing transport that gives no error is reported as no mail system.
    const mail::MailError why = load.error == mail::MailError::kNone ? mail::MailError::kNoMailSystem : load.error;
    d_.view->ShowMessage(mail::MailErrorText(why));
    d_.view->OnEvent(ControllerEvent::kMailFailed, mail::MailErrorText(why));
    // With cycle 0, a failed try also counts as this arming's one mail.
    if (d_.settings->cycle == 0) s.mailSentOnce = 1;
    return;
  }
  ControllerView* view = d_.view;
  // The worker holds copies of the notice and the transport load, and reports through the view
  // from its own thread without stateLock.
  RunWorker([notice, load, view] {
    mail::MailResult result = mail::SendAutomaticNotice(notice, load);
    if (mail::Delivered(result))
      view->OnEvent(ControllerEvent::kMailSent, notice.attachment);
    else
      view->OnEvent(ControllerEvent::kMailFailed, mail::MailResultText(result));
  });
  if (d_.settings->cycle == 0) s.mailSentOnce = 1;
}

void SurveillanceController::PlayAlarm() {
  // Without a sound output the alarm is skipped; otherwise the WAV file in AppPath plays on a
  // worker, so the lock holder does not wait for it.
  if (d_.sound == nullptr) return;
  std::string path = d_.settings->appPath + app::kAlarmFileName;
  app::SoundOutput* sound = d_.sound;
  RunWorker([sound, path] { sound->PlayWavFile(path); });
}

std::string SurveillanceController::MakeSnapshotPath() {
  return d_.catalogue->MakeCaptureFileName(CaptureFileKind::kSnapshot, d_.settings->directory);
}

void SurveillanceController::SnapshotSaved(const std::string& path, bool ok, const std::string& error) {
  if (ok)
    d_.view->OnEvent(ControllerEvent::kSnapshot, path);
  else
    d_.view->OnEvent(ControllerEvent::kRecordingFailed, "snapshot " + path + ": " + error);
}

void SurveillanceController::StartScheduledSession(const schedule::ScheduleEntry& entry) {
  Lock lock(d_.state->stateLock);
  // The duration is folded into one day: 90000 gives 3600, -60 gives 86340, and 0 becomes 60
  // seconds below.
  int seconds = static_cast<int>(((entry.duration % 86400) + 86400) % 86400);
  sessionSeconds_ = seconds == 0 ? 60 : seconds;
  app::AppSettings& settings = *d_.settings;
  // The entry's values overwrite the settings in place and stay after the session.
  settings.directory = app::WithTrailingSlash(entry.directory);
  settings.motion = entry.motion;
  settings.audio = entry.audio;
  settings.alarm = entry.alarm;
  settings.autoSend = entry.autoMail;
  // Streaming goes on: the size, format and driver stay as negotiated.
  capture::ApplyStreamingSettings(*d_.state, settings);
  sessionElapsed_ = 0;
  // Ticks every second; SessionWatch ends the session by disarming, which also stops this timer.
  d_.timers->Start(kSessionTimer, 1000);
  ArmSurveillance();
}

void SurveillanceController::SessionWatch() {
  uint64_t now = d_.clock->MonotonicMs();
  // The first tick after arming records the start time, so elapsed time comes from the monotonic
  // clock rather than from counted ticks.
  if (sessionElapsed_ == 0) sessionStartMs_ = now;
  sessionElapsed_ = static_cast<int>((now - sessionStartMs_) / 1000);
  // Clamped to 1 so the next tick does not take a new start time.
  if (sessionElapsed_ < 1) sessionElapsed_ = 1;
  // With sessionSeconds_ at 60, the watch ends on the first tick that finds 61 seconds elapsed.
  if (sessionSeconds_ < sessionElapsed_) {
    DisarmSurveillance();
    return;
  }
  // With enough free space, nothing is deleted.
  if (FreeMegabytes() >= kMinimumFreeMegabytes) return;
  // Old files make room first; the session ends only when that is not enough.
  KeepFreeSpace();
  if (FreeMegabytes() < kMinimumFreeMegabytes) DisarmSurveillance();
}

void SurveillanceController::OnTimer(int id) {
  Lock lock(d_.state->stateLock);
  capture::SurveillanceState& s = *d_.state;
  switch (id) {
    case kRecordTimer:
      if (!s.recording) {
        // A tick that was already due when the recording ended.
        d_.timers->Stop(kRecordTimer);
      } else if (!d_.recorder->Failure().empty() || s.recordSeconds >= s.recordLimitSeconds) {
        // A write failure ends the recording at the next tick. recordSeconds counts ticks, so with
        // a limit of 5 the sixth tick stops the file.
        StopRecording();
      } else {
        ++s.recordSeconds;
        // The lamp alternates each second: odd counts show recording, even counts show armed.
        d_.view->SetLamp(s.recordSeconds % 2 == 0 ? kLampArmed : kLampRecording);
      }
      break;
    case kClockTimer: d_.view->ShowClock(d_.clock->Now()); break;
    case kTimetableTimer:
      // No session starts while armed, or while the option dialog may be changing settings.
      if (!s.armed && !optionDialogOpen_) {
        if (const schedule::ScheduleEntry* due = timetable_.FindDueEntry(d_.clock->Now())) {
          schedule::ScheduleEntry entry = *due;
          StartScheduledSession(entry);
        }
      }
      break;
    case kSessionTimer: SessionWatch(); break;
    case kKeepFreeTimer:
      // The minute tick frees space only while recording, and stops itself otherwise.
      if (s.recording)
        KeepFreeSpace();
      else
        d_.timers->Stop(kKeepFreeTimer);
      break;
    case kArmTimer:
      // One-shot: the arm delay fires once, then watching begins.
      d_.timers->Stop(kArmTimer);
      s.armed = true;
      sessionElapsed_ = 0;
      d_.view->OnEvent(ControllerEvent::kArmed, {});
      break;
    case kStopEnableTimer:
      d_.timers->Stop(kStopEnableTimer);
      d_.view->EnableButton(Button::kStop, true);
      break;
    case kCaptureRestartTimer:
      ++captureRestartTries_;
      // Stops when streaming resumes or after 51 tries, whichever comes first.
      if (d_.capture->StartStreaming() || captureRestartTries_ > 50) {
        d_.timers->Stop(kCaptureRestartTimer);
        captureRestartTries_ = 0;
      }
      break;
    default: break;
  }
}

void SurveillanceController::Shutdown() {
  {
    Lock lock(d_.state->stateLock);
    // The stop request is made under the lock, but the wait for the stream to end comes after the
    // lock is released.
    d_.capture->StopStreaming();
  }
  // Outside the lock: the driver's thread may be waiting for it.
  d_.capture->WaitStreamEnded();
  {
    Lock lock(d_.state->stateLock);
    // Disarming first means the finished file sets the lamp to idle.
    DisarmSurveillance();
    // The file is finished so it plays; shutting down never cuts one off.
    StopRecording();
    // Last, since disarming starts the timetable poll again.
    for (int id : {kRecordTimer, kClockTimer, kTimetableTimer, kSessionTimer, kKeepFreeTimer, kArmTimer,
                   kStopEnableTimer, kCaptureRestartTimer})
      d_.timers->Stop(id);
  }
  // Joins every worker, including a mail that StopRecording just started, so Shutdown returns only
  // after they end.
  ReapWorkers(true);
}

void SurveillanceController::RunWorker(std::function<void()> work) {
  // Finished workers are joined first, so the list does not grow with every alarm or mail.
  ReapWorkers(false);
  // Shared with the thread and set only after the work returns, so ReapWorkers(false) joins only
  // threads that have finished their work.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(workersLock_);
  workers_.push_back(Worker{std::thread([work = std::move(work), done] {
                              work();
                              done->store(true);
                            }),
                            done});
}

void SurveillanceController::ReapWorkers(bool all) {
  std::list<Worker> finished;
  {
    std::lock_guard lock(workersLock_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (all || it->done->load()) {
        // Moved to a local list under the lock and joined after the lock is released, so RunWorker
        // is never held up by a slow join.
        finished.splice(finished.end(), workers_, it++);
      } else {
        ++it;
      }
    }
  }
  for (Worker& w : finished) w.thread.join();
}

}  // namespace vigilorix::control
