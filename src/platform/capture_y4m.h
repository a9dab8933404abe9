// The Y4M file player: with --source FILE.y4m it is driver 0. It plays a
// 4:2:0 Y4M file in real time at the file's own frame rate, offers I420/IYUV
// at the file's size only, brings sound from FILE.wav beside it when that
// exists (44 100 Hz stereo 16-bit), and ends the stream at the end of the file.
#pragma once

#include <memory>
#include <string>

#include "capture/wav_reader.h"
#include "capture/y4m_reader.h"
#include "platform/capture_paced_driver.h"

namespace vigilorix::platform {

// Checks that the file can be played (a readable header, 4:2:0, width and
// height multiples of 16) and gives its size; *error says why not.
bool ProbeY4mSource(const std::string& path, int* width, int* height, std::string* error);

// The companion sound file: the same name with ".wav" for the extension.
std::string CompanionWavPath(const std::string& y4mPath);

class Y4mFileDriver : public PacedCaptureDriver {
 public:
  explicit Y4mFileDriver(std::string path);

  bool Connect() override;

 protected:
  bool AdjustFormat(capture::VideoFormatHeader* format) override;
  bool BeginStream() override;
  bool MakeFrame(int64_t index, uint32_t ms, const capture::VideoFormatHeader& format,
                 std::vector<uint8_t>& frame) override;
  size_t MakeSound(uint64_t firstFrame, int16_t* samples, size_t frames) override;
  uint32_t FrameInterval() const override;
  bool HasSound() const override { return hasSound_; }
  // Every picture of the file reaches the pipeline, even on a busy machine.
  bool DropsLateFrames() const override { return false; }

 private:
  std::string path_;
  capture::Y4mReader reader_;
  capture::WavReader wav_;
  bool hasSound_ = false;
  int width_ = 0, height_ = 0;
  uint32_t intervalUs_ = 40000;
  std::vector<uint8_t> skip_;
};

}  // namespace vigilorix::platform
