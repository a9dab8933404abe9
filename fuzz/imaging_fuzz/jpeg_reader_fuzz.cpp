// libFuzzer target: arbitrary bytes through the JPEG reader. A load either
// fails and leaves the image as it was, or yields a picture whose rows can
// all be read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/still_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vigilorix::imaging::StillImage;
  StillImage image;
  image.Create(3, 2, 24);
  image.Row(0)[0] = 42;
  if (!image.LoadJpegMemory({data, size})) {
    if (image.width() != 3 || image.height() != 2 || image.Row(0)[0] != 42) std::abort();
    return 0;
  }
  if (image.width() <= 0 || image.height() <= 0 || (image.bits() != 8 && image.bits() != 24)) std::abort();
  // Touch every row end to end so the sanitizer sees any short block.
  unsigned sum = 0;
  for (int32_t y = 0; y < image.height(); ++y) {
    const uint8_t* row = image.Row(y);
    sum += row[0] + row[image.stride() - 1];
  }
  if (image.bits() == 8 && !image.MakePalette()) std::abort();
  volatile unsigned sink = sum;
  (void)sink;
  return 0;
}
