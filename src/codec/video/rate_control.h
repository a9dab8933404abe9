// Test Model 5 rate control (target bits per picture, virtual-buffer
// quantiser, activity modulation) and the vbv delay of each picture header.
// The constants are Test Model 5's; they are empirical.
#pragma once

#include <cstdint>

namespace vigilorix::codec {

class RateControl {
 public:
  // type: 1 I, 2 P, 3 B.
  void Start(int bitRate, double frameRate, int macroblocks);
  void StartGop(int np, int nb);
  // Returns the first mquant of the picture (used in the first slice header).
  int StartPicture(int type, int64_t bitCount);
  // mquant of macroblock j (raster index) with spatial activity act.
  int MacroblockQuant(int j, double act, int64_t bitCount);
  // Bits of zero stuffing (whole 32-bit words) the picture needs to reach
  // 90 % of its target; 0 when it has a quarter of the target or more.
  int64_t StuffingBits(int64_t bitCount) const;
  void EndPicture(int64_t bitCount);
  // vbv_delay field of the next picture header: its decoding time less the
  // arrival of the bits up to the end of the previous picture.
  int VbvDelay(int type);

  // The macroblock quantiser after the rule that keeps the previous value
  // through small changes.
  static int KeepSmallChange(int previous, int mquant);

  // State, for tests.
  int64_t R() const { return R_; }
  int64_t target() const { return T_; }
  int reaction() const { return r_; }
  int previousMquant() const { return prevMquant_; }

 private:
  int bitRate_ = 0;
  double frameRate_ = 24;
  int mbCount_ = 1;
  int r_ = 0;
  double avgAct_ = 400.0;
  int64_t R_ = 0;
  int64_t Xi_ = 0, Xp_ = 0, Xb_ = 0;
  int64_t d0i_ = 0, d0p_ = 0, d0b_ = 0;
  int Np_ = 0, Nb_ = 0;
  int type_ = 1;
  int64_t T_ = 0, d_ = 0, S_ = 0;
  int64_t Q_ = 0;
  double actsum_ = 0;
  int prevMquant_ = 0;
  double decodingTime_ = 0;
  double nextIpDelay_ = 0;
  int64_t endOfPictureBits_ = 0;
};

}  // namespace vigilorix::codec
