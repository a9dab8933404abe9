/*
 * Reads YUV4MPEG2 files: a one-line stream header, then frames that each start with a "FRAME" line
 * followed by frameBytes_ bytes of Y, U and V planes. Open parses the header with ParseY4mHeader,
 * works out frameBytes_ and records dataStart_, where Rewind later seeks back. ReadFrame checks
 * each frame line and stores failures in error_ through Fail. This lets a caller tell a clean end,
 * with an empty error, from a damaged file.
 */
#include "capture/y4m_reader.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

namespace vigilorix::capture {

namespace {

// Header lines are short; anything longer is not a Y4M file.
constexpr size_t kMaxLine = 4096;
// Refuse absurd sizes before allocating a frame buffer for them.
constexpr int kMaxDimension = 16384;

// Stops at '\n' without storing it. It returns false when the file ends before a newline, keeping
// the characters already read in *line, and also when the line exceeds kMaxLine.
bool ReadLine(std::FILE* file, std::string* line) {
  line->clear();
  for (;;) {
    int c = std::fgetc(file);
    if (c == EOF) return false;
    if (c == '\n') return true;
    if (line->size() >= kMaxLine) return false;
    line->push_back(static_cast<char>(c));
  }
}

// Takes only a whole decimal string from 0 to 1000000000: "", "12x" and "-3" all fail.
bool ParseInt(const std::string& text, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < 0 || v > 1000000000L) return false;
  *value = static_cast<int>(v);
  return true;
}

// Bytes between the read position and the end of the file; -1 when unknown.
long long BytesLeft(std::FILE* file) {
  // Gives -1 for pipes and other non-regular files, whose size is unknown; ReadFrame then reads
  // without checking ahead.
  struct stat info;
  long at = std::ftell(file);
  if (at < 0 || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<long long>(info.st_size) - at;
}

// These 4:2:0 variants differ only in chroma siting, so they share the same plane layout.
bool Is420(const std::string& chroma) {
  return chroma == "420" || chroma == "420jpeg" || chroma == "420paldv" || chroma == "420mpeg2";
}

}  // namespace

bool ParseY4mHeader(const std::string& line, Y4mHeader* header, std::string* error) {
  std::istringstream in(line);
  std::string magic;
  in >> magic;
  if (magic != "YUV4MPEG2") {
    *error = "not a YUV4MPEG2 file";
    return false;
  }
  // h starts from the defaults, so chroma stays "420" without a C tag; *header is written only on
  // success.
  Y4mHeader h;
  h.chroma = "420";
  std::string token;
  while (in >> token) {
    // Tokens from >> are never empty, so token[0] exists.
    char tag = token[0];
    std::string value = token.substr(1);
    switch (tag) {
      case 'W':
        if (!ParseInt(value, &h.width)) {
          *error = "bad width \"" + value + "\"";
          return false;
        }
        break;
      case 'H':
        if (!ParseInt(value, &h.height)) {
          *error = "bad height \"" + value + "\"";
          return false;
        }
        break;
      // "F30000:1001" splits at the colon into 30000 and 1001.
      case 'F': {
        size_t colon = value.find(':');
        if (colon == std::string::npos || !ParseInt(value.substr(0, colon), &h.rateNum) ||
            !ParseInt(value.substr(colon + 1), &h.rateDen)) {
          *error = "bad frame rate \"" + value + "\"";
          return false;
        }
        // A zero on either side means the rate is unknown, and it is stored as 0/1, as Y4mHeader
        // documents.
        if (h.rateNum == 0 || h.rateDen == 0) {
          h.rateNum = 0;
          h.rateDen = 1;
        }
        break;
      }
      case 'C': h.chroma = value; break;
      default: break;  // interlacing, aspect, comments and extensions do not matter here
    }
  }
  if (h.width <= 0 || h.height <= 0) {
    *error = "the header gives no picture size";
    return false;
  }
  if (h.width > kMaxDimension || h.height > kMaxDimension) {
    *error = "picture size " + std::to_string(h.width) + "x" + std::to_string(h.height) + " is too large";
    return false;
  }
  if (!Is420(h.chroma)) {
    *error = "chroma format \"" + h.chroma + "\" is not supported (only 4:2:0)";
    return false;
  }
  *header = h;
  return true;
}

Y4mReader::~Y4mReader() { Close(); }

void Y4mReader::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

// Always returns false, so callers can write return Fail(...); the message is prefixed with the
// path.
bool Y4mReader::Fail(const std::string& message) {
  error_ = path_ + ": " + message;
  return false;
}

bool Y4mReader::Open(const std::string& path, std::string* error) {
  Close();
  path_ = path;
  error_.clear();
  framesRead_ = 0;
  file_ = std::fopen(path.c_str(), "rb");
  // Every failure falls through to Close and copies error_ into *error.
  if (!file_) {
    Fail("cannot open the file");
  } else {
    std::string line, message;
    if (!ReadLine(file_, &line)) {
      Fail("not a YUV4MPEG2 file");
    } else if (!ParseY4mHeader(line, &header_, &message)) {
      Fail(message);
    } else {
      size_t w = header_.width, h = header_.height;
      // The chroma planes are rounded up for odd sizes: 5×3 gives 15 + 2 × (3 × 2) = 27 bytes.
      frameBytes_ = w * h + 2 * (((w + 1) / 2) * ((h + 1) / 2));
      // Just past the header's newline, where the first FRAME line starts.
      dataStart_ = std::ftell(file_);
      return true;
    }
  }
  Close();
  if (error) *error = error_;
  return false;
}

bool Y4mReader::ReadFrame(std::vector<uint8_t>& frame) {
  if (!file_) return false;
  std::string line;
  if (!ReadLine(file_, &line)) {
    // A clean end only when nothing at all follows the last frame.
    if (!line.empty()) return Fail("frame " + std::to_string(framesRead_ + 1) + " has a damaged header");
    return false;
  }
  // Frame lines may carry parameters after "FRAME", so only the first five characters are
  // compared.
  if (line.compare(0, 5, "FRAME") != 0)
    return Fail("frame " + std::to_string(framesRead_ + 1) + " does not start with FRAME");
  // A header can claim up to 16384 x 16384: check that the frame is there
  // before making room for it, so a small damaged file costs no large buffer.
  long long left = BytesLeft(file_);
  size_t got = 0;
  // When too few bytes remain, got is set to that count without resizing frame, so the truncation
  // message reports, say, "5000 of 115200 bytes".
  if (left < 0 || static_cast<unsigned long long>(left) >= frameBytes_) {
    frame.resize(frameBytes_);
    got = std::fread(frame.data(), 1, frameBytes_, file_);
  } else {
    got = static_cast<size_t>(left);
  }
  if (got != frameBytes_)
    return Fail("frame " + std::to_string(framesRead_ + 1) + " is truncated (" + std::to_string(got) + " of " +
                std::to_string(frameBytes_) + " bytes)");
  // Counts only complete frames; the messages use this count plus one as the frame's number.
  ++framesRead_;
  return true;
}

bool Y4mReader::Rewind() {
  // Clearing error_ lets reading start over after a damaged frame; fseek also clears the stream's
  // end-of-file state.
  if (!file_ || std::fseek(file_, dataStart_, SEEK_SET) != 0) return false;
  framesRead_ = 0;
  error_.clear();
  return true;
}

}  // namespace vigilorix::capture
