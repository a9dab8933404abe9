// The capture layer as the rest of the program sees it: one CaptureDriver per
// camera (a V4L2 device, the built-in test scene, a Y4M file player), reached
// through CaptureDriverList by index 0..9. The operations mirror what the
// capture session relies on: connect, capabilities, status, overlay and
// preview, sound format, capture parameters, video format, and streaming with
// frame and sound callbacks delivered on the driver's own thread.
//
// Calling order (all on one control thread, normally the UI thread):
//   auto driver = list.CreateDriver(n);
//   driver->Connect();  driver->SetVideoFormat(...);  driver->SetStreamSink(&pipeline);
//   driver->StartStreaming();            // callbacks begin on the driver's thread
//   ... driver->StopStreaming();         // may run under stateLock: never waits for the thread
//   driver->WaitStreamEnded();           // joins; call WITHOUT stateLock held
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vigilorix::capture {

// Results of the capture session's operations.
enum CaptureResult : int {
  CapOk = 1,
  CapFailed = 2,
  CapConnected = 16,
  CapNoDriver = 32,
  CapUnsupported = 512,
  CapBusy = 4096,
  CapIdle = 8192,
  CapNoAudio = 65536,
};

// Pixel formats by their codes.
enum FrameFormat : int {
  FormatNone = 0,
  FormatRgb24 = 1,   // bottom-up rows of B, G, R
  FormatI420 = 16,   // planar Y, U, V, 4:2:0
  FormatIyuv = 32,   // same layout as I420
  FormatUyvy = 256,  // packed 4:2:2
};

constexpr uint32_t MakeFourCc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kCompressionRgb = 0;  // uncompressed DIB
constexpr uint32_t kFourCcI420 = MakeFourCc('I', '4', '2', '0');
constexpr uint32_t kFourCcIyuv = MakeFourCc('I', 'Y', 'U', 'V');
constexpr uint32_t kFourCcUyvy = MakeFourCc('U', 'Y', 'V', 'Y');

struct DriverCaps {
  bool captureInitialised = false;
  bool hasOverlay = false;
  bool hasVideoSourceDialog = false;
};

enum class ControlKind { kInteger, kBoolean, kMenu };

// One entry of a menu control; a camera's menu may skip values.
struct ControlMenuItem {
  int32_t value = 0;
  std::string name;
};

// One adjustable setting of the camera (brightness, contrast, ...), for the
// video source dialog.
struct DriverControl {
  uint32_t id = 0;
  std::string name;
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t step = 1;
  int32_t defaultValue = 0;
  int32_t value = 0;
  ControlKind kind = ControlKind::kInteger;
  std::vector<ControlMenuItem> menu;  // kMenu only
  // Shown but not settable now: another control rules it (an automatic mode
  // is on) or the camera only reports it.
  bool inactive = false;
};

struct DriverStatus {
  bool capturing = false;
  bool hasAudioHardware = false;
};

// The fields of a bitmap info header that matter for capture formats.
struct VideoFormatHeader {
  uint32_t headerSize = 40;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 1;
  uint16_t bitCount = 0;
  uint32_t compression = kCompressionRgb;
  uint32_t imageSize = 0;
};

// PCM sound format.
struct AudioFormat {
  uint16_t formatTag = 1;  // PCM
  uint16_t channels = 2;
  uint32_t samplesPerSecond = 44100;
  uint32_t avgBytesPerSecond = 176400;
  uint16_t blockAlign = 4;
  uint16_t bitsPerSample = 16;
  uint16_t extraBytes = 0;
};

enum class StreamMaster { kAudio, kNone };

struct CaptureParameters {
  uint32_t microSecPerFrame = 66667;
  bool yield = false;
  bool captureAudio = false;
  int abortKey = 0;  // 0: none
  bool abortLeftMouse = true;
  bool abortRightMouse = true;
  bool timeLimitOn = false;
  uint32_t timeLimitSeconds = 0;
  uint32_t percentDropForError = 10;
  StreamMaster streamMaster = StreamMaster::kAudio;
};

// One captured frame: the driver's buffer is valid only during the callback.
struct VideoFrame {
  const uint8_t* data = nullptr;
  uint32_t bytesUsed = 0;
  uint32_t timeStamp = 0;  // ms since streaming started
};

// One filled sound buffer: 16-bit PCM in the format set with SetAudioFormat.
struct SoundBuffer {
  const uint8_t* data = nullptr;
  uint32_t bytesRecorded = 0;
};

// Receives the stream callbacks on the driver's thread.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual int OnVideoStream(const VideoFrame& frame) = 0;
  virtual int OnWaveStream(const SoundBuffer& sound) = 0;
  // The device went away while streaming (unplugged): no frame follows until
  // streaming is started again. Called once, on the driver's thread.
  virtual void OnStreamLost(const std::string& why) { (void)why; }
  // The sound input went away (unplugged): pictures go on without sound.
  virtual void OnSoundLost(const std::string& why) { (void)why; }
};

