/*
 * Finds the "fmt " and "data" chunks of a RIFF WAVE file and hands out interleaved 16-bit sample
 * frames from the data chunk. Open checks the header and format, leaves the file positioned at the
 * first sample byte and sets dataLeft_ to the data chunk's size. Read then counts dataLeft_ down
 * in whole frames of blockAlign() bytes, swapping bytes on big-endian hosts. Close clears file_
 * and dataLeft_, so Read returns 0 after a failed Open.
 */
#include "capture/wav_reader.h"

#include <cstring>
#include <utility>

namespace vigilorix::capture {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// The value is built byte by byte, so the result does not depend on the host's byte order; the top
// byte is widened to uint32_t before the 24-bit shift so a byte of 128 or more does not overflow
// an int.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Looks at which byte of a stored 1 comes first; samples in the file are little-endian, so Read
// swaps only when this is false.
bool IsLittleEndian() {
  const uint16_t probe = 1;
  uint8_t first;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

}  // namespace

WavReader::~WavReader() { Close(); }

void WavReader::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  dataLeft_ = 0;
}

bool WavReader::Open(const std::string& path, std::string* error) {
  Close();
  // Cleared so the accessors report 0 after a failed Open instead of an earlier file's values.
  sampleRate_ = channels_ = bitsPerSample_ = 0;
  dataBytes_ = 0;
  // Every error path goes through here, leaving the reader closed and the message prefixed with
  // the path.
  auto fail = [&](const std::string& message) {
    Close();
    if (error) *error = path + ": " + message;
    return false;
  };
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return fail("cannot open the file");

  uint8_t riff[12];
  if (std::fread(riff, 1, 12, file_) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    return fail("not a RIFF WAVE file");

  bool haveFormat = false;
  for (;;) {
    uint8_t head[8];
    if (std::fread(head, 1, 8, file_) != 8) return fail(haveFormat ? "no data chunk" : "no fmt chunk");
    uint32_t size = Le32(head + 4);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16) return fail("fmt chunk is too short");
      uint8_t fmt[40] = {};
      // At most 40 bytes are read, and zero-fill covers a short chunk: an 18-byte chunk reads 18,
      // while a 60-byte chunk reads 40 and skips the other 20.
      size_t want = size < sizeof(fmt) ? size : sizeof(fmt);
      if (std::fread(fmt, 1, want, file_) != want) return fail("fmt chunk is truncated");
      uint16_t tag = Le16(fmt);
      channels_ = Le16(fmt + 2);
      sampleRate_ = static_cast<int>(Le32(fmt + 4));
      bitsPerSample_ = Le16(fmt + 14);
      // With the full extensible layout, the real format tag is the first two bytes of the
      // sub-format GUID at offset 24.
      if (tag == kFormatExtensible && size >= 40) tag = Le16(fmt + 24);  // sub-format GUID starts with the tag
      if (tag != kFormatPcm) return fail("audio format " + std::to_string(tag) + " is not PCM");
      if (bitsPerSample_ != 16)
        return fail(std::to_string(bitsPerSample_) + "-bit samples are not supported (only 16-bit)");
      if (channels_ < 1 || channels_ > 8) return fail(std::to_string(channels_) + " channels is not supported");
      if (sampleRate_ <= 0) return fail("the sample rate is zero");
      haveFormat = true;
      // Skip what remains of the chunk plus its pad byte.
      long rest = static_cast<long>(size - want) + (size & 1);
      if (rest && std::fseek(file_, rest, SEEK_CUR) != 0) return fail("fmt chunk is truncated");
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!haveFormat) return fail("the data chunk comes before the fmt chunk");
      dataBytes_ = size;
      // Files written while streaming may leave the size at 0 or 0xFFFFFFFF: read to the end then.
      if (size == 0 || size == 0xFFFFFFFFu) dataBytes_ = UINT64_MAX;
      dataLeft_ = dataBytes_;
      return true;
    } else {
      // Unknown chunks, such as "LIST", are skipped together with their pad byte.
      long skip = static_cast<long>(size) + (size & 1);
      if (std::fseek(file_, skip, SEEK_CUR) != 0) return fail("chunk is truncated");
    }
  }
}

size_t WavReader::Read(int16_t* samples, size_t maxFrames) {
  if (!file_ || maxFrames == 0) return 0;
  const size_t align = blockAlign();
  // Only whole frames are handed out: 10 bytes left in stereo (align 4) gives 2 frames, and the 2
  // trailing bytes are never returned.
  uint64_t frames = dataLeft_ / align;
  if (frames > maxFrames) frames = maxFrames;
  if (frames == 0) return 0;
  size_t got = std::fread(samples, align, static_cast<size_t>(frames), file_);
  dataLeft_ -= got * align;
  if (!IsLittleEndian()) {
    auto* bytes = reinterpret_cast<uint8_t*>(samples);
    // Swaps the two bytes of each sample in place.
    for (size_t i = 0; i < got * align; i += 2) std::swap(bytes[i], bytes[i + 1]);
  }
  return got;
}

}  // namespace vigilorix::capture
