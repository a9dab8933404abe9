// The record the controller fills before each recording.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace vigilorix::recording {

enum StreamKind : int32_t {
  kStreamKindNone = 0,       // accepted, but nothing is encoded or written
  kStreamKindVideo = 1,      // bare MPEG-1 video stream
  kStreamKindVideoSound = 2  // MPEG-1 system stream with Layer II sound
};

// The session's Start error when the queues' storage cannot be had; the
// controller shows it as it is.
inline constexpr char kBufferNew[] = "buffer new";

struct RecordingParameters {
  int32_t streamKind = kStreamKindVideo;
  int32_t width = 320;        // multiple of 16
  int32_t height = 240;       // multiple of 16
  int32_t bitRate = 1150000;  // video bits per second
  int32_t frameRateCode = 2;  // MPEG-1 frame_rate_code 1..5 (2 = 24 pictures/s)
  int32_t reserved = 0;       // handed to the video encoder's open
  char fileName[256] = "Security.mpg";

  // Stores path, cut to fit. False when it was too long to keep whole.
  bool SetFileName(const std::string& path) {
    size_t n = path.size() < sizeof fileName ? path.size() : sizeof fileName - 1;
    std::memcpy(fileName, path.data(), n);
    fileName[n] = '\0';
    return n == path.size();
  }
};

static_assert(sizeof(RecordingParameters) == 6 * 4 + 256);

}  // namespace vigilorix::recording