// Receives the latest frame at the preview rate, on the driver's thread. The
// frame is in the format in force (see GetVideoFormat); copy what is needed.
class PreviewSink {
 public:
  virtual ~PreviewSink() = default;
  virtual void OnPreviewFrame(const VideoFrame& frame, const VideoFormatHeader& format) = 0;
};

class CaptureDriver {
 public:
  virtual ~CaptureDriver() = default;

  virtual bool Connect() = 0;
  virtual bool Disconnect() = 0;
  virtual DriverCaps GetCaps() const = 0;
  virtual DriverStatus GetStatus() const = 0;

  virtual bool SetOverlay(bool on) = 0;
  virtual bool SetPreview(bool on) = 0;
  virtual void SetPreviewRate(int milliseconds) = 0;
  virtual void SetScale(bool on) = 0;

  // True when the sound input would accept the format (nothing is opened for good).
  virtual bool QueryAudioFormat(const AudioFormat& format) = 0;
  virtual void SetAudioFormat(const AudioFormat& format) = 0;

  virtual CaptureParameters GetCaptureParameters() const = 0;
  virtual void SetCaptureParameters(const CaptureParameters& parameters) = 0;

  // False when the driver refuses the format outright; it may also accept a
  // different size or format, which GetVideoFormat then reports.
  virtual bool SetVideoFormat(const VideoFormatHeader& format) = 0;
  virtual VideoFormatHeader GetVideoFormat() const = 0;

  virtual void SetStreamSink(FrameSink* sink) = 0;
  virtual void SetPreviewSink(PreviewSink* sink) = 0;

  virtual bool StartStreaming() = 0;
  // Marks the stream stopped and returns at once: no new callback begins
  // afterwards, but one already under way finishes.
  virtual bool StopStreaming() = 0;
  // Waits until every streaming thread has left. Never call while holding a
  // lock that the callbacks take.
  virtual void WaitStreamEnded() = 0;

  // The camera's own settings with their current values (empty when it has
  // none). A driver with settings reports hasVideoSourceDialog, and the
  // window shows them for editing. Controls and SetControl are called on the
  // control thread and may run while the stream does: they never wait for a
  // frame.
  virtual std::vector<DriverControl> Controls() const { return {}; }
  // False when the camera refuses the value; lastError says why.
  virtual bool SetControl(uint32_t id, int32_t value) {
    (void)id;
    (void)value;
    return false;
  }

  // Why the last operation failed, for the user ("" when not known).
  virtual std::string lastError() const { return {}; }
};

// The installed drivers by index, as the driver description list.
class CaptureDriverList {
 public:
  virtual ~CaptureDriverList() = default;
  // Name and version of driver `index` (0..9); false when there is none.
  virtual bool GetDriverDescription(int index, std::string* name, std::string* version) = 0;
  // A new, unconnected driver for `index`, or null when there is none.
  virtual std::unique_ptr<CaptureDriver> CreateDriver(int index) = 0;
  // A name for driver `index` that stays the same when the camera is plugged
  // in again, wherever it lands in the list; "" when there is none (the test
  // scene, a file player) or no such driver.
  virtual std::string StableId(int index) const {
    (void)index;
    return {};
  }
  // The index the camera with that stable id has now, or -1 when it is absent.
  virtual int FindStableId(const std::string& stableId) {
    (void)stableId;
    return -1;
  }
};

// One control of the speakers' line found by the mixer.
struct MixerControl {
  std::string lineName;
  std::string controlName;
  uint32_t id = 0;
  int64_t minimum = 0;
  int64_t maximum = 0;
};

enum class MixerControlKind { kVolume, kMute };

// The sound mixer (master volume and mute).
class Mixer {
 public:
  virtual ~Mixer() = default;
  virtual int DeviceCount() = 0;
  // Opens mixer `device` and reads its capabilities.
  virtual bool Open(int device) = 0;
  // Finds the one control of that kind on the speakers destination line.
  virtual bool FindSpeakerControl(MixerControlKind kind, MixerControl* control) = 0;
  // Reads one unsigned value of a control for one channel.
  virtual bool ReadControl(uint32_t id, uint32_t* value) = 0;
};

}  // namespace vigilorix::capture
