/*
 * Runs the generic real-time frame source that subclasses fill with pictures and sound. Settings
 * are kept under mutex_ by the Set calls. StartStreaming runs Stream on thread_, which copies the
 * settings once. It then places frame n at n × interval after a steady-clock start, asks the
 * subclass for each frame, and hands it to the stream sink and, at the preview rate, to the
 * preview sink. It tops up sound in whole buffers up to each frame's time and skips frames it has
 * already missed. Stopping is a request; WaitStreamEnded, Disconnect and the destructor join the
 * thread.
 */
#include "platform/capture_paced_driver.h"

#include <chrono>

#include "capture/capture_session.h"
#include "capture/frame_pipeline.h"

namespace vigilorix::platform {

using capture::VideoFormatHeader;

// The default format is 320×240 I420. imageSize comes from FrameBytes so that it matches the
// buffer Stream allocates from it.
PacedCaptureDriver::PacedCaptureDriver() {
  format_.width = 320;
  format_.height = 240;
  format_.bitCount = 12;
  format_.compression = capture::kFourCcI420;
  format_.imageSize = static_cast<uint32_t>(capture::FrameBytes(320, 240, capture::FormatI420));
}

// Stop and join before any member goes away, because the streaming lambda captures this.
PacedCaptureDriver::~PacedCaptureDriver() {
  thread_.RequestStop();
  thread_.Join();
}

bool PacedCaptureDriver::Connect() {
  connected_ = true;
  return true;
}

// The thread is joined before connected_ is cleared. The return says whether the driver was
// connected before the call.
bool PacedCaptureDriver::Disconnect() {
  thread_.RequestStop();
  thread_.Join();
  bool was = connected_;
  connected_ = false;
  return was;
}

capture::DriverCaps PacedCaptureDriver::GetCaps() const {
  capture::DriverCaps caps;
  caps.captureInitialised = connected_;
  return caps;
}

capture::DriverStatus PacedCaptureDriver::GetStatus() const {
  capture::DriverStatus status;
  // capturing reflects the thread, not connected_; a connected but idle driver reports false.
  status.capturing = thread_.running();
  status.hasAudioHardware = HasSound();
  return status;
}

bool PacedCaptureDriver::SetOverlay(bool) { return false; }

// The flag is stored even when not connected. The return only reports whether the driver is
// connected.
bool PacedCaptureDriver::SetPreview(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  preview_ = on;
  return connected_;
}

void PacedCaptureDriver::SetPreviewRate(int milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A rate of zero or less becomes 1 ms, so every frame passes the preview check in Stream.
  previewRateMs_ = milliseconds > 0 ? milliseconds : 1;
}

bool PacedCaptureDriver::QueryAudioFormat(const capture::AudioFormat& f) {
  // The sound made here is 44 100 Hz stereo 16-bit PCM and nothing else.
  return HasSound() && f.formatTag == 1 && f.channels == 2 && f.samplesPerSecond == 44100 && f.bitsPerSample == 16 &&
         f.blockAlign == 4;
}

void PacedCaptureDriver::SetAudioFormat(const capture::AudioFormat& format) {
  std::lock_guard<std::mutex> lock(mutex_);
  audioFormat_ = format;
}

capture::CaptureParameters PacedCaptureDriver::GetCaptureParameters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return parameters_;
}

void PacedCaptureDriver::SetCaptureParameters(const capture::CaptureParameters& parameters) {
  std::lock_guard<std::mutex> lock(mutex_);
  parameters_ = parameters;
}

// Refused while the thread is busy, because Stream holds its own copy of the format and a frame
// buffer sized from it. AdjustFormat may change the size and bit count. imageSize is therefore
// computed afterwards, from the adjusted size.
bool PacedCaptureDriver::SetVideoFormat(const VideoFormatHeader& wanted) {
  if (!connected_ || thread_.busy()) return false;
  VideoFormatHeader f = wanted;
  if (!AdjustFormat(&f)) return false;
  f.headerSize = 40;
  f.planes = 1;
  f.imageSize =
      static_cast<uint32_t>(capture::FrameBytes(f.width, f.height, capture::FormatFromCompression(f.compression)));
  // The lock is held only for the store; AdjustFormat runs without it.
  std::lock_guard<std::mutex> lock(mutex_);
  format_ = f;
  return true;
}

VideoFormatHeader PacedCaptureDriver::GetVideoFormat() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return format_;
}

void PacedCaptureDriver::SetStreamSink(capture::FrameSink* sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = sink;
}

void PacedCaptureDriver::SetPreviewSink(capture::PreviewSink* sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  previewSink_ = sink;
}

