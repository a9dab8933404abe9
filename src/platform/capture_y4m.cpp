/*
 * Plays a Y4M file as a paced capture source that hands out I420 frames at the file's size and
 * rate, with optional sound from the companion WAV. Connect checks and opens both files, works out
 * the frame interval and publishes the format before handing over to PacedCaptureDriver::Connect.
 * BeginStream rewinds both readers for each new stream, then MakeFrame and MakeSound read from
 * them in order.
 */
#include "platform/capture_y4m.h"

#include <filesystem>

namespace vigilorix::platform {

bool ProbeY4mSource(const std::string& path, int* width, int* height, std::string* error) {
  capture::Y4mReader reader;
  if (!reader.Open(path, error)) return false;
  const capture::Y4mHeader& h = reader.header();
  // The check happens on an extra reader of its own, so Connect opens the file twice.
  if (h.width % 16 != 0 || h.height % 16 != 0) {
    if (error)
      *error = path + ": picture size " + std::to_string(h.width) + "x" + std::to_string(h.height) +
               " is not a multiple of 16";
    return false;
  }
  *width = h.width;
  *height = h.height;
  return true;
}

std::string CompanionWavPath(const std::string& y4mPath) {
  return std::filesystem::path(y4mPath).replace_extension(".wav").string();
}

Y4mFileDriver::Y4mFileDriver(std::string path) : path_(std::move(path)) {}

bool Y4mFileDriver::Connect() {
  std::string error;
  if (!ProbeY4mSource(path_, &width_, &height_, &error) || !reader_.Open(path_, &error)) {
    SetError(error);
    return false;
  }
  const capture::Y4mHeader& h = reader_.header();
  // A file that does not say its rate plays at 25 pictures per second.
  intervalUs_ = h.rateNum > 0 ? static_cast<uint32_t>(1000000.0 * h.rateDen / h.rateNum + 0.5) : 40000;
  // A very high rate would round to 0 µs, so the interval is kept at 1 or more.
  if (intervalUs_ == 0) intervalUs_ = 1;
  hasSound_ = false;
  const std::string wavPath = CompanionWavPath(path_);
  std::error_code ec;
  if (std::filesystem::exists(wavPath, ec)) {
    if (!wav_.Open(wavPath, &error)) {
      SetError(error);
      return false;
    }
    if (wav_.sampleRate() != 44100 || wav_.channels() != 2) {
      SetError(wavPath + ": the sound must be 44100 Hz stereo (it is " + std::to_string(wav_.sampleRate()) + " Hz, " +
               std::to_string(wav_.channels()) + " channels)");
      return false;
    }
    hasSound_ = true;
  }
  {
    // format_ is written under the base class's mutex_ because that class reads it as well.
    std::lock_guard<std::mutex> lock(mutex_);
    format_.width = width_;
    format_.height = height_;
    format_.bitCount = 12;
    format_.compression = capture::kFourCcI420;
    format_.imageSize = static_cast<uint32_t>(reader_.frameBytes());
  }
  return PacedCaptureDriver::Connect();
}

bool Y4mFileDriver::AdjustFormat(capture::VideoFormatHeader* f) {
  // Only I420 or IYUV is accepted, and the size is always forced back to the file's own.
  if (f->compression != capture::kFourCcI420 && f->compression != capture::kFourCcIyuv) return false;
  f->bitCount = 12;
  f->width = width_;
  f->height = height_;
  return true;
}

uint32_t Y4mFileDriver::FrameInterval() const { return intervalUs_; }

bool Y4mFileDriver::BeginStream() {
  if (!reader_.Rewind()) return false;
  if (hasSound_) {
    std::string error;
    // Reopening puts the sound back at its start; if that fails the stream goes on without sound.
    if (!wav_.Open(CompanionWavPath(path_), &error)) hasSound_ = false;
  }
  return true;
}

bool Y4mFileDriver::MakeFrame(int64_t index, uint32_t, const capture::VideoFormatHeader&, std::vector<uint8_t>& frame) {
  // Frames before the wanted index are read into skip_ and thrown away, so the picture matches the
  // index the pacer asks for.
  while (reader_.framesRead() < index)
    if (!reader_.ReadFrame(skip_)) return false;
  if (!reader_.ReadFrame(frame)) {
    // Only a real reader error is reported; otherwise returning false just ends the stream.
    if (!reader_.error().empty()) SetError(reader_.error());
    return false;
  }
  return true;
}

size_t Y4mFileDriver::MakeSound(uint64_t, int16_t* samples, size_t frames) {
  return hasSound_ ? wav_.Read(samples, frames) : 0;
}

}  // namespace vigilorix::platform
