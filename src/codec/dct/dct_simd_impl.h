// The packed DCT, written once over a vector trait: SSE2 handles one block
// per 128-bit register row, AVX2 two blocks (one per 128-bit lane). Included
// only by dct_sse2.cpp and dct_avx2.cpp, each inside its own anonymous
// namespace.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "codec/dct/dct_detail.h"

// V supplies the vector type T and the lane operations. Each T holds one 8-element int16 row per
// 128-bit lane.
template <class V>
struct DctSimd {
  using T = typename V::T;

  // Every 32-bit lane gets a in its low half and b in its high half. Madd on elements interleaved
  // as (p, q) then yields p * a + q * b per lane.
  static T Pair(int a, int b) {
    return V::Set32(static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(a))) |
                                     (static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16)));
  }

  // A three-round 8 x 8 int16 transpose: 16-bit unpacks, then 32-bit, then 64-bit. Afterwards r[j]
  // holds what was column j.
  static void Transpose(T r[8]) {
    T a0 = V::Unpacklo16(r[0], r[1]), a1 = V::Unpackhi16(r[0], r[1]);
    T a2 = V::Unpacklo16(r[2], r[3]), a3 = V::Unpackhi16(r[2], r[3]);
    T a4 = V::Unpacklo16(r[4], r[5]), a5 = V::Unpackhi16(r[4], r[5]);
    T a6 = V::Unpacklo16(r[6], r[7]), a7 = V::Unpackhi16(r[6], r[7]);
    T b0 = V::Unpacklo32(a0, a2), b1 = V::Unpackhi32(a0, a2);
    T b2 = V::Unpacklo32(a1, a3), b3 = V::Unpackhi32(a1, a3);
    T b4 = V::Unpacklo32(a4, a6), b5 = V::Unpackhi32(a4, a6);
    T b6 = V::Unpacklo32(a5, a7), b7 = V::Unpackhi32(a5, a7);
    r[0] = V::Unpacklo64(b0, b4);
    r[1] = V::Unpackhi64(b0, b4);
    r[2] = V::Unpacklo64(b1, b5);
    r[3] = V::Unpackhi64(b1, b5);
    r[4] = V::Unpacklo64(b2, b6);
    r[5] = V::Unpackhi64(b2, b6);
    r[6] = V::Unpacklo64(b3, b7);
    r[7] = V::Unpackhi64(b3, b7);
  }

  template <int kShift>
  static T Round(T lo, T hi) {
    // Round adds 2^(kShift - 1) and shifts arithmetically. Packs32 then saturates the four low and
    // four high 32-bit results back into eight int16, which is Sat16(Shift(v + round, shift)) in
    // the scalar code.
    const T round = V::Set32(1 << (kShift - 1));
    return V::Packs32(V::template Srai32<kShift>(V::Add32(lo, round)), V::template Srai32<kShift>(V::Add32(hi, round)));
  }

  // Inverse 1-D transform down the columns: r[u] are coefficient rows.
  template <int kShift>
  static void InversePass(T r[8]) {
    using vigilorix::codec::dct_detail::kMatrix;
    // Interleaving rows 0 and 2 lets one Madd form in[0] * k[0] + in[2] * k[2] for elements 0-3
    // (l) and 4-7 (h). The same applies to rows 4/6, 1/3 and 5/7.
    T p02l = V::Unpacklo16(r[0], r[2]), p02h = V::Unpackhi16(r[0], r[2]);
    T p46l = V::Unpacklo16(r[4], r[6]), p46h = V::Unpackhi16(r[4], r[6]);
    T p13l = V::Unpacklo16(r[1], r[3]), p13h = V::Unpackhi16(r[1], r[3]);
    T p57l = V::Unpacklo16(r[5], r[7]), p57h = V::Unpackhi16(r[5], r[7]);
    for (int x = 0; x < 4; ++x) {
      const int16_t* k = kMatrix[x];
      T c02 = Pair(k[0], k[2]), c46 = Pair(k[4], k[6]), c13 = Pair(k[1], k[3]), c57 = Pair(k[5], k[7]);
      T el = V::Add32(V::Madd(p02l, c02), V::Madd(p46l, c46));
      T eh = V::Add32(V::Madd(p02h, c02), V::Madd(p46h, c46));
      T ol = V::Add32(V::Madd(p13l, c13), V::Madd(p57l, c57));
      T oh = V::Add32(V::Madd(p13h, c13), V::Madd(p57h, c57));
      // Writing r[x] and r[7 - x] is safe because the interleaved inputs were all formed before
      // the loop.
      r[x] = Round<kShift>(V::Add32(el, ol), V::Add32(eh, oh));
      r[7 - x] = Round<kShift>(V::Sub32(el, ol), V::Sub32(eh, oh));
    }
  }

  template <int kShift>
  static void ForwardPass(T r[8]) {
    using vigilorix::codec::dct_detail::kMatrix;
    // The sums and differences wrap in 16 bits, like Wrap16 in the scalar code.
    T s0 = V::Add16(r[0], r[7]), s1 = V::Add16(r[1], r[6]), s2 = V::Add16(r[2], r[5]), s3 = V::Add16(r[3], r[4]);
    T d0 = V::Sub16(r[0], r[7]), d1 = V::Sub16(r[1], r[6]), d2 = V::Sub16(r[2], r[5]), d3 = V::Sub16(r[3], r[4]);
    T s01l = V::Unpacklo16(s0, s1), s01h = V::Unpackhi16(s0, s1);
    T s23l = V::Unpacklo16(s2, s3), s23h = V::Unpackhi16(s2, s3);
    T d01l = V::Unpacklo16(d0, d1), d01h = V::Unpackhi16(d0, d1);
    T d23l = V::Unpacklo16(d2, d3), d23h = V::Unpackhi16(d2, d3);
    for (int u = 0; u < 8; ++u) {
      T c01 = Pair(kMatrix[0][u], kMatrix[1][u]), c23 = Pair(kMatrix[2][u], kMatrix[3][u]);
      // Odd u uses differences and even u uses sums, as the scalar ForwardPass does.
      T a01l = (u & 1) ? d01l : s01l, a01h = (u & 1) ? d01h : s01h;
      T a23l = (u & 1) ? d23l : s23l, a23h = (u & 1) ? d23h : s23h;
      T lo = V::Add32(V::Madd(a01l, c01), V::Madd(a23l, c23));
      T hi = V::Add32(V::Madd(a01h, c01), V::Madd(a23h, c23));
      r[u] = Round<kShift>(lo, hi);
    }
  }

  static void Inverse(T r[8]) {
    using namespace vigilorix::codec::dct_detail;
    // Columns are processed first, because each element position of the row vectors is one column.
    // Then comes a transpose, the row pass, and a transpose back to row-major order, with the same
    // shifts as the scalar code.
    InversePass<kConstBits - kInverseFracBits>(r);
    Transpose(r);
    InversePass<kConstBits + kInverseFracBits>(r);
    Transpose(r);
    const T lo = V::Set16(-256), hi = V::Set16(255);
    // Clamps to the -256..255 sample range, as InverseScalar does.
    for (int i = 0; i < 8; ++i) r[i] = V::Min16(V::Max16(r[i], lo), hi);
  }

  static void Forward(T r[8]) {
    using namespace vigilorix::codec::dct_detail;
    ForwardPass<kConstBits - kForwardFracBits>(r);
    Transpose(r);
    ForwardPass<kConstBits + kForwardFracBits>(r);
    Transpose(r);
    const T lo = V::Set16(-2048), hi = V::Set16(2047);
    // Clamps the coefficients to -2048..2047, as ForwardScalar does.
    for (int i = 0; i < 8; ++i) r[i] = V::Min16(V::Max16(r[i], lo), hi);
  }
};
