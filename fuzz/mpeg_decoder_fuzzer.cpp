// libFuzzer target: Open, CountPictures, DecodeNextPicture and GetPicture
// of the MPEG picture decoder on arbitrary bytes. The decoder reads files,
// so each input goes into an in-memory file opened by its /proc path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/decoder/mpeg_picture_decoder.h"

namespace {

// Large pictures are decoded, but fewer of them, so the fuzzer keeps its pace.
constexpr int64_t kLargePicture = 1 << 18;

const std::string& InputPath() {
  static const std::string path = [] {
    const int fd = memfd_create("mpeg-input", 0);
    return fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vigilorix::codec;
  const std::string& path = InputPath();
  if (path.empty()) return 0;
  FILE* f = std::fopen(path.c_str(), "wb");  // truncates the memory file
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  // The last byte picks the system-stream video index, as a caller might.
  const int videoIndex = size > 0 ? data[size - 1] & 1 : 0;
  MpegPictureDecoder decoder;
  if (decoder.Open(path.c_str(), nullptr, videoIndex, 0, 2048, 2048) != 1) return 0;
  decoder.CountPictures();
  // Every picture is decoded, the first converted to a bitmap. Large pictures
  // (a later sequence header may change the size) end the run early so the
  // fuzzer keeps its pace.
  std::vector<uint8_t> out;
  for (int i = 0; i < 12; ++i) {
    if (decoder.DecodeNextPicture() != 1) break;
    const bool large = decoder.PictureSize(kFormatLuma) > kLargePicture;
    for (int format : {kFormatLuma, kFormatCr, kFormatBitmap}) {
      if (format == kFormatBitmap && (i > 0 || large)) continue;
      out.resize(decoder.PictureSize(format));
      int width, height;
      decoder.GetPicture(out, &width, &height, format);
    }
    if (large && i >= 1) break;
  }
  return 0;
}
