#include "codec/audio/layer2_allocation.h"

#include <cmath>
#include <utility>

namespace vigilorix::codec::layer2 {
namespace {

int ClassOf(const AllocationTable& table, int sb, int value) {
  return value == 0 ? -1 : table.classes[sb][value - 1];
}

int MaxValue(const AllocationTable& table, int sb) { return (1 << table.nbal[sb]) - 1; }

// Scfsi code plus the scale factors it sends.
int ScaleFactorBits(int scfsi) { return 2 + 6 * kScaleFactorsPerScfsi[scfsi]; }

// Cost of raising (ch, sb) from value to value + 1.
int StepCost(const AllocationInput& in, int ch, int sb, int value) {
  const AllocationTable& table = *in.table;
  int cost = SampleBitsPerFrame(ClassOf(table, sb, value + 1)) - SampleBitsPerFrame(ClassOf(table, sb, value));
  if (value == 0) cost += ScaleFactorBits(in.scfsi[ch][sb]);
  return cost;
}

float MaskToNoise(const AllocationInput& in, int ch, int sb, int value) {
  return QuantSnr(ClassOf(*in.table, sb, value)) - in.smr[ch][sb];
}

}  // namespace

int SampleBitsPerFrame(int cls) {
  if (cls < 0) return 0;
  const QuantClass& q = QuantClassOf(cls);
  return q.grouped ? 12 * q.bits : 36 * q.bits;
}

float LevelFromScaleFactor(int index) {
  // 2^(1 - index/3) in dB.
  return 20.0f * std::log10(2.0f) * (1.0f - static_cast<float>(index) / 3.0f);
}

int AllocateIterative(const AllocationInput& in, uint8_t allocation[2][kSubbands]) {
  const AllocationTable& table = *in.table;
  float mnr[2][kSubbands];
  bool done[2][kSubbands];
  for (int ch = 0; ch < 2; ++ch) {
    for (int sb = 0; sb < kSubbands; ++sb) {
      allocation[ch][sb] = 0;
      done[ch][sb] = ch >= in.channels || sb >= table.sblimit;
      if (!done[ch][sb]) mnr[ch][sb] = MaskToNoise(in, ch, sb, 0);
    }
  }
  int used = 0;
  for (;;) {
    int bestCh = -1, bestSb = -1;
    float best = 0.0f;
    for (int sb = 0; sb < table.sblimit; ++sb) {
      for (int ch = 0; ch < in.channels; ++ch) {
        if (done[ch][sb]) continue;
        if (bestCh < 0 || mnr[ch][sb] < best) {
          best = mnr[ch][sb];
          bestCh = ch;
          bestSb = sb;
        }
      }
    }
    if (bestCh < 0) break;
    const int value = allocation[bestCh][bestSb];
    const int cost = StepCost(in, bestCh, bestSb, value);
    if (used + cost <= in.availableBits) {
      used += cost;
      allocation[bestCh][bestSb] = static_cast<uint8_t>(value + 1);
      mnr[bestCh][bestSb] = MaskToNoise(in, bestCh, bestSb, value + 1);
      if (value + 1 == MaxValue(table, bestSb)) done[bestCh][bestSb] = true;
    } else {
      done[bestCh][bestSb] = true;
    }
  }
  return used;
}

int Allocate(const AllocationInput& in, uint8_t allocation[2][kSubbands]) {
  const AllocationTable& table = *in.table;
  struct Entry {
    float mnr;
    uint8_t sb;
    uint8_t ch;
  };
  // Min-heap; equal ratios go to the lower subband, then the lower channel,
  // exactly as the straight search picks them.
  auto before = [](const Entry& a, const Entry& b) {
    if (a.mnr != b.mnr) return a.mnr < b.mnr;
    if (a.sb != b.sb) return a.sb < b.sb;
    return a.ch < b.ch;
  };
  Entry heap[2 * kSubbands];
  int size = 0;
  auto siftDown = [&](int i) {
    for (;;) {
      int smallest = i;
      const int l = 2 * i + 1, r = l + 1;
      if (l < size && before(heap[l], heap[smallest])) smallest = l;
      if (r < size && before(heap[r], heap[smallest])) smallest = r;
      if (smallest == i) return;
      std::swap(heap[i], heap[smallest]);
      i = smallest;
    }
  };
  for (int ch = 0; ch < 2; ++ch) {
    for (int sb = 0; sb < kSubbands; ++sb) allocation[ch][sb] = 0;
  }
  for (int sb = 0; sb < table.sblimit; ++sb) {
    for (int ch = 0; ch < in.channels; ++ch) {
      heap[size++] = {MaskToNoise(in, ch, sb, 0), static_cast<uint8_t>(sb), static_cast<uint8_t>(ch)};
    }
  }
  for (int i = size / 2 - 1; i >= 0; --i) siftDown(i);

  int used = 0;
  while (size > 0) {
    Entry& top = heap[0];
    const int value = allocation[top.ch][top.sb];
    const int cost = StepCost(in, top.ch, top.sb, value);
    if (used + cost <= in.availableBits) {
      used += cost;
      allocation[top.ch][top.sb] = static_cast<uint8_t>(value + 1);
      if (value + 1 < MaxValue(table, top.sb)) {
        top.mnr = MaskToNoise(in, top.ch, top.sb, value + 1);
        siftDown(0);
        continue;
      }
    }
    // Full, or the next step does not fit: this candidate is finished.
    heap[0] = heap[--size];
    siftDown(0);
  }
  return used;
}

}  // namespace vigilorix::codec::layer2
