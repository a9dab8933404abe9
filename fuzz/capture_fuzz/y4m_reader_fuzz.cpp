// libFuzzer target: arbitrary bytes as a Y4M file. Open either fails with a
// message or gives a 4:2:0 header within the size limits; every frame then
// read has exactly frameBytes() bytes, and reading again after Rewind gives
// the same frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "capture/y4m_reader.h"
#include "capture_fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vigilorix::capture::Y4mReader;
  const std::string& path = vigilorix_fuzz::FuzzFilePath(data, size);
  Y4mReader reader;
  std::string error;
  if (!reader.Open(path, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  const auto& h = reader.header();
  if (h.width <= 0 || h.height <= 0 || h.width > 16384 || h.height > 16384) std::abort();
  const size_t w = h.width, hh = h.height;
  if (reader.frameBytes() != w * hh + 2 * ((w + 1) / 2) * ((hh + 1) / 2)) std::abort();
  // Every frame holds at least one byte, so the input bounds the count.
  std::vector<uint8_t> frame;
  std::vector<uint32_t> sums;
  while (reader.ReadFrame(frame)) {
    if (frame.size() != reader.frameBytes() || sums.size() > size) std::abort();
    uint32_t s = 0;
    for (uint8_t b : frame) s = s * 31 + b;
    sums.push_back(s);
  }
  if (reader.framesRead() != static_cast<int64_t>(sums.size())) std::abort();
  const bool cleanEnd = reader.error().empty();
  if (!reader.Rewind()) std::abort();
  size_t i = 0;
  while (reader.ReadFrame(frame)) {
    uint32_t s = 0;
    for (uint8_t b : frame) s = s * 31 + b;
    if (i >= sums.size() || sums[i] != s) std::abort();
    ++i;
  }
  if (i != sums.size() || reader.error().empty() != cleanEnd) std::abort();
  return 0;
}
