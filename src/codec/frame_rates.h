// The picture rates of the sequence header's picture_rate code
// (ISO/IEC 11172-2, 2.4.3.2): codes 1..8, the others reserved.
#pragma once

namespace vigilorix::codec {

struct FrameRate {
  int num = 0;
  int den = 1;
};

// Index = frame_rate_code; entry 0 stands for every reserved code.
inline constexpr FrameRate kFrameRates[9] = {{0, 1},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                             {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};

inline constexpr bool IsFrameRateCode(int code) { return code >= 1 && code <= 8; }

// The exact rate as a fraction; {0, 1} for a reserved code.
inline constexpr FrameRate FrameRateOf(int code) { return IsFrameRateCode(code) ? kFrameRates[code] : kFrameRates[0]; }

// Pictures per second; 0 for a reserved code.
inline constexpr double FrameRateValue(int code) {
  const FrameRate r = FrameRateOf(code);
  return static_cast<double>(r.num) / r.den;
}

// The whole number of pictures per second that GOP time codes count in
// (29.97 counts as 30); 0 for a reserved code.
inline constexpr int FrameRateRounded(int code) {
  const FrameRate r = FrameRateOf(code);
  return (r.num + r.den / 2) / r.den;
}

}  // namespace vigilorix::codec
