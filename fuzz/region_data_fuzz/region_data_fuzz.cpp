// Region data reader on arbitrary bytes: never reads outside the block, and
// whatever it accepts writes back and reads again to the same rectangles.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ui/region_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vigilorix::ui;
  std::string error;
  auto rects = DecodeRegionData(std::span<const uint8_t>(data, size), &error);
  if (!rects) {
    if (error.empty()) std::abort();
    return 0;
  }
  const std::vector<uint8_t> again = EncodeRegionData(*rects);
  auto back = DecodeRegionData(again);
  if (!back || *back != *rects) std::abort();
  return 0;
}
