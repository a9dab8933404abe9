// SurveillanceState: the one record shared by the capture callbacks, the
// controller's timers and recording start and stop. Every field is guarded by
// stateLock unless its comment says otherwise.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <mutex>
#include <vector>

#include "app/app_settings.h"
#include "capture/capture_driver.h"

namespace vigilorix::capture {

constexpr int kGridRows = 12;
constexpr int kGridColumns = 16;
constexpr int kGridBlocks = kGridRows * kGridColumns;
static_assert(kGridRows == app::kMaskRows && kGridColumns == app::kMaskColumns, "\"MotionMask\" has a bit per block");

// Frame-rate code of the recordings: 24 pictures per second.
constexpr int kDefaultFrameRateCode = 2;

struct CaptureWindow;

struct SurveillanceState {
  // Recursive: the controller's StartRecording and StopRecording take it too,
  // and they are called by the frame callback that already holds it.
  std::recursive_mutex stateLock;

  CaptureWindow* captureWindow = nullptr;  // owned by the CaptureSession
  int driverIndex = 0;
  int frameWidth = 320;
  int frameHeight = 240;
  FrameFormat frameFormat = FormatI420;
  int previewX = 101;
  int previewY = 107;

  bool captureReady = false;
  bool armed = false;
  // Also read by OnWaveStream without the lock, hence atomic.
  std::atomic<bool> recording{false};
  int recordSeconds = 0;
  int recordLimitSeconds = 5;
  int motionMode = 1;   // "Motion"; 0: every picture counts as motion
  int sensitivity = 3;  // "Sencetive"
  // "MotionMask": the blocks (row × 16 + column) whose change counts as motion.
  std::bitset<kGridBlocks> watchedBlocks = std::bitset<kGridBlocks>().set();
  // The most changed watched blocks the detector counted since this was last
  // reset to -1 (-1: the detector has not compared since), for showing.
  int changedBlocksPeak = -1;
  int timeStamp = 0;            // "TimeStamp": date and time drawn into recorded pictures and snapshots
  int preRecordSeconds = 0;     // "PreRecordSeconds": kept before a motion recording
  std::atomic<int> soundOn{0};  // "Audio" (read without the lock too)
  int snapshotRequest = 0;
  int mailSentOnce = 0;

  std::array<int32_t, kGridBlocks> referenceBlocks{};
  // Only the driver's thread touches this, before it first takes the lock.
  int referencePending = 1;

  uint32_t recordStartTime = 0;
  int picturesEmitted = 0;
  // The current picture, frameWidth × frameHeight × 3 / 2 bytes (sized by the
  // frame pipeline when the negotiated size changes).
  std::vector<uint8_t> pictureBuffer;

  // The two fields of the recording parameters that the pipeline reads; the
  // controller copies them here when it fills the recording parameters.
  std::atomic<int> recordingStreamKind{1};  // 1 video only, 2 video with sound
  int recordingFrameRateCode = kDefaultFrameRateCode;
};

// Copies the capture-related settings ("Width", "Height", "Driver" and those
// of ApplyStreamingSettings) into the state. Call with stateLock held, or before
// streaming starts.
void ApplyCaptureSettings(SurveillanceState& state, const app::AppSettings& settings);
// Copies only what may change while streaming ("Motion", "Sencetive",
// "MotionMask", "Audio", "TimeStamp", "PreRecordSeconds"); the size and driver stay as negotiated. Call with stateLock
// held.
void ApplyStreamingSettings(SurveillanceState& state, const app::AppSettings& settings);

}  // namespace vigilorix::capture
