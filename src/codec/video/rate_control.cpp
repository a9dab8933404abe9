#include "codec/video/rate_control.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "codec/stream_records.h"

namespace vigilorix::codec {
namespace {
int64_t RoundHalfUp(double v) { return static_cast<int64_t>(std::floor(v + 0.5)); }
}  // namespace

void RateControl::Start(int bitRate, double frameRate, int macroblocks) {
  bitRate_ = bitRate;
  frameRate_ = frameRate;
  mbCount_ = std::max(1, macroblocks);
  // At a few bits per second the reaction parameter and the complexities
  // would round to 0 and be divided by; 1 keeps the arithmetic finite.
  r_ = static_cast<int>(std::max<int64_t>(1, RoundHalfUp(2.0 * bitRate / frameRate)));
  avgAct_ = 400.0;
  R_ = 0;
  // Test Model 5's initial complexities and buffer fullness (empirical).
  Xi_ = std::max<int64_t>(1, RoundHalfUp(bitRate * 160.0 / 115.0));
  Xp_ = std::max<int64_t>(1, RoundHalfUp(bitRate * 60.0 / 115.0));
  Xb_ = std::max<int64_t>(1, RoundHalfUp(bitRate * 42.0 / 115.0));
  d0i_ = RoundHalfUp(r_ * 10.0 / 31.0);
  d0p_ = RoundHalfUp(r_ * 10.0 / 31.0);
  d0b_ = RoundHalfUp(r_ * 14.0 / 31.0);
  Np_ = Nb_ = 0;
  T_ = d_ = S_ = Q_ = 0;
  actsum_ = 0;
  prevMquant_ = 0;
  decodingTime_ = 0;
  nextIpDelay_ = 0;
  endOfPictureBits_ = 0;
}

int RateControl::KeepSmallChange(int previous, int mquant) {
  // Small changes are not worth the five bits of a new quantiser. Both the old
  // and the new value must be at least 8: at fine steps every change counts
  // (6 followed by 8 stays 8).
  if (mquant >= 8 && previous >= 8 && std::abs(mquant - previous) <= 4) return previous;
  return mquant;
}

void RateControl::StartGop(int np, int nb) {
  R_ += RoundHalfUp((1 + np + nb) * static_cast<double>(bitRate_) / frameRate_);
  Np_ = np;
  Nb_ = nb;
}

int RateControl::StartPicture(int type, int64_t bitCount) {
  type_ = type;
  const double R = static_cast<double>(R_);
  const double Xi = static_cast<double>(Xi_), Xp = static_cast<double>(Xp_), Xb = static_cast<double>(Xb_);
  // 1.4 is Test Model 5's weight of B pictures against I and P (empirical).
  if (type == kPictureI) {
    T_ = RoundHalfUp(R / (1.0 + Np_ * Xp / Xi + Nb_ * Xb / (1.4 * Xi)));
    d_ = d0i_;
  } else if (type == kPictureP) {
    T_ = RoundHalfUp(R / (Np_ + Nb_ * Xb / (1.4 * Xp)));
    d_ = d0p_;
  } else {
    T_ = RoundHalfUp(R / (Nb_ + 1.4 * Np_ * Xp / Xb));
    d_ = d0b_;
  }
  T_ = std::max(T_, RoundHalfUp(bitRate_ / (8.0 * frameRate_)));
  S_ = bitCount;
  Q_ = 0;
  actsum_ = 0;
  int mquant = static_cast<int>(RoundHalfUp(d_ * 31.0 / r_)) * 2;
  mquant = std::clamp(mquant, 2, 62);
  prevMquant_ = mquant;
  return mquant;
}

int RateControl::MacroblockQuant(int j, double act, int64_t bitCount) {
  const int64_t dj = d_ + (bitCount - S_) - j * (T_ / mbCount_);
  const double n = (2.0 * act + avgAct_) / (act + 2.0 * avgAct_);
  actsum_ += act;
  int64_t m = RoundHalfUp(dj * 31.0 / r_ * n) * 2;
  int mquant = static_cast<int>(std::clamp<int64_t>(m, 2, 62));
  mquant = KeepSmallChange(prevMquant_, mquant);
  prevMquant_ = mquant;
  Q_ += mquant;
  return mquant;
}

int64_t RateControl::StuffingBits(int64_t bitCount) const {
  const int64_t s = bitCount - S_;
  if (T_ <= 0 || static_cast<double>(s) / T_ >= 0.25) return 0;
  const int64_t words = static_cast<int64_t>(std::floor((0.9 * T_ - s) / 32.0));
  return std::max<int64_t>(words, 0) * 32;
}

void RateControl::EndPicture(int64_t bitCount) {
  const int64_t s = bitCount - S_;
  R_ -= s;
  const int64_t x = std::max<int64_t>(1, RoundHalfUp(s * 0.5 * static_cast<double>(Q_) / mbCount_));
  d_ += s - T_;
  if (d_ < 0) d_ = 0;
  avgAct_ = actsum_ / mbCount_;
  if (type_ == 1) {
    Xi_ = x;
    d0i_ = d_;
  } else if (type_ == 2) {
    Xp_ = x;
    d0p_ = d_;
    --Np_;
  } else {
    Xb_ = x;
    d0b_ = d_;
    --Nb_;
  }
  endOfPictureBits_ = (bitCount + 7) / 8 * 8;
}

int RateControl::VbvDelay(int type) {
  double delay;
  if (type == kPictureB) {
    delay = 90000.0 / frameRate_;
  } else {
    delay = nextIpDelay_;
    nextIpDelay_ = 90000.0 / frameRate_;
  }
  // The first picture waits until seven eighths of the 20 x 16384-bit buffer
  // have arrived, counted in whole 90 kHz ticks.
  if (decodingTime_ == 0) {
    const int64_t startupTicks = static_cast<int64_t>(20 * 16384 * 7 / 8) * 90000 / bitRate_;
    delay = static_cast<double>(startupTicks);
  }
  decodingTime_ += delay;
  // Measured from where the previous picture ended (0 before the first).
  double v = decodingTime_ - static_cast<double>(endOfPictureBits_) * 90000.0 / bitRate_;
  int64_t t = static_cast<int64_t>(v);
  return static_cast<int>(std::clamp<int64_t>(t, 0, 65535));
}

}  // namespace vigilorix::codec