uint32_t PacedCaptureDriver::FrameInterval() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // 0 means unset; 66667 µs gives about 15 frames a second.
  return parameters_.microSecPerFrame > 0 ? parameters_.microSecPerFrame : 66667;
}

bool PacedCaptureDriver::StartStreaming() {
  // A stopped stream whose thread is still in a callback shares the source
  // (renderer, file reader) with a new one: refuse until it has left. The
  // controller's restart timer tries again.
  if (!connected_ || thread_.busy()) return false;
  return thread_.Start([this](capture::StreamThread::Control& control) { Stream(control); });
}

// This only asks the thread to stop; WaitStreamEnded does the waiting. It always returns true.
bool PacedCaptureDriver::StopStreaming() {
  thread_.RequestStop();
  return true;
}

void PacedCaptureDriver::WaitStreamEnded() { thread_.Join(); }

void PacedCaptureDriver::SetError(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  error_ = text;
}

std::string PacedCaptureDriver::lastError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

// Settings changed after this copy take effect with the next stream only.
void PacedCaptureDriver::Stream(capture::StreamThread::Control& control) {
  using Clock = std::chrono::steady_clock;
  VideoFormatHeader format;
  capture::FrameSink* sink;
  capture::PreviewSink* previewSink;
  bool sound, preview;
  int previewRateMs;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    format = format_;
    sink = sink_;
    previewSink = previewSink_;
    sound = parameters_.captureAudio && HasSound();
    preview = preview_;
    previewRateMs = previewRateMs_;
  }
  // This is called after the lock is released, because FrameInterval takes mutex_ itself and
  // std::mutex cannot be locked twice.
  const uint32_t intervalUs = FrameInterval();
  if (!BeginStream()) return;
  std::vector<uint8_t> frame(format.imageSize);
  // The sound is interleaved stereo, so two int16 values per sample frame.
  std::vector<int16_t> samples(kSoundBufferFrames * 2);
  uint64_t soundFrames = 0;
  // Far in the past, so the first frame always passes the preview check.
  int64_t lastPreviewMs = -1'000'000;
  const Clock::time_point start = Clock::now();
  for (int64_t index = 0;; ++index) {
    // Due times come from the index, not from the previous wait, so delays do not add up. With
    // 66667 µs, frame 3 is due at 200001 µs and is stamped 200 ms.
    const int64_t dueUs = index * static_cast<int64_t>(intervalUs);
    if (!control.WaitUntil(start + std::chrono::microseconds(dueUs))) return;
    const uint32_t ms = static_cast<uint32_t>(dueUs / 1000);
    if (!MakeFrame(index, ms, format, frame)) return;  // end of the source
    // Checked again because MakeFrame can take long enough for a stop to arrive meanwhile.
    if (control.stopRequested()) return;
    capture::VideoFrame vf{frame.data(), static_cast<uint32_t>(frame.size()), ms};
    if (sink) sink->OnVideoStream(vf);
    // ms is widened to int64 in the subtraction, so the initial −1 000 000 gives a large positive
    // gap.
    if (preview && previewSink && ms - lastPreviewMs >= previewRateMs) {
      previewSink->OnPreviewFrame(vf, format);
      lastPreviewMs = ms;
    }
    // Sound up to this frame's time, in whole buffers.
    if (sound && sink) {
      // Sample frames due by this frame. With 66667 µs per frame, frame 1 needs 2940 and sends
      // nothing. Frame 2 needs 5880 and sends one buffer of 4410. Frame 3 needs 8820 and sends a
      // second one.
      const uint64_t soundDue = static_cast<uint64_t>(dueUs) * 44100 / 1000000;
      while (soundFrames + kSoundBufferFrames <= soundDue && !control.stopRequested()) {
        size_t n = MakeSound(soundFrames, samples.data(), kSoundBufferFrames);
        // A zero count switches sound off for the rest of this stream.
        if (n == 0) {
          sound = false;
          break;
        }
        soundFrames += n;
        // Four bytes per sample frame: two channels of two bytes.
        sink->OnWaveStream({reinterpret_cast<const uint8_t*>(samples.data()), static_cast<uint32_t>(n * 4)});
      }
    }
    // Running late (a slow consumer): drop the frames already missed, as a camera would.
    const int64_t nowUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    const int64_t behind = nowUs / static_cast<int64_t>(intervalUs);
    // Setting index to behind − 1 makes the next loop iteration handle frame `behind`, which is
    // already due. Example: at 700000 µs with index 2 and 66667 µs frames, behind is 10, so the
    // next frame made is 10. The sound loop then catches up several buffers at once.
    if (DropsLateFrames() && behind > index + 1) index = behind - 1;
  }
}

}  // namespace vigilorix::platform
