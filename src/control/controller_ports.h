// What the surveillance controller needs from around it, as small interfaces:
// timers with fixed ids, a clock, free disk space, the window it drives, the
// recording it starts and stops, and the capture device it sets up. The
// desktop program, the headless program and the tests each supply their own.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "recording/recording_parameters.h"

namespace vigilorix::control {

// The controller's periodic work, by timer id.
enum TimerId : int {
  kRecordTimer = 100,         // 1 s: counts recording seconds, ends the recording
  kClockTimer = 200,          // 1 s: the clock display
  kTimetableTimer = 300,      // polls the timetable while idle
  kSessionTimer = 400,        // 1 s: watches a timetable session's length and the disk
  kArmTimer = 500,            // once, after "DelayTime": arms detection
  kStopEnableTimer = 600,     // once: enables Stop
  kKeepFreeTimer = 700,       // 60 s while recording: deletes old files to keep "KeepFreeMiB" free
  kCaptureRestartTimer = 800  // 100 ms: restarts streaming after the options changed
};

// Starts and stops timers; ticks come back through SurveillanceController::OnTimer
// on one thread. Starting a running timer restarts it with the new period.
class Timers {
 public:
  virtual ~Timers() = default;
  virtual void Start(int id, int milliseconds) = 0;
  virtual void Stop(int id) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a clock that never jumps.
  virtual uint64_t MonotonicMs() = 0;
  // Wall-clock time, read in local time for the timetable.
  virtual std::time_t Now() = 0;
};

class DiskSpace {
 public:
  virtual ~DiskSpace() = default;
  // Free KiB on the volume holding path (or its nearest existing parent); -1 when unknown.
  virtual int64_t FreeKiB(const std::string& path) = 0;
};

enum class Button { kOption, kSched, kClose, kHelp, kHome, kRec, kMail, kStop };

// Recording lamp pictures.
inline constexpr int kLampIdle = 0;
inline constexpr int kLampArmed = 43;
inline constexpr int kLampRecording = 86;

enum class ControllerEvent {
  kArmed,
  kDisarmed,
  kRecordingStarted,  // detail: the file
  kRecordingStopped,  // detail: the file
  kRecordingFailed,   // detail: what went wrong
  kSnapshot,          // detail: the file
  kMailSent,          // detail: the attachment, if any
  kMailFailed,        // detail: what went wrong
  kOldFileDeleted,    // detail: "old recording PATH (to keep N MiB free)"
  kDeleteFailed,      // detail: "old snapshot PATH: why" that could not be deleted
};

// Everything the main window shows of the controller. Calls may come from the
// capture thread or a worker thread: an implementation hands them to its own
// thread and never blocks on it.
class ControllerView {
 public:
  virtual ~ControllerView() = default;
  virtual void EnableButton(Button button, bool enabled) = 0;
  virtual void SetLamp(int offset) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // Refreshes the file list, opening the file panel when it is closed.
  virtual void ShowRecordedFiles() = 0;
  virtual void ShowClock(std::time_t now) = 0;
  virtual void SetMotionIndicator(bool enabled) = 0;
  virtual void OnEvent(ControllerEvent event, const std::string& detail) = 0;
};

// The recording session as the controller uses it.
class Recorder {
 public:
  virtual ~Recorder() = default;
  virtual bool Start(const recording::RecordingParameters& parameters) = 0;
  // Why the last Start failed; "" when it did not or the reason is unknown.
  virtual std::string StartError() = 0;
  // False when no recording was running.
  virtual bool Stop() = 0;
  // What cut the running recording short (disk full, directory gone, the
  // encoder stopped), or after Stop what cut the last one short, including a
  // failure found while finishing the file; empty while all goes well.
  virtual std::string Failure() = 0;
};

// The capture device as the controller uses it.
class CaptureControl {
 public:
  virtual ~CaptureControl() = default;
  // Connects driver index and negotiates the format; false on failure.
  virtual bool SetUpCapture(int driverIndex) = 0;
  virtual bool StartStreaming() = 0;
  // Marks streaming stopped without waiting for the driver's thread.
  virtual void StopStreaming() = 0;
  // Waits for the driver's thread to leave; never call with stateLock held.
  virtual void WaitStreamEnded() = 0;
};

}  // namespace vigilorix::control
