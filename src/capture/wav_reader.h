// Reads 16-bit PCM samples from a RIFF WAVE file.
//
//   WavReader wav;
//   if (!wav.Open(path, &error)) { ... }
//   int16_t buf[1024 * 2];
//   while (size_t n = wav.Read(buf, 1024)) { ... }   // n frames of channels() samples
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vigilorix::capture {

class WavReader {
 public:
  WavReader() = default;
  ~WavReader();
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  // Opens the file and finds its "fmt " and "data" chunks. Only PCM with 16
  // bits per sample is accepted; on failure *error names the file and why.
  bool Open(const std::string& path, std::string* error);
  void Close();
  int sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }
  int bitsPerSample() const { return bitsPerSample_; }
  // Sample frames in the data chunk.
  uint64_t totalFrames() const { return dataBytes_ / blockAlign(); }
  // Reads up to maxFrames interleaved sample frames; returns the number read,
  // 0 at the end of the data.
  size_t Read(int16_t* samples, size_t maxFrames);

 private:
  size_t blockAlign() const { return static_cast<size_t>(channels_ > 0 ? channels_ : 1) * 2; }

  std::FILE* file_ = nullptr;
  int sampleRate_ = 0;
  int channels_ = 0;
  int bitsPerSample_ = 0;
  uint64_t dataBytes_ = 0;
  uint64_t dataLeft_ = 0;
};

}  // namespace vigilorix::capture
