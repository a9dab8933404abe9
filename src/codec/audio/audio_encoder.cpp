#include "codec/audio/audio_encoder.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

#include "codec/audio/layer2_allocation.h"
#include "codec/audio/layer2_tables.h"
#include "codec/audio/polyphase.h"

namespace vigilorix::codec {

using namespace layer2;

namespace {

constexpr int kSamplingRateHz = 44100;
constexpr int kSamplingIndex = 0;
constexpr int kLayerCode = 2;  // header code of Layer II
constexpr int kModeStereo = 0;
constexpr int kModeSingleChannel = 3;
constexpr int kRuns = kAudioSamplesPerFrame / 32;  // 36 filterbank runs per frame
constexpr int kHeaderBits = 32;

// A growable byte store that never throws: growth reports failure instead.
class ByteStore {
 public:
  bool Reserve(size_t extra) {
    if (size_ + extra <= capacity_) return true;
    const size_t want = std::max(size_ + extra, capacity_ * 2);
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[want]);
    if (!bigger) return false;
    if (size_ != 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = want;
    return true;
  }
  // Callers reserve first.
  void Append(const void* bytes, size_t n) {
    std::memcpy(data_.get() + size_, bytes, n);
    size_ += n;
  }
  void AppendByte(uint8_t b) { data_[size_++] = b; }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  void Clear() { size_ = 0; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Bits fill a 32-bit register from the top; each full word goes out most
// significant byte first, so the store only ever grows by whole words until
// Flush.
class BitWriter {
 public:
  explicit BitWriter(ByteStore* out) : out_(out) {}
  // n <= 24; the caller has reserved room for the words this completes.
  void Put(uint32_t value, int n) {
    assert(n >= 0 && n <= 24);
    acc_ |= static_cast<uint64_t>(value & ((1u << n) - 1)) << (64 - count_ - n);
    count_ += n;
    if (count_ >= 32) {
      const uint32_t word = static_cast<uint32_t>(acc_ >> 32);
      const uint8_t b[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
      out_->Append(b, 4);
      acc_ <<= 32;
      count_ -= 32;
    }
  }
  void PutZeros(int n) {
    while (n > 0) {
      const int chunk = std::min(n, 24);
      Put(0, chunk);
      n -= chunk;
    }
  }
  // Moves the whole bytes left in the register out (frames end on byte
  // boundaries, so nothing else is left).
  void Flush() {
    while (count_ >= 8) {
      out_->AppendByte(static_cast<uint8_t>(acc_ >> 56));
      acc_ <<= 8;
      count_ -= 8;
    }
    if (count_ > 0) {
      out_->AppendByte(static_cast<uint8_t>(acc_ >> 56));
      acc_ = 0;
      count_ = 0;
    }
  }
  void Reset() {
    acc_ = 0;
    count_ = 0;
  }

 private:
  ByteStore* out_;
  uint64_t acc_ = 0;
  int count_ = 0;
};

// Index of the smallest scale factor not below peak (the table descends).
int ScaleFactorIndex(float peak, const std::array<float, kScaleFactorCount>& scf) {
  int lo = 0, hi = kScaleFactorCount - 1;  // answer in [lo, hi]
  if (scf[hi] >= peak) return hi;
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (scf[mid] >= peak) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

}  // namespace

uint64_t AudioFrameTimeStamp(uint32_t recordNumber) {
  // floor(k * 1152 / 44.1 kHz * 90 kHz) in exact integers.
  return (static_cast<uint64_t>(recordNumber) * kAudioSamplesPerFrame * 90000 / kSamplingRateHz) & ((1ull << 33) - 1);
}

namespace {

// What analysis finds out about one frame, per channel and subband.
struct FrameAnalysis {
  uint8_t scf[2][kSubbands][3];      // scale factor of each part of 12 samples
  uint8_t scfsi[2][kSubbands] = {};  // which of them are sent
  uint8_t partScf[2][kSubbands][3];  // scale factor each part is coded with
};

// The quantised samples of the coded subbands and how each subband sends them.
struct QuantisedSamples {
  struct Coded {
    int steps;
    int bits;
    bool grouped;
  };
  Coded coded[2][kSubbands];
  uint16_t levels[2][kSubbands][kRuns];
};

}  // namespace

struct AudioEncoder::State {
  // Stream parameters.
  bool open = false;
  int channels = 2;
  int bitRateIndex = 0;
  int frameBytes = 0;       // W: bytes of an unpadded frame
  int64_t fractionNum = 0;  // F * kSamplingRateHz
  int64_t slotLag = 0;      // slot lag * kSamplingRateHz
  const AllocationTable* table = nullptr;
  AnalyzeFn analyze = nullptr;

  // Caller's samples not yet coded.
  std::unique_ptr<int16_t[]> samples;
  int buffered = 0;

  // Per channel: filterbank history followed by this frame's samples.
  alignas(32) float timeline[2][kAnalysisHistory + kAudioSamplesPerFrame] = {};
  alignas(32) float subband[2][kRuns][kSubbands] = {};

  ByteStore bits;
  BitWriter writer{&bits};

  ByteStore info;
  bool recordsOn = false;
  uint32_t recordCount = 0;
  int lastFrameLength = 0;

  int FrameSamples() const { return kAudioSamplesPerFrame * channels; }
  bool AppendRecord();
  void CodeFrame(const int16_t* pcm);
  int NextPadding();
  void Analyse(const int16_t* pcm, FrameAnalysis& a);
  int AllocationBits() const;
  void AllocateBits(const FrameAnalysis& a, int frameLength, uint8_t allocation[2][kSubbands]) const;
  void Quantise(const FrameAnalysis& a, const uint8_t allocation[2][kSubbands], QuantisedSamples& q) const;
  void WriteFrame(const FrameAnalysis& a, const uint8_t allocation[2][kSubbands], int padding, int frameLength);
};

bool AudioEncoder::State::AppendRecord() {
  if (!info.Reserve(kAudioFrameRecordBytes)) return false;
  uint8_t record[kAudioFrameRecordBytes];
  EncodeAudioFrameRecord({static_cast<uint32_t>(lastFrameLength), AudioFrameTimeStamp(recordCount)}, record);
  info.Append(record, sizeof record);
  ++recordCount;
  return true;
}

void AudioEncoder::State::CodeFrame(const int16_t* pcm) {
  const int padding = NextPadding();
  const int frameLength = frameBytes + padding;
  FrameAnalysis analysis;
  Analyse(pcm, analysis);
  uint8_t allocation[2][kSubbands];
  AllocateBits(analysis, frameLength, allocation);
  WriteFrame(analysis, allocation, padding, frameLength);
  lastFrameLength = frameLength;
}

// Padding: spread the fractional byte over frames so the average rate holds.
int AudioEncoder::State::NextPadding() {
  if (fractionNum == 0) return 0;
  if (slotLag > fractionNum - kSamplingRateHz) {
    slotLag -= fractionNum;
    return 0;
  }
  slotLag += kSamplingRateHz - fractionNum;
  return 1;
}

// The filterbank over the frame's samples, then scale factors per part of 12
// samples and what scfsi lets us send.
void AudioEncoder::State::Analyse(const int16_t* pcm, FrameAnalysis& a) {
  const int sblimit = table->sblimit;
  const auto& scfTable = ScaleFactors();
  for (int ch = 0; ch < channels; ++ch) {
    float* t = timeline[ch];
    float* fresh = t + kAnalysisHistory;
    for (int n = 0; n < kAudioSamplesPerFrame; ++n) fresh[n] = pcm[n * channels + ch] * (1.0f / 32768.0f);
    analyze(t, kRuns, &subband[ch][0][0]);
    std::memmove(t, t + kAudioSamplesPerFrame, kAnalysisHistory * sizeof(float));
  }

  for (int ch = 0; ch < channels; ++ch) {
    for (int sb = 0; sb < sblimit; ++sb) {
      for (int part = 0; part < 3; ++part) {
        float peak = 0.0f;
        for (int n = 12 * part; n < 12 * part + 12; ++n) peak = std::max(peak, std::fabs(subband[ch][n][sb]));
        a.scf[ch][sb][part] = static_cast<uint8_t>(ScaleFactorIndex(peak, scfTable));
      }
      const ScfsiChoice choice = ChooseScfsi(a.scf[ch][sb]);
      for (int part = 0; part < 3; ++part) a.partScf[ch][sb][part] = choice.parts[part];
      a.scfsi[ch][sb] = choice.scfsi;
    }
    for (int sb = sblimit; sb < kSubbands; ++sb) {
      for (int part = 0; part < 3; ++part) a.scf[ch][sb][part] = a.partScf[ch][sb][part] = 63;
    }
  }
}

int AudioEncoder::State::AllocationBits() const {
  int bits = 0;
  for (int sb = 0; sb < table->sblimit; ++sb) bits += channels * table->nbal[sb];
  return bits;
}

// No psychoacoustic model: the fixed signal-to-mask table, raised by each
// subband's level.
void AudioEncoder::State::AllocateBits(const FrameAnalysis& a, int frameLength,
                                       uint8_t allocation[2][kSubbands]) const {
  float smr[2][kSubbands];
  for (int ch = 0; ch < channels; ++ch) {
    for (int sb = 0; sb < table->sblimit; ++sb) {
      const uint8_t* s = a.scf[ch][sb];
      smr[ch][sb] = FixedSmr(sb) + LevelFromScaleFactor(std::min({s[0], s[1], s[2]}));
    }
  }
  AllocationInput in;
  in.table = table;
  in.channels = channels;
  in.availableBits = frameLength * 8 - kHeaderBits - AllocationBits();
  in.scfsi = a.scfsi;
  in.smr = smr;
  Allocate(in, allocation);
}

// Quantises every coded sample (ISO/IEC 11172-3, C.1.5.2.8) before any is
// written: the samples go out granule by granule across the subbands.
void AudioEncoder::State::Quantise(const FrameAnalysis& a, const uint8_t allocation[2][kSubbands],
                                   QuantisedSamples& q) const {
  const auto& scfTable = ScaleFactors();
  for (int ch = 0; ch < channels; ++ch) {
    for (int sb = 0; sb < table->sblimit; ++sb) {
      const int value = allocation[ch][sb];
      if (value == 0) continue;
      const QuantClass& c = QuantClassOf(table->classes[sb][value - 1]);
      q.coded[ch][sb] = {c.steps, c.bits, c.grouped};
      const float half = 0.5f * static_cast<float>(c.steps);
      const int top = c.steps - 1;
      for (int part = 0; part < 3; ++part) {
        // Levels sit at (2k + 1 - steps) / steps of the scale factor; take
        // the nearest.
        const float gain = half / scfTable[a.partScf[ch][sb][part]];
        for (int n = 12 * part; n < 12 * part + 12; ++n) {
          // Truncation is the floor here: the value is clamped at 0 first.
          const int k = static_cast<int>(std::max(subband[ch][n][sb] * gain + half, 0.0f));
          q.levels[ch][sb][n] = static_cast<uint16_t>(std::min(k, top));
        }
      }
    }
  }
}

// Header, side information and samples; the bits the allocation left unused
// as zeros, so the frame is exactly frameLength bytes.
void AudioEncoder::State::WriteFrame(const FrameAnalysis& a, const uint8_t allocation[2][kSubbands], int padding,
                                     int frameLength) {
  const int sblimit = table->sblimit;
  const auto& scfsi = a.scfsi;
  const auto& partScf = a.partScf;
  // Header (ISO/IEC 11172-3, 2.4.1.3).
  BitWriter& w = writer;
  w.Put(0xFFF, 12);                                            // syncword
  w.Put(1, 1);                                                 // ID: MPEG-1
  w.Put(kLayerCode, 2);                                        // layer
  w.Put(1, 1);                                                 // protection_bit: no CRC
  w.Put(bitRateIndex, 4);                                      // bitrate_index
  w.Put(kSamplingIndex, 2);                                    // sampling_frequency
  w.Put(padding, 1);                                           // padding_bit
  w.Put(0, 1);                                                 // private_bit
  w.Put(channels == 2 ? kModeStereo : kModeSingleChannel, 2);  // mode
  w.Put(0, 2);                                                 // mode_extension
  w.Put(0, 1);                                                 // copyright
  w.Put(0, 1);                                                 // original/copy
  w.Put(0, 2);                                                 // emphasis
  int written = kHeaderBits;

  for (int sb = 0; sb < sblimit; ++sb) {
    for (int ch = 0; ch < channels; ++ch) w.Put(allocation[ch][sb], table->nbal[sb]);  // allocation
  }
  written += AllocationBits();
  for (int sb = 0; sb < sblimit; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      if (allocation[ch][sb] == 0) continue;
      w.Put(scfsi[ch][sb], 2);  // scfsi
      written += 2;
    }
  }
  for (int sb = 0; sb < sblimit; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      if (allocation[ch][sb] == 0) continue;
      const uint8_t* s = partScf[ch][sb];
      switch (scfsi[ch][sb]) {  // scalefactor
        case 0:
          w.Put(s[0], 6);
          w.Put(s[1], 6);
          w.Put(s[2], 6);
          written += 18;
          break;
        case 1:
          w.Put(s[0], 6);
          w.Put(s[2], 6);
          written += 12;
          break;
        case 2:
          w.Put(s[0], 6);
          written += 6;
          break;
        default:
          w.Put(s[0], 6);
          w.Put(s[1], 6);
          written += 12;
          break;
      }
    }
  }

  QuantisedSamples q;
  Quantise(a, allocation, q);
  const auto& coded = q.coded;
  const auto& levels = q.levels;
  for (int granule = 0; granule < 12; ++granule) {
    for (int sb = 0; sb < sblimit; ++sb) {
      for (int ch = 0; ch < channels; ++ch) {
        if (allocation[ch][sb] == 0) continue;
        const QuantisedSamples::Coded& c = coded[ch][sb];
        const uint16_t* l = &levels[ch][sb][3 * granule];
        if (c.grouped) {
          w.Put(l[0] + c.steps * (l[1] + c.steps * l[2]), c.bits);  // samplecode
          written += c.bits;
        } else {
          w.Put(l[0], c.bits);  // sample
          w.Put(l[1], c.bits);
          w.Put(l[2], c.bits);
          written += 3 * c.bits;
        }
      }
    }
  }
  // Bits the allocation left unused.
  w.PutZeros(frameLength * 8 - written);
}

AudioEncoder::AudioEncoder() = default;
AudioEncoder::~AudioEncoder() = default;

int AudioEncoder::Open(int stereo, int bitRateKbps) {
  std::lock_guard<std::mutex> guard(lock_);
  const bool isStereo = stereo != 0;
  if (!BitRateAllowed(bitRateKbps, isStereo)) return -1;
  state_.reset();

  std::unique_ptr<State> s(new (std::nothrow) State);
  if (!s) return -1;
  s->channels = isStereo ? 2 : 1;
  s->bitRateIndex = IndexForBitRate(bitRateKbps);
  // Bytes per frame = 1152 / 44.1 kHz * rate / 8 = 144000 * rate / 44100.
  const int64_t scaled = int64_t{144000} * bitRateKbps;
  s->frameBytes = static_cast<int>(scaled / kSamplingRateHz);
  s->fractionNum = scaled % kSamplingRateHz;
  s->slotLag = -s->fractionNum;
  s->table = &AllocationTableFor(SelectAllocationTable(kSamplingRateHz, bitRateKbps / s->channels));
  s->analyze = GetFilterbankKernels(BestSimdLevel()).analyze;
  s->lastFrameLength = s->frameBytes;

  s->samples.reset(new (std::nothrow) int16_t[kAudioSampleBufferSamples]);
  if (!s->samples) return -1;
  // Room for every frame one call can complete, so coding in the capture
  // callback never has to allocate while the caller keeps taking the output.
  const size_t framesPerCall = kAudioSampleBufferSamples / s->FrameSamples() + 1;
  if (!s->bits.Reserve(framesPerCall * (s->frameBytes + 1) + 8)) return -1;
  if (!s->info.Reserve(kAudioStreamRecordBytes + (framesPerCall + 2) * kAudioFrameRecordBytes)) return -1;
  s->open = true;
  state_ = std::move(s);
  return 0;
}

int AudioEncoder::WriteStreamInfo() {
  std::lock_guard<std::mutex> guard(lock_);
  State* s = state_.get();
  if (!s || !s->open) return -1;
  if (!s->info.Reserve(kAudioStreamRecordBytes + kAudioFrameRecordBytes)) return -1;
  AudioStreamRecord stream;
  stream.frameBytes = static_cast<uint32_t>(s->frameBytes);
  stream.paddedFrameBytes = static_cast<uint32_t>(s->frameBytes + 1);
  stream.layerCode = kLayerCode;
  stream.bitRateIndex = static_cast<uint32_t>(s->bitRateIndex);
  stream.samplingIndex = kSamplingIndex;
  stream.mode = s->channels == 2 ? kModeStereo : kModeSingleChannel;
  uint8_t record[kAudioStreamRecordBytes];
  EncodeAudioStreamRecord(stream, record);
  s->info.Append(record, sizeof record);
  s->recordsOn = true;
  s->recordCount = 0;
  s->lastFrameLength = s->frameBytes;
  s->AppendRecord();
  return 0;
}

int AudioEncoder::PutSamples(const int16_t* samples, int count) {
  std::lock_guard<std::mutex> guard(lock_);
  State* s = state_.get();
  if (!s || !s->open || count < 0 || (count > 0 && !samples)) return -1;
  const int room = kAudioSampleBufferSamples - s->buffered;
  const int taken = std::min(count, room);
  if (taken > 0) std::memcpy(s->samples.get() + s->buffered, samples, taken * sizeof(int16_t));
  s->buffered += taken;

  const int frameSamples = s->FrameSamples();
  const size_t frameRoom = static_cast<size_t>(s->frameBytes) + 1 + 8;
  int consumed = 0;
  int result = 0;
  while (s->buffered - consumed >= frameSamples) {
    if (!s->bits.Reserve(frameRoom) || (s->recordsOn && !s->info.Reserve(kAudioFrameRecordBytes))) {
      result = -1;  // output buffers full and cannot grow: keep the samples
      break;
    }
    s->CodeFrame(s->samples.get() + consumed);
    consumed += frameSamples;
    if (s->recordsOn) s->AppendRecord();
  }
  if (consumed > 0) {
    s->buffered -= consumed;
    std::memmove(s->samples.get(), s->samples.get() + consumed, s->buffered * sizeof(int16_t));
  }
  return result;
}

const uint8_t* AudioEncoder::TakeBits() {
  std::lock_guard<std::mutex> guard(lock_);
  return state_ ? state_->bits.data() : nullptr;
}

int AudioEncoder::BitsLength() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!state_) return 0;
  const int n = static_cast<int>(state_->bits.size());
  state_->bits.Clear();
  return n;
}

const uint8_t* AudioEncoder::TakeFrameInfo(int* length) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!state_) {
    if (length) *length = 0;
    return nullptr;
  }
  if (length) *length = static_cast<int>(state_->info.size());
  state_->info.Clear();
  return state_->info.data();
}

