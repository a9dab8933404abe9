// The frame pipeline: every captured frame goes through OnVideoStream, which
// brings it into the planar YUV 4:2:0 picture of SurveillanceState, feeds the
// motion detector and, while a recording runs, stamps the recording mark and
// hands the recording session as many pictures as are due at the recording's
// picture rate. Sound buffers go through OnWaveStream to the session.
//
// The controller, the recording session and the snapshot writer plug in
// through the small interfaces below; any of them may be absent (null).
//
//   FramePipeline pipeline(state);
//   pipeline.SetHooks(&controller);      // StartRecording, StopRecording, ...
//   pipeline.SetRecordingSink(&session); // PutPicture, PutSound
//   pipeline.SetSnapshotWriter(&writer); // names and announces snapshots
//   pipeline.SetWallClock(fn);           // the time stamp's clock
//   driver->SetStreamSink(&pipeline);
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_driver.h"
#include "capture/pre_record.h"
#include "capture/surveillance_state.h"

namespace vigilorix::capture {

// The controller's side of the pipeline; called on the capture thread with
// stateLock held.
class PipelineHooks {
 public:
  virtual ~PipelineHooks() = default;
  virtual bool MainDialogExists() const { return true; }
  // Starts a recording; true when it runs (the controller sets `recording`).
  virtual bool StartRecording() = 0;
  virtual void StopRecording() = 0;
  virtual void DisarmSurveillance() = 0;
  // The motion indicator of the main window.
  virtual void SetMotionIndicator(bool enabled) = 0;
  // The capture device went away while streaming.
  virtual void CaptureLost(const std::string& why) { (void)why; }
  // The sound input went away while streaming.
  virtual void SoundLost(const std::string& why) { (void)why; }
};

// The recording session's hand-overs (1 success, 0 failure).
class RecordingSink {
 public:
  virtual ~RecordingSink() = default;
  // One picture of width × height × 3 / 2 bytes.
  virtual int PutPicture(const uint8_t* picture) = 0;
  // 16-bit PCM, 2 channels, 44 100 samples per second.
  virtual int PutSound(const uint8_t* data, uint32_t bytesRecorded) = 0;
};

// Where snapshots go: the controller names them (a new ".jpg" capture file
// name) and hears about the result.
class SnapshotWriter {
 public:
  virtual ~SnapshotWriter() = default;
  // A new path for a still picture, or "" when none can be made.
  virtual std::string MakeSnapshotPath() = 0;
  virtual void SnapshotSaved(const std::string& path, bool ok, const std::string& error) = 0;
};

class FramePipeline : public FrameSink {
 public:
  explicit FramePipeline(SurveillanceState& state) : state_(state) {}

  // Set these before streaming starts (or with stateLock held).
  void SetHooks(PipelineHooks* hooks) { hooks_ = hooks; }
  void SetRecordingSink(RecordingSink* sink) { sink_ = sink; }
  void SetSnapshotWriter(SnapshotWriter* writer) { snapshots_ = writer; }
  // The wall clock of the time stamp ("TimeStamp"); std::time without one.
  void SetWallClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

  int OnVideoStream(const VideoFrame& frame) override;
  int OnWaveStream(const SoundBuffer& sound) override;
  void OnStreamLost(const std::string& why) override;
  void OnSoundLost(const std::string& why) override;

  // Hands on the pre-recorded pictures and sound still waiting; the recording
  // session must get them before it stops. Call with stateLock held.
  void FinishPreRecord() { preRecord_.Finish(); }

 private:
  SurveillanceState& state_;
  PipelineHooks* hooks_ = nullptr;
  RecordingSink* sink_ = nullptr;
  SnapshotWriter* snapshots_ = nullptr;
  std::function<std::time_t()> clock_;

  // The text of the time stamp now, "" while "TimeStamp" is off.
  const std::string& TimeStampText();
  // The picture with the time stamp drawn into a copy of it (stamped_), or
  // the picture itself while "TimeStamp" is off.
  const uint8_t* Stamped(const uint8_t* picture, int width, int height);
  std::time_t stampTime_ = 0;
  std::string stampText_;
  std::vector<uint8_t> stamped_;  // the picture with the time stamp drawn in
  PreRecorder preRecord_;
};

// Pictures a frame stands for at the recording's rate: 0 when the capture is
// ahead, otherwise the pictures still missing, at most 5.
int PicturesDue(uint32_t startTime, uint32_t frameTime, int frameRateCode, int picturesEmitted);

// Pictures per second of an MPEG-1 frame_rate_code (0 for codes without one).
double FrameRateOfCode(int code);

// Blacks out the first three luma samples of the top row, and during the first
// onCount pictures of every cycle draws the recording mark at the bottom right.
void StampMark(uint8_t* picture, int width, int height, int pictureCount, int onCount = 60, int cycle = 600);

// The mark's size and its mask: 0 cells turn white, 1 cells leave the picture.
constexpr int kMarkWidth = 27;
constexpr int kMarkHeight = 18;
uint8_t MarkMaskAt(int row, int column);

// Bytes of one frame of that size and format (0 for formats without a layout).
size_t FrameBytes(int width, int height, FrameFormat format);

// Turns one raw frame into a 24-bit bitmap and saves it as a new JPEG file
// named by the writer, with timeStamp (FormatTimeStamp's text) drawn in unless
// it is empty. False when the frame is too short, the format has no
// conversion, no name could be made or the save failed.
bool TakeSnapshot(const uint8_t* frame, size_t bytes, int width, int height, FrameFormat format, SnapshotWriter& writer,
                  std::string_view timeStamp = {});

}  // namespace vigilorix::capture
