/*
 * Owns the single capture window, the driver held inside it, and a read-only mixer query, and
 * keeps SurveillanceState's captureWindow, driverIndex and frame size and format in step under
 * stateLock. SetUpCapture is the entry point: CreateCaptureWindow drops any earlier window, then a
 * driver is connected, preview, audio and capture parameters are set, a pixel format is
 * negotiated, the sinks are registered and the mixer is read. Each driver operation first checks
 * QueryConnected, so a window without an initialised driver answers CapNoDriver. DestroyWindow
 * tears down in a fixed order: stop, wait for the capture thread, disconnect, unpublish, free. Two
 * free functions translate between FrameFormat and the header's bit count and compression code.
 */
#include "capture/capture_session.h"

#include <mutex>

namespace vigilorix::capture {

// Bits per pixel are 24 for RGB, 12 for the two 4:2:0 planar codes and 16 for UYVY; on false both
// outputs are left untouched.
bool FormatToHeader(FrameFormat format, uint16_t* bitCount, uint32_t* compression) {
  switch (format) {
    case FormatRgb24:
      *bitCount = 24;
      *compression = kCompressionRgb;
      return true;
    case FormatI420:
      *bitCount = 12;
      *compression = kFourCcI420;
      return true;
    case FormatIyuv:
      *bitCount = 12;
      *compression = kFourCcIyuv;
      return true;
    case FormatUyvy:
      *bitCount = 16;
      *compression = kFourCcUyvy;
      return true;
    default: return false;
  }
}

// The inverse of FormatToHeader for the four codes; any other code a driver reports yields
// FormatNone.
FrameFormat FormatFromCompression(uint32_t compression) {
  switch (compression) {
    case kCompressionRgb: return FormatRgb24;
    case kFourCcI420: return FormatI420;
    case kFourCcIyuv: return FormatIyuv;
    case kFourCcUyvy: return FormatUyvy;
    default: return FormatNone;
  }
}

void ApplyCaptureSettings(SurveillanceState& state, const app::AppSettings& settings) {
  state.frameWidth = static_cast<int>(settings.width);
  state.frameHeight = static_cast<int>(settings.height);
  state.driverIndex = static_cast<int>(settings.driver);
  ApplyStreamingSettings(state, settings);
}

// Only the settings that need no new video format, so they can be applied without renegotiating;
// watchedBlocks is derived from the motion mask.
void ApplyStreamingSettings(SurveillanceState& state, const app::AppSettings& settings) {
  state.motionMode = static_cast<int>(settings.motion);
  state.sensitivity = static_cast<int>(settings.sencetive);
  state.preRecordSeconds = static_cast<int>(settings.preRecordSeconds);
  state.soundOn = static_cast<int>(settings.audio);
  state.timeStamp = static_cast<int>(settings.timeStamp);
  state.watchedBlocks = app::MotionMaskBlocks(settings.motionMask);
}

CaptureSession::CaptureSession(SurveillanceState& state, CaptureDriverList& drivers)
    : state_(state), drivers_(drivers) {}

// Going through DestroyWindow means the capture thread has ended and the driver is disconnected
// before the window is freed.
CaptureSession::~CaptureSession() { DestroyWindow(); }

void CaptureSession::Message(const std::string& text) {
  if (host_) host_->ShowMessage(text);
}

// The driver lives inside the window, so no window means no driver.
CaptureDriver* CaptureSession::driver() const { return window_ ? window_->driver.get() : nullptr; }

// Waits for the capture thread, so it must run without stateLock held.
void CaptureSession::DestroyWindow() {
  if (!window_) return;
  if (window_->driver) {
    window_->driver->StopStreaming();
    window_->driver->WaitStreamEnded();
    window_->driver->Disconnect();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(state_.stateLock);
    // The shared pointer is cleared only if it still names this window, and it is cleared before
    // the window is freed, so readers under the lock never see a dangling pointer.
    if (state_.captureWindow == window_.get()) state_.captureWindow = nullptr;
  }
  window_.reset();
}

CaptureResult CaptureSession::QueryConnected() const {
  CaptureDriver* d = driver();
  if (!d) return CapNoDriver;
  // A driver object that exists but reports captureInitialised false counts as not connected.
  return d->GetCaps().captureInitialised ? CapConnected : CapNoDriver;
}

CaptureResult CaptureSession::QueryStreaming() const {
  if (QueryConnected() != CapConnected) return CapNoDriver;
  return driver()->GetStatus().capturing ? CapBusy : CapIdle;
}

CaptureResult CaptureSession::StartStreaming() {
  if (QueryConnected() != CapConnected) return CapNoDriver;
  // A stream that is already running answers CapBusy without calling the driver.
  if (driver()->GetStatus().capturing) return CapBusy;
  return driver()->StartStreaming() ? CapOk : CapFailed;
}

CaptureResult CaptureSession::StopStreaming() {
  // Runs under stateLock: the driver only marks the stream stopped, so no
  // callback can be left waiting for the lock while we wait for it.
  if (QueryConnected() != CapConnected) return CapNoDriver;
  if (!driver()->GetStatus().capturing) return CapIdle;
  return driver()->StopStreaming() ? CapOk : CapFailed;
}

// With no driver there is nothing to wait for, so this returns at once.
void CaptureSession::WaitStreamEnded() {
  if (CaptureDriver* d = driver()) d->WaitStreamEnded();
}

CaptureResult CaptureSession::DisconnectDriver() {
  if (QueryConnected() != CapConnected) return CapNoDriver;
  // Stopping and waiting first means the capture thread no longer uses the driver when it is
  // disconnected.
  if (driver()->GetStatus().capturing) StopStreaming();
  driver()->WaitStreamEnded();
  return driver()->Disconnect() ? CapOk : CapFailed;
}

CaptureResult CaptureSession::CreateCaptureWindow(const std::string& caption, int x, int y, int width, int height,
                                                  int id) {
  // If the old driver will not disconnect, the old window is kept and no new one is made.
  if (QueryConnected() == CapConnected && DisconnectDriver() != CapOk) return CapFailed;
  DestroyWindow();
  window_ = std::make_unique<CaptureWindow>();
  window_->caption = caption;
  window_->x = x;
  window_->y = y;
  window_->width = width;
  window_->height = height;
  window_->id = id;
  // The new window has no driver yet, so every connected query answers CapNoDriver until
  // SetUpCapture attaches one.
  std::lock_guard<std::recursive_mutex> lock(state_.stateLock);
  state_.captureWindow = window_.get();
  return CapOk;
}

CaptureResult CaptureSession::SetOverlay(bool on) {
  if (QueryConnected() != CapConnected) return CapNoDriver;
  // SetUpCapture treats any result other than CapOk here as a cue to fall back to preview.
  if (!driver()->GetCaps().hasOverlay) return CapUnsupported;
  return driver()->SetOverlay(on) ? CapOk : CapFailed;
}

CaptureResult CaptureSession::SetPreview(bool on, int framesPerSecond) {
  if (QueryConnected() != CapConnected) return CapNoDriver;
  // The rate is a period in milliseconds: 30 fps gives 1000 / 30 = 33 ms. The result reflects
  // SetPreview alone; the rate and scale calls are not checked.
  if (framesPerSecond <= 0) framesPerSecond = 30;
  bool ok = driver()->SetPreview(on);
  driver()->SetPreviewRate(1000 / framesPerSecond);
  driver()->SetScale(true);
  return ok ? CapOk : CapFailed;
}

CaptureResult CaptureSession::SetAudioFormat(int channels, int samplesPerSecond, int bitsPerSample) {
  if (QueryConnected() != CapConnected) return CapNoDriver;
  if (!driver()->GetStatus().hasAudioHardware) return CapNoAudio;
  AudioFormat format;
  format.formatTag = 1;
  format.channels = static_cast<uint16_t>(channels);
  format.samplesPerSecond = static_cast<uint32_t>(samplesPerSecond);
  format.bitsPerSample = static_cast<uint16_t>(bitsPerSample);
  // For 2 channels of 16 bits this gives 2 × 16 / 8 = 4 bytes per sample frame and 44100 × 4 =
  // 176400 bytes a second.
  format.blockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
  format.avgBytesPerSecond = format.samplesPerSecond * format.blockAlign;
  format.extraBytes = 0;
  // The format is tested before it is set, so a refusal leaves the driver's current audio format
  // in place.
  if (!driver()->QueryAudioFormat(format)) return CapUnsupported;
  driver()->SetAudioFormat(format);
  return CapOk;
}

CaptureResult CaptureSession::SetCaptureParameters(int framesPerSecond, bool captureSound) {
  if (QueryConnected() != CapConnected) return CapNoDriver;
  // A rate of 0 would divide by zero; the program always asks for 24.
  if (framesPerSecond <= 0) framesPerSecond = 30;
  // Starting from the driver's own parameters keeps every field not set below. For 24 fps the
  // period is 1000000 / 24 = 41666 µs, rounded down.
  CaptureParameters p = driver()->GetCaptureParameters();
  p.microSecPerFrame = 1000000u / static_cast<uint32_t>(framesPerSecond);
  p.yield = true;
  p.captureAudio = captureSound;
  // Key, mouse and time-limit aborts are all off, so capture ends only through StopStreaming.
  p.abortKey = 0;
  p.abortLeftMouse = false;
  p.abortRightMouse = false;
  p.timeLimitOn = false;
  p.percentDropForError = 0;
  p.streamMaster = StreamMaster::kAudio;
  driver()->SetCaptureParameters(p);
  return CapOk;
}

CaptureResult CaptureSession::SetVideoFormat(int* width, int* height, FrameFormat* format) {
  if (QueryConnected() != CapConnected) return CapNoDriver;
  VideoFormatHeader want;
  if (!FormatToHeader(*format, &want.bitCount, &want.compression)) {
    *format = FormatNone;
    return CapUnsupported;
  }
  want.width = *width;
  want.height = *height;
  want.planes = 1;
  want.imageSize = 0;
  if (!driver()->SetVideoFormat(want)) return CapUnsupported;
  // The caller's variables receive what the driver actually uses even when it differs, so a
  // substitute format is visible to the caller.
  VideoFormatHeader got = driver()->GetVideoFormat();
  *width = got.width;
  *height = got.height;
  *format = FormatFromCompression(got.compression);
  // For example, asking for 640×480 I420 and reading back 640×480 RGB leaves the size, sets
  // *format to FormatRgb24 and returns CapFailed.
  bool same = got.bitCount == want.bitCount && got.compression == want.compression && got.width == want.width &&
              got.height == want.height;
  return same ? CapOk : CapFailed;
}

CaptureResult CaptureSession::ShowVideoSourceDialog() {
  if (QueryConnected() != CapConnected) return CapNoDriver;
  if (driver()->GetCaps().hasVideoSourceDialog && host_) {
    // Only a stopped stream is started here and stopped afterwards; one that is already running is
    // left alone.
    const bool resume = QueryStreaming() == CapIdle;
    if (resume) {
      // No live picture when it will not start (a lost camera): the
      // settings can still be changed.
      std::lock_guard<std::recursive_mutex> lock(state_.stateLock);
      StartStreaming();
    }
    const bool shown = host_->ShowVideoSourceDialog(*driver());
    if (resume) {
      {
        std::lock_guard<std::recursive_mutex> lock(state_.stateLock);
        // Stop under the lock, then wait outside it, as the header prescribes.
        StopStreaming();
      }
      WaitStreamEnded();
    }
    if (shown) return CapOk;
  }
  Message(kNoVideoSourceDialogText);
  return CapUnsupported;
}

CaptureResult CaptureSession::MoveCaptureWindow(int x, int y, int width, int height) {
  // Without a window nothing is stored, but CapOk is still returned; the driver is not told.
  if (window_) {
    window_->x = x;
    window_->y = y;
    window_->width = width;
    window_->height = height;
  }
  return CapOk;
}

bool CaptureSession::SetUpCapture(int driverIndex) {
  lastError_.clear();
  // fail keeps the first reason it is given, so a driver's own lastError stored just before it
  // wins over the generic text.
  auto fail = [this](const std::string& why) {
    if (lastError_.empty()) lastError_ = why;
    DestroyWindow();
    return false;
  };
  if (CreateCaptureWindow(kCaptureWindowCaption, state_.previewX, state_.previewY, kCaptureWindowWidth,
                          kCaptureWindowHeight, kCaptureWindowId) != CapOk)
    return fail("the capture window could not be created");
  window_->enabled = false;

  std::unique_ptr<CaptureDriver> d = drivers_.CreateDriver(driverIndex);
  // CreateDriver yields null for an index it has no driver for.
  if (!d) return fail("there is no capture driver " + std::to_string(driverIndex));
  if (!d->Connect()) {
    lastError_ = d->lastError();
    return fail("capture driver " + std::to_string(driverIndex) + " could not be connected");
  }
  // From here the window owns the driver, so a later fail disconnects it through DestroyWindow.
  window_->driver = std::move(d);
  CaptureDriver* drv = window_->driver.get();

  // The lock is released for the configuration calls and retaken for the checks that read and
  // write frameWidth, frameHeight and frameFormat.
  std::unique_lock<std::recursive_mutex> lock(state_.stateLock);
  state_.driverIndex = driverIndex;
  lock.unlock();

  // Overlay is preferred; preview at 30 fps is tried only if overlay is unavailable or fails.
  if (SetOverlay(true) != CapOk) SetPreview(true, 30);
  // Sound wanted but no microphone: recordings go on silent, and the user is told.
  if (SetAudioFormat(2, 44100, 16) == CapNoAudio && state_.soundOn != 0) Message(kNoSoundCaptureText);
  SetCaptureParameters(24, true);

  lock.lock();
  // The lock is released before fail, because DestroyWindow waits for the capture thread.
  if (state_.frameWidth < kMinCaptureWidth || state_.frameHeight < kMinCaptureHeight) {
    std::string size = std::to_string(state_.frameWidth) + "x" + std::to_string(state_.frameHeight);
    lock.unlock();
    return fail("capture size " + size + " is below 16x12");
  }
  bool negotiated = false;
  // Each attempt writes the driver's read-back size into the state, so a later attempt asks for
  // whatever size the previous one left.
  for (FrameFormat f : {FormatIyuv, FormatI420, FormatRgb24}) {
    state_.frameFormat = f;
    if (SetVideoFormat(&state_.frameWidth, &state_.frameHeight, &state_.frameFormat) == CapOk) {
      negotiated = true;
      break;
    }
  }
  lock.unlock();
  if (!negotiated) {
    lastError_ = drv->lastError();
    return fail("the capture driver offers no usable format at the requested size");
  }

  // The sinks are registered only after the format is settled, so frames reach them already at the
  // negotiated size.
  drv->SetStreamSink(frameSink_);
  drv->SetPreviewSink(previewSink_);

  // A missing or failing mixer does not fail the set-up; true is returned either way.
  if (OpenMixer()) {
    FindMasterVolume();
    ReadMasterVolume(&mixerInfo_.volume);
    FindMasterMute();
    if (host_) host_->MixerInfoChanged();
  }
  return true;
}

bool CaptureSession::ChangeVideoSize(int width, int height) {
  std::lock_guard<std::recursive_mutex> lock(state_.stateLock);
  // Only the width is compared: with 320 wide already in force, a request for 320×200 returns true
  // and nothing is sent to the driver.
  if (width == state_.frameWidth) return true;
  if (width < kMinCaptureWidth || height < kMinCaptureHeight) return false;
  int w = width, h = height;
  FrameFormat f = state_.frameFormat;
  // Local copies keep the state unchanged unless the driver accepts the new size.
  if (SetVideoFormat(&w, &h, &f) == CapOk) {
    state_.frameWidth = w;
    state_.frameHeight = h;
    return true;
  }
  // Put the driver back on the size the pipeline expects, so that frames keep
  // matching frameWidth × frameHeight.
  int oldW = state_.frameWidth, oldH = state_.frameHeight;
  FrameFormat oldF = state_.frameFormat;
  // The result of the restore is not checked.
  SetVideoFormat(&oldW, &oldH, &oldF);
  return false;
}

// Only device 0 is opened. The open flag is reset first, so any failure leaves the mixer marked
// closed.
int CaptureSession::OpenMixer() {
  mixerInfo_.open = false;
  if (!mixer_) return 0;
  mixerInfo_.devices = mixer_->DeviceCount();
  if (mixerInfo_.devices < 1) return 0;
  if (!mixer_->Open(0)) return 0;
  mixerInfo_.open = true;
  return 1;
}

int CaptureSession::FindMasterVolume() {
  // The names are cleared first, so after a failed lookup ReadMasterVolume finds them empty and
  // reads nothing.
  mixerInfo_.lineName.clear();
  mixerInfo_.volumeName.clear();
  if (!mixerInfo_.open) return 0;
  MixerControl c;
  if (!mixer_->FindSpeakerControl(MixerControlKind::kVolume, &c)) return 0;
  mixerInfo_.lineName = c.lineName;
  mixerInfo_.volumeName = c.controlName;
  mixerInfo_.volumeControlId = c.id;
  mixerInfo_.volumeMinimum = c.minimum;
  mixerInfo_.volumeMaximum = c.maximum;
  return 1;
}

int CaptureSession::ReadMasterVolume(uint32_t* value) {
  // Reading succeeds only after FindMasterVolume has found the control.
  if (!mixerInfo_.open || mixerInfo_.lineName.empty() || mixerInfo_.volumeName.empty()) return 0;
  return mixer_->ReadControl(mixerInfo_.volumeControlId, value) ? 1 : 0;
}

int CaptureSession::FindMasterMute() {
  if (!mixerInfo_.open) return 0;
  MixerControl c;
  if (!mixer_->FindSpeakerControl(MixerControlKind::kMute, &c)) {
    Message("fail");
    return 0;
  }
  // The mute control's line name replaces the one stored by FindMasterVolume.
  mixerInfo_.lineName = c.lineName;
  mixerInfo_.muteName = c.controlName;
  mixerInfo_.muteControlId = c.id;
  return 1;
}

}  // namespace vigilorix::capture
