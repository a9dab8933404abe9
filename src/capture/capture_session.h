// The capture session: the one capture window through which the program talks
// to a capture driver. It connects driver N from the CaptureDriverList,
// switches the preview on, sets the sound format and the capture parameters,
// negotiates the pixel format and size, registers the frame pipeline as the
// stream sink, and starts and stops streaming. It also queries the mixer once.
//
//   CaptureSession session(state, drivers);
//   session.SetFrameSink(&pipeline);
//   if (session.SetUpCapture(settings.driver)) session.StartStreaming();
//   ...
//   { lock stateLock; session.StopStreaming(); }   // never waits for the thread
//   session.WaitStreamEnded();                      // outside the lock
//
// Every operation returns a CaptureResult and, except CreateCaptureWindow and
// MoveCaptureWindow, first answers CapNoDriver when no driver is connected.
// SetUpCapture, CreateCaptureWindow, DisconnectDriver and WaitStreamEnded may
// wait for the capture thread: call them without holding stateLock.
#pragma once

#include <memory>
#include <string>

#include "capture/capture_driver.h"
#include "capture/surveillance_state.h"

namespace vigilorix::capture {

// The capture window: its place in the main window and the driver it holds.
struct CaptureWindow {
  std::string caption;
  int x = 0, y = 0, width = 0, height = 0;
  int id = 0;
  bool enabled = true;
  std::unique_ptr<CaptureDriver> driver;  // null until a driver is connected
};

// The window that hosts the session: message boxes and control refreshes.
class CaptureHost {
 public:
  virtual ~CaptureHost() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  // The mixer values were read: refresh whatever shows them.
  virtual void MixerInfoChanged() {}
  // Shows the driver's settings (Controls) for editing and returns when the
  // user is done; false when this host has no such dialog. Called on the
  // control thread without stateLock: the dialog calls SetControl itself
  // while frames go on.
  virtual bool ShowVideoSourceDialog(CaptureDriver& driver) {
    (void)driver;
    return false;
  }
};

// What the mixer query keeps for the whole run.
struct MixerInfo {
  bool open = false;  // the "handle"
  int devices = 0;
  std::string lineName;
  uint32_t volumeControlId = 0;
  int64_t volumeMinimum = 0, volumeMaximum = 0;
  std::string volumeName;
  uint32_t muteControlId = 0;
  std::string muteName;
  uint32_t volume = 0;
};

inline constexpr char kCaptureWindowCaption[] = "Capture Window";
inline constexpr int kCaptureWindowId = 1;
inline constexpr int kCaptureWindowWidth = 320;
inline constexpr int kCaptureWindowHeight = 240;
inline constexpr char kNoVideoSourceDialogText[] = "Capture driver might not support a video source dialog box";
inline constexpr char kNoSoundCaptureText[] = "No sound capture device: recording without sound";

// The smallest capture size: below it a motion block holds no pixel.
inline constexpr int kMinCaptureWidth = 16;
inline constexpr int kMinCaptureHeight = 12;

class CaptureSession {
 public:
  CaptureSession(SurveillanceState& state, CaptureDriverList& drivers);
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  void SetHost(CaptureHost* host) { host_ = host; }
  void SetFrameSink(FrameSink* sink) { frameSink_ = sink; }
  void SetPreviewSink(PreviewSink* sink) { previewSink_ = sink; }
  void SetMixer(Mixer* mixer) { mixer_ = mixer; }

  CaptureResult QueryConnected() const;
  CaptureResult QueryStreaming() const;
  CaptureResult StartStreaming();
  CaptureResult StopStreaming();
  // Waits for the capture thread(s) to leave after StopStreaming.
  void WaitStreamEnded();
  CaptureResult DisconnectDriver();
  CaptureResult CreateCaptureWindow(const std::string& caption, int x, int y, int width, int height, int id);
  CaptureResult SetOverlay(bool on);
  CaptureResult SetPreview(bool on, int framesPerSecond);
  CaptureResult SetAudioFormat(int channels, int samplesPerSecond, int bitsPerSample);
  CaptureResult SetCaptureParameters(int framesPerSecond, bool captureSound);
  // Width, height and format in: what to ask for; out: what is in force.
  CaptureResult SetVideoFormat(int* width, int* height, FrameFormat* format);
  // The host's dialog over the driver's settings; a driver without settings
  // (or a host without the dialog) gets kNoVideoSourceDialogText. A stopped
  // stream runs while the dialog is open, so that the live picture shows each
  // change, and is stopped again afterwards. Waits for the capture thread:
  // call without stateLock.
  CaptureResult ShowVideoSourceDialog();
  CaptureResult MoveCaptureWindow(int x, int y, int width, int height);

  // Connects driver `driverIndex` and negotiates the format at the state's
  // frameWidth × frameHeight (IYUV, then I420, then RGB 24-bit).
  bool SetUpCapture(int driverIndex);
  // Changes the capture size while streaming is stopped (only a new width counts).
  bool ChangeVideoSize(int width, int height);

  // Mixer query (1 success, 0 failure).
  int OpenMixer();
  int FindMasterVolume();
  int ReadMasterVolume(uint32_t* value);
  int FindMasterMute();
  const MixerInfo& mixerInfo() const { return mixerInfo_; }

  // The connected driver, or null.
  CaptureDriver* driver() const;
  // Why the last set-up failed, when known ("" otherwise).
  const std::string& lastError() const { return lastError_; }

 private:
  void Message(const std::string& text);
  void DestroyWindow();

  SurveillanceState& state_;
  CaptureDriverList& drivers_;
  CaptureHost* host_ = nullptr;
  FrameSink* frameSink_ = nullptr;
  PreviewSink* previewSink_ = nullptr;
  Mixer* mixer_ = nullptr;
  std::unique_ptr<CaptureWindow> window_;
  MixerInfo mixerInfo_;
  std::string lastError_;
};

// The bit count and compression asked for a format; false for codes without one.
bool FormatToHeader(FrameFormat format, uint16_t* bitCount, uint32_t* compression);
// The format of a compression code read back from a driver.
FrameFormat FormatFromCompression(uint32_t compression);

}  // namespace vigilorix::capture
