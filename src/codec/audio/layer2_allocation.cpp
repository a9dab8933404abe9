/*
 * Chooses, per channel and subband, the allocation value of a Layer II frame by repeatedly
 * granting one more quantisation step to the candidate with the lowest mask-to-noise ratio while
 * that step's bit cost still fits availableBits. AllocateIterative rescans every candidate each
 * round; Allocate keeps the candidates in a min-heap and reads costs and SNRs from per-table
 * arrays built once on first use. A candidate drops out when it reaches its largest value or its
 * next step does not fit.
 */
#include "codec/audio/layer2_allocation.h"

#include <array>
#include <bit>
#include <cmath>
#include <utility>

namespace vigilorix::codec::layer2 {
namespace {

// Value 0 means no samples are sent (class -1); a value v above 0 uses class entry v - 1.
int ClassOf(const AllocationTable& table, int sb, int value) { return value == 0 ? -1 : table.classes[sb][value - 1]; }

// Largest value the nbal-bit allocation field can hold; for example, nbal 4 gives 15.
int MaxValue(const AllocationTable& table, int sb) { return (1 << table.nbal[sb]) - 1; }

// Scfsi code plus the scale factors it sends.
int ScaleFactorBits(int scfsi) { return 2 + 6 * kScaleFactorsPerScfsi[scfsi]; }

// Cost of raising (ch, sb) from value to value + 1.
int StepCost(const AllocationInput& in, int ch, int sb, int value) {
  const AllocationTable& table = *in.table;
  int cost = SampleBitsPerFrame(ClassOf(table, sb, value + 1)) - SampleBitsPerFrame(ClassOf(table, sb, value));
  // The first step also pays for the 2-bit scfsi and the 6-bit scale factors that scfsi sends.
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
  // Grouped classes pack three samples into one code, so 36 samples take 12 codes; for example,
  // 5-bit grouped codes cost 60 bits.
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
      // Unused channels and subbands at or above sblimit start finished, so the search never picks
      // them.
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
        // Strict comparison keeps the first candidate on ties, which is the lowest subband, then
        // the lowest channel.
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
      // A step that does not fit retires only this candidate; cheaper steps elsewhere may still be
      // granted.
      done[bestCh][bestSb] = true;
    }
  }
  return used;
}

namespace {

// Per table and subband: sample bits and SNR by allocation value, so the
// per-frame search does no table walking.
struct SubbandSteps {
  uint16_t sampleBits[16];
  float snr[16];
  int maxValue;
};
struct TableSteps {
  SubbandSteps sb[kSubbands];
};

const TableSteps& StepsFor(const AllocationTable& table) {
  static const std::array<TableSteps, 4> steps = [] {
    std::array<TableSteps, 4> all{};
    const AllocTableId ids[4] = {AllocTableId::kB2a, AllocTableId::kB2b, AllocTableId::kB2c, AllocTableId::kB2d};
    for (int t = 0; t < 4; ++t) {
      const AllocationTable& tab = AllocationTableFor(ids[t]);
      for (int sb = 0; sb < kSubbands; ++sb) {
        SubbandSteps& s = all[t].sb[sb];
        // Subbands at or above sblimit get maxValue 0, so only entry 0 is filled for them.
        s.maxValue = sb < tab.sblimit ? MaxValue(tab, sb) : 0;
        for (int v = 0; v <= s.maxValue; ++v) {
          s.sampleBits[v] = static_cast<uint16_t>(SampleBitsPerFrame(ClassOf(tab, sb, v)));
          s.snr[v] = QuantSnr(ClassOf(tab, sb, v));
        }
      }
    }
    return all;
  }();
  for (int t = 0; t < 4; ++t) {
    // Finds the precomputed entry by comparing table addresses, falling back to the first entry.
    if (&AllocationTableFor(static_cast<AllocTableId>(t)) == &table) return steps[t];
  }
  return steps[0];
}

}  // namespace

int Allocate(const AllocationInput& in, uint8_t allocation[2][kSubbands]) {
  const AllocationTable& table = *in.table;
  const TableSteps& steps = StepsFor(table);
  // Min-heap on one integer per candidate: the ratio's float bits made
  // order-preserving, then subband and channel, so equal ratios go to the
  // lower subband, then the lower channel, as the straight search picks them.
  using Entry = uint64_t;
  auto key = [](float mnr, int sb, int ch) -> Entry {
    const uint32_t bits = std::bit_cast<uint32_t>(mnr + 0.0f);  // -0 sorts as +0
    // Inverting negatives and setting the sign bit of the rest makes unsigned order follow float
    // order, for example -1.0 below +1.0; the low 8 bits then hold sb << 1 | ch.
    const uint32_t ordered = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
    return (static_cast<uint64_t>(ordered) << 8) | static_cast<uint64_t>(sb << 1 | ch);
  };
  auto before = [](Entry a, Entry b) { return a < b; };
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
      heap[size++] = key(steps.sb[sb].snr[0] - in.smr[ch][sb], sb, ch);
    }
  }
  // Bottom-up heap construction over the initial candidates.
  for (int i = size / 2 - 1; i >= 0; --i) siftDown(i);

  int used = 0;
  while (size > 0) {
    // Recovers the subband and channel from the root's low bits.
    const int sb = static_cast<int>((heap[0] >> 1) & 0x7F);
    const int ch = static_cast<int>(heap[0] & 1);
    const SubbandSteps& sub = steps.sb[sb];
    const int value = allocation[ch][sb];
    int cost = sub.sampleBits[value + 1] - sub.sampleBits[value];
    if (value == 0) cost += ScaleFactorBits(in.scfsi[ch][sb]);
    if (used + cost <= in.availableBits) {
      used += cost;
      allocation[ch][sb] = static_cast<uint8_t>(value + 1);
      // The candidate stays at the root with its new ratio only while it can still rise; at
      // maxValue it leaves the heap.
      if (value + 1 < sub.maxValue) {
        heap[0] = key(sub.snr[value + 1] - in.smr[ch][sb], sb, ch);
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