int AudioEncoder::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  State* s = state_.get();
  if (!s || !s->open) return -1;
  s->samples.reset();
  s->buffered = 0;
  // The register holds at most three bytes and Open reserved room for them.
  if (s->bits.Reserve(8)) s->writer.Flush();
  s->open = false;
  return 0;
}

const uint8_t* AudioEncoder::FinishInfo(int* length) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    State* s = state_.get();
    if (s && s->recordsOn) {
      s->recordsOn = false;
      s->AppendRecord();
    }
  }
  return TakeFrameInfo(length);
}

namespace {
AudioEncoder& Shared() {
  static AudioEncoder encoder;
  return encoder;
}
}  // namespace

int AudioEncoderOpen(int stereo, int bitRateKbps) { return Shared().Open(stereo, bitRateKbps); }
int AudioEncoderWriteStreamInfo() { return Shared().WriteStreamInfo(); }
int AudioEncoderPutSamples(const int16_t* samples, int count) { return Shared().PutSamples(samples, count); }
const uint8_t* AudioEncoderTakeBits() { return Shared().TakeBits(); }
int AudioEncoderBitsLength() { return Shared().BitsLength(); }
const uint8_t* AudioEncoderTakeFrameInfo(int* length) { return Shared().TakeFrameInfo(length); }
int AudioEncoderClose() { return Shared().Close(); }
const uint8_t* AudioEncoderFinishInfo(int* length) { return Shared().FinishInfo(length); }

}  // namespace vigilorix::codec
