// Reads YUV4MPEG2 files frame by frame. Only 4:2:0 content is accepted, since
// every consumer (the Y4M capture driver, the encoder command) works on I420.
//
//   Y4mReader reader;
//   std::string error;
//   if (!reader.Open(path, &error)) { ... }
//   std::vector<uint8_t> frame;
//   while (reader.ReadFrame(frame)) { ... }   // Y, then U, then V planes
//   if (!reader.error().empty()) { ... }      // a truncated or damaged file
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vigilorix::capture {

struct Y4mHeader {
  int width = 0, height = 0;
  int rateNum = 0, rateDen = 1;  // 0/1 when the file does not say
  std::string chroma;            // "420" when the file does not say
};

class Y4mReader {
 public:
  Y4mReader() = default;
  ~Y4mReader();
  Y4mReader(const Y4mReader&) = delete;
  Y4mReader& operator=(const Y4mReader&) = delete;

  // Opens the file and parses the stream header. On failure *error names the
  // file and the problem.
  bool Open(const std::string& path, std::string* error);
  void Close();
  const Y4mHeader& header() const { return header_; }
  // Bytes in one frame: width*height*3/2 (chroma planes rounded up).
  size_t frameBytes() const { return frameBytes_; }
  // Next frame's planes into `frame` (resized to frameBytes()). False at the
  // end of the file or on error; error() is empty at a clean end.
  bool ReadFrame(std::vector<uint8_t>& frame);
  const std::string& error() const { return error_; }
  // Frames read so far.
  int64_t framesRead() const { return framesRead_; }
  // Goes back to the first frame.
  bool Rewind();

 private:
  bool Fail(const std::string& message);

  std::FILE* file_ = nullptr;
  std::string path_;
  Y4mHeader header_;
  size_t frameBytes_ = 0;
  long dataStart_ = 0;
  int64_t framesRead_ = 0;
  std::string error_;
};

// Parses a "YUV4MPEG2 ..." header line (without the newline). Exposed for tests.
bool ParseY4mHeader(const std::string& line, Y4mHeader* header, std::string* error);

}  // namespace vigilorix::capture
