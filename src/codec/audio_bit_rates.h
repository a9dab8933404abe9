// bitrate_index of the MPEG-1 audio frame header (ISO/IEC 11172-3, 2.4.2.3):
// the bit rate in kbit/s by layer and index. Index 0 is the free format and
// 15 is forbidden; both read as 0 here.
#pragma once

namespace vigilorix::codec {

inline constexpr int kAudioBitRatesKbps[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // Layer III
};

// For a layer number (1..3) and a bit-rate index; 0 when either is out of range.
inline constexpr int AudioBitRateForLayer(int layer, int bitRateIndex) {
  if (layer < 1 || layer > 3 || bitRateIndex < 0 || bitRateIndex > 14) return 0;
  return kAudioBitRatesKbps[layer - 1][bitRateIndex];
}

}  // namespace vigilorix::codec
