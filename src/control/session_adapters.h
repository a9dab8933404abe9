// The recording session as the controller and the frame pipeline see it.
#pragma once

#include <functional>
#include <utility>

#include "capture/capture_session.h"
#include "capture/frame_pipeline.h"
#include "control/controller_ports.h"
#include "recording/recording_session.h"

namespace vigilorix::control {

// Adapts RecordingSession to both the controller's Recorder port and the pipeline's RecordingSink,
// so both drive one session. Session result codes count as success only when they equal 1.
class SessionRecorder final : public Recorder, public capture::RecordingSink {
 public:
  explicit SessionRecorder(recording::RecordingSession& session) : session_(session) {}

  bool Start(const recording::RecordingParameters& parameters) override { return session_.Start(parameters) == 1; }
  // Empty while the session is open, so an error text is read only from a session that did not
  // open.
  std::string StartError() override { return session_.isOpen() ? std::string() : session_.error(); }
  bool Stop() override {
    // The hook runs first so waiting pictures reach the session before it closes; without a hook,
    // Stop goes straight to the session.
    if (beforeStop_) beforeStop_();
    return session_.Stop() == 1;
  }
  // Runs before the session stops (with the controller's stateLock held):
  // the frame pipeline hands on the pre-recorded pictures still waiting.
  void SetBeforeStop(std::function<void()> beforeStop) { beforeStop_ = std::move(beforeStop); }
  std::string Failure() override { return session_.failure(); }

  // Pictures and sound pass through with the session's own return codes.
  int PutPicture(const uint8_t* picture) override { return session_.PutPicture(picture); }
  int PutSound(const uint8_t* data, uint32_t bytesRecorded) override { return session_.PutSound(data, bytesRecorded); }

 private:
  recording::RecordingSession& session_;
  std::function<void()> beforeStop_;
};

// Adapts CaptureSession to the controller's CaptureControl; streaming counts as started only when
// the session returns CapOk.
class SessionCaptureControl final : public CaptureControl {
 public:
  explicit SessionCaptureControl(capture::CaptureSession& session) : session_(session) {}

  bool SetUpCapture(int driverIndex) override { return session_.SetUpCapture(driverIndex); }
  bool StartStreaming() override { return session_.StartStreaming() == capture::CapOk; }
  void StopStreaming() override { session_.StopStreaming(); }
  void WaitStreamEnded() override { session_.WaitStreamEnded(); }

 private:
  capture::CaptureSession& session_;
};

}  // namespace vigilorix::control
