// Internal to platform/: a capture driver whose frames come from our own code
// (the test scene, a Y4M file) rather than a device. It paces frames in real
// time on a streaming thread, stamps them in ms since streaming started,
// interleaves sound buffers when capture sound is on, and feeds the preview
// sink at the preview rate. Subclasses say which formats they take and make
// the frames and the sound.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "capture/capture_driver.h"
#include "capture/stream_thread.h"

namespace vigilorix::platform {

class PacedCaptureDriver : public capture::CaptureDriver {
 public:
  PacedCaptureDriver();
  ~PacedCaptureDriver() override;

  bool Connect() override;
  bool Disconnect() override;
  capture::DriverCaps GetCaps() const override;
  capture::DriverStatus GetStatus() const override;
  bool SetOverlay(bool on) override;
  bool SetPreview(bool on) override;
  void SetPreviewRate(int milliseconds) override;
  void SetScale(bool) override {}
  bool QueryAudioFormat(const capture::AudioFormat& format) override;
  void SetAudioFormat(const capture::AudioFormat& format) override;
  capture::CaptureParameters GetCaptureParameters() const override;
  void SetCaptureParameters(const capture::CaptureParameters& parameters) override;
  bool SetVideoFormat(const capture::VideoFormatHeader& format) override;
  capture::VideoFormatHeader GetVideoFormat() const override;
  void SetStreamSink(capture::FrameSink* sink) override;
  void SetPreviewSink(capture::PreviewSink* sink) override;
  bool StartStreaming() override;
  bool StopStreaming() override;
  void WaitStreamEnded() override;
  std::string lastError() const override;

 protected:
  // Adjusts `format` to what the source can give (size, bit count); false to
  // refuse it outright.
  virtual bool AdjustFormat(capture::VideoFormatHeader* format) = 0;
  // Called on the streaming thread before the first frame; false ends the stream.
  virtual bool BeginStream() { return true; }
  // Fills `frame` (sized for the format in force) with frame `index` at `ms`;
  // false at the end of the stream.
  virtual bool MakeFrame(int64_t index, uint32_t ms, const capture::VideoFormatHeader& format,
                         std::vector<uint8_t>& frame) = 0;
  // Fills up to `frames` stereo sample frames starting at `firstFrame`;
  // returns how many (0: no sound).
  virtual size_t MakeSound(uint64_t firstFrame, int16_t* samples, size_t frames) = 0;
  // Microseconds per frame: by default the capture parameters' interval.
  virtual uint32_t FrameInterval() const;
  virtual bool HasSound() const { return true; }
  // A camera drops the frames a slow consumer missed; a file may rather
  // deliver every frame, late.
  virtual bool DropsLateFrames() const { return true; }
  void SetError(const std::string& text);

  mutable std::mutex mutex_;  // guards the settings below against the streaming thread
  capture::VideoFormatHeader format_;
  capture::CaptureParameters parameters_;
  capture::AudioFormat audioFormat_;

 private:
  void Stream(capture::StreamThread::Control& control);

  bool connected_ = false;
  bool preview_ = false;
  int previewRateMs_ = 33;
  capture::FrameSink* sink_ = nullptr;
  capture::PreviewSink* previewSink_ = nullptr;
  std::string error_;
  capture::StreamThread thread_;
};

// Sample frames of sound handed over per buffer (0.1 s at 44 100 Hz).
constexpr size_t kSoundBufferFrames = 4410;

}  // namespace vigilorix::platform
