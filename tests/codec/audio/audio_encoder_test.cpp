// The Layer II encoder through its public operations: frame layout and
// padding, buffering, the records the multiplexer reads, refusals, and the
// streams as two independent decoders (ffmpeg, mpg123) hear them.
#include "codec/audio/audio_encoder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codec/audio/layer2_tables.h"
#include "support/test_support.h"

namespace vigilorix::codec {
namespace {

using test::HaveProgram;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// Samples the filterbanks add between input and decoded output. Snr shifts the decoded signal by
// this amount, and the length checks allow for it.
constexpr int kDecoderDelay = 481;  // analysis + synthesis filterbank delay

std::vector<int16_t> Sine(int frames, int channels, double hz, double amplitude) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
  for (int n = 0; n < frames; ++n) {
    const double v = amplitude * 32767.0 * std::sin(2 * M_PI * hz * n / 44100.0);
    for (int c = 0; c < channels; ++c)
      pcm[static_cast<size_t>(n) * channels + c] = static_cast<int16_t>(std::lround(v));
  }
  return pcm;
}

// A fixed seed makes the noise the same on each run. Values are uniform in [−amplitude,
// amplitude].
std::vector<int16_t> Noise(size_t samples, uint32_t seed, int amplitude) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-amplitude, amplitude);
  std::vector<int16_t> pcm(samples);
  for (auto& s : pcm) s = static_cast<int16_t>(d(rng));
  return pcm;
}

// Little-endian 32-bit read. The top byte is widened first so it cannot reach the sign bit.
uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

struct Encoded {
  std::vector<uint8_t> bits;
  std::vector<uint8_t> info;     // everything taken, stream record first
  std::vector<int> bitsPerCall;  // bytes handed out after each PutSamples
};

// The recording session's calling order, on an encoder of our own.
Encoded EncodeAll(const std::vector<int16_t>& pcm, bool stereo, int kbps, size_t chunk = 8820) {
  // A fresh encoder per call. The default chunk of 8820 samples is 100 ms of stereo. Every
  // PutSamples is followed by taking the coded bytes and that call's frame records, and Close is
  // followed by taking the last bytes and the closing record.
  AudioEncoder enc;
  Encoded out;
  EXPECT_EQ(enc.Open(stereo ? 1 : 0, kbps), 0) << kbps;
  EXPECT_EQ(enc.WriteStreamInfo(), 0);
  auto takeInfo = [&](const uint8_t* p, int n) { out.info.insert(out.info.end(), p, p + n); };
  for (size_t at = 0; at < pcm.size(); at += chunk) {
    const int n = static_cast<int>(std::min(chunk, pcm.size() - at));
    EXPECT_EQ(enc.PutSamples(pcm.data() + at, n), 0);
    const uint8_t* bits = enc.TakeBits();
    const int len = enc.BitsLength();
    out.bits.insert(out.bits.end(), bits, bits + len);
    out.bitsPerCall.push_back(len);
    int infoLen = -1;
    const uint8_t* info = enc.TakeFrameInfo(&infoLen);
    takeInfo(info, infoLen);
  }
  EXPECT_EQ(enc.Close(), 0);
  const uint8_t* bits = enc.TakeBits();
  const int len = enc.BitsLength();
  out.bits.insert(out.bits.end(), bits, bits + len);
  int infoLen = -1;
  const uint8_t* info = enc.FinishInfo(&infoLen);
  takeInfo(info, infoLen);
  return out;
}

struct FrameHeader {
  size_t offset;
  int length;
  int padding;
  int bitRateIndex;
  int mode;
};

// Walks the stream frame by frame; fails the test on a bad header.
std::vector<FrameHeader> ParseFrames(const std::vector<uint8_t>& s, int kbps) {
  std::vector<FrameHeader> frames;
  // The Layer II frame size is 144 × bit rate / sample rate bytes, rounded down. At 224 kbps that
  // is 32256000 / 44100 = 731, and a padded frame is 732.
  const int base = 144000 * kbps / 44100;
  size_t at = 0;
  while (at < s.size()) {
    if (at + 4 > s.size()) {
      ADD_FAILURE() << "partial header at " << at;
      break;
    }
    // The header is read big-endian. The checks require sync, MPEG-1, Layer II, no CRC, 44.1 kHz
    // and all trailing flags zero.
    const uint32_t h = (s[at] << 24) | (s[at + 1] << 16) | (s[at + 2] << 8) | s[at + 3];
    EXPECT_EQ(h >> 20, 0xFFFu) << "syncword at " << at;
    EXPECT_EQ((h >> 19) & 1, 1u) << "ID";
    EXPECT_EQ((h >> 17) & 3, 2u) << "layer II";
    EXPECT_EQ((h >> 16) & 1, 1u) << "no CRC";
    EXPECT_EQ((h >> 10) & 3, 0u) << "44.1 kHz";
    EXPECT_EQ((h >> 8) & 1, 0u) << "private bit";
    EXPECT_EQ(h & 0x3F, 0u) << "mode extension, copyright, original, emphasis";
    // Bit 9 is the padding flag, bits 12–15 the bit-rate index and bits 6–7 the mode.
    FrameHeader f{at, 0, static_cast<int>((h >> 9) & 1), static_cast<int>((h >> 12) & 0xF),
                  static_cast<int>((h >> 6) & 3)};
    f.length = base + f.padding;
    frames.push_back(f);
    at += f.length;
    // Stops at the first failure, so a wrong length does not send the walk through the rest of the
    // stream as garbage.
    if (::testing::Test::HasFailure()) break;
  }
  // The last frame must end exactly at the end of the bytes.
  EXPECT_EQ(at, s.size()) << "stream does not end on a frame boundary";
  return frames;
}

void WriteFile(const std::string& path, const void* data, size_t n) {
  std::ofstream f(path, std::ios::binary);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

std::vector<int16_t> ReadPcm(const std::string& path) {
  const std::vector<uint8_t> bytes = test::ReadBytes(path);
  // Bytes are copied in host order, which matches the s16le output on a little-endian host. An odd
  // trailing byte is dropped.
  std::vector<int16_t> pcm(bytes.size() / 2);
  if (!pcm.empty()) std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  return pcm;
}

// Lines of a decoder's diagnostics that report a problem with the stream.
std::string Complaints(const std::string& err) {
  std::istringstream in(err);
  std::string line, bad;
  while (std::getline(in, line)) {
    // Any raw stream with no container draws this note, so it is not counted as a complaint.
    if (line.find("Estimating duration from bitrate") != std::string::npos) continue;  // any raw stream
    std::string lower = line;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const char* word : {"warn", "error", "invalid", "skipped", "illegal", "missing", "note:", "problem"}) {
      if (lower.find(word) != std::string::npos) {
        bad += line + "\n";
        break;
      }
    }
  }
  return bad;
}

// Decodes a Layer II file with ffmpeg to interleaved 16-bit PCM; the stream
// must decode without complaint.
std::vector<int16_t> DecodeWithFfmpeg(const TempDir& dir, const std::string& mp2, int channels) {
  const std::string raw = dir / "ffmpeg.raw";
  const auto r = RunCommand("ffmpeg -nostdin -v warning -y -i " + ShellQuote(mp2) + " -f s16le -ac " +
                            std::to_string(channels) + " " + ShellQuote(raw));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Complaints(r.err), "") << "ffmpeg on " << mp2;
  return ReadPcm(raw);
}

std::vector<int16_t> DecodeWithMpg123(const TempDir& dir, const std::string& mp2) {
  const std::string raw = dir / "mpg123.raw";
  // -s sends raw samples to stdout, which goes to the file. The diagnostics stay on stderr for
  // Complaints.
  const auto r = RunCommand("mpg123 -s " + ShellQuote(mp2) + " > " + ShellQuote(raw));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Complaints(r.err), "") << "mpg123 on " << mp2;
  return ReadPcm(raw);
}

// SNR in dB of channel 0 after the decoder delay, away from the edges.
double Snr(const std::vector<int16_t>& in, const std::vector<int16_t>& out, int channels) {
  // Only channel 0 is compared, with the output shifted by the decoder delay. 2000 frames at each
  // end are left out. The noise floor of 1e-9 keeps a perfect match from giving log10 of infinity.
  const size_t frames = std::min(in.size() / channels, out.size() / channels - kDecoderDelay);
  double signal = 0, noise = 0;
  for (size_t n = 2000; n + 2000 < frames; ++n) {
    const double x = in[n * channels], y = out[(n + kDecoderDelay) * channels];
    signal += x * x;
    noise += (x - y) * (x - y);
  }
  return 10 * std::log10(signal / std::max(noise, 1e-9));
}

bool HaveDecoders() { return HaveProgram("ffmpeg") && HaveProgram("mpg123"); }

TEST(AudioEncoder, StereoAt224HasTheStandardFramePatternAndRecords) {
  const int frameCount = 700;
  // 700 frames of 1152 stereo pairs, so the stream divides into whole frames with nothing left
  // over.
  const std::vector<int16_t> pcm = Noise(2 * 1152 * frameCount, 1, 8000);
  const Encoded e = EncodeAll(pcm, true, 224);
  const std::vector<FrameHeader> frames = ParseFrames(e.bits, 224);
  ASSERT_EQ(frames.size(), static_cast<size_t>(frameCount));

  int padded = 0;
  for (const auto& f : frames) {
    // Index 11 is 224 kbps and mode 0 is stereo.
    EXPECT_EQ(f.bitRateIndex, 11);
    EXPECT_EQ(f.mode, 0);
    padded += f.padding;
  }
  EXPECT_EQ(frames[0].padding, 0) << "the first frame is unpadded";
  // 731 3/7 bytes per frame: three frames in seven carry the padding byte.
  EXPECT_EQ(padded, 300);
  char average[16];
  std::snprintf(average, sizeof average, "%.2f", static_cast<double>(e.bits.size()) / frameCount);
  EXPECT_STREQ(average, "731.43");

  // Stream record, then one record per frame, then the closing record.
  ASSERT_EQ(e.info.size(), 60u + 12u * (frameCount + 2));
  // Word 4 is the unpadded frame length and word 5 the padded one; word 8 is the bit-rate index
  // and word 10 the mode.
  const uint32_t stream[15] = {0, 0, 0, 0, 731, 732, 2, 0, 11, 0, 0, 0, 0, 0, 0};
  for (int w = 0; w < 15; ++w) EXPECT_EQ(Word(e.info, 4 * w), stream[w]) << "stream word " << w;
  for (int k = 0; k <= frameCount + 1; ++k) {
    const size_t at = 60 + 12 * static_cast<size_t>(k);
    // Record k carries the length of the frame coded just before it was
    // written (record 0: an unpadded frame) and the time of frame k.
    const int expectedLength = k == 0 ? 731 : frames[std::min(k, frameCount) - 1].length;
    EXPECT_EQ(Word(e.info, at), static_cast<uint32_t>(expectedLength)) << "record " << k;
    // Times are in 90 kHz ticks: k × 1152 × 90000 / 44100. For k = 1 this is 103680000 / 44100 =
    // 2351, rounded down. The high word holds bit 32.
    const uint64_t ticks = static_cast<uint64_t>(k) * 1152 * 90000 / 44100;
    EXPECT_EQ(Word(e.info, at + 4), ticks >> 32) << "record " << k;
    EXPECT_EQ(Word(e.info, at + 8), static_cast<uint32_t>(ticks)) << "record " << k;
  }
  EXPECT_EQ(Word(e.info, 60 + 12 + 8), 2351u) << "record 1's time stamp";

  // Coded bytes leave in whole words until the close flushes the rest.
  for (size_t i = 0; i + 1 < e.bitsPerCall.size(); ++i) EXPECT_EQ(e.bitsPerCall[i] % 4, 0);
}

TEST(AudioEncoder, StreamRecordFollowsTheOpenParameters) {
  const struct {
    int stereo, kbps;
    uint32_t unpadded, index, mode;
  } cases[] = {
      {1, 224, 731, 11, 0}, {0, 32, 104, 1, 3}, {1, 384, 1253, 14, 0}, {0, 192, 626, 10, 3}, {1, 64, 208, 4, 0},
  };
  for (const auto& c : cases) {
    AudioEncoder enc;
    ASSERT_EQ(enc.Open(c.stereo, c.kbps), 0);
    ASSERT_EQ(enc.WriteStreamInfo(), 0);
    int len = 0;
    const uint8_t* p = enc.TakeFrameInfo(&len);
    // 72 bytes: the 60-byte stream record followed by record 0.
    ASSERT_EQ(len, 72);
    const std::vector<uint8_t> info(p, p + len);
    EXPECT_EQ(Word(info, 16), c.unpadded) << c.kbps;
    EXPECT_EQ(Word(info, 20), c.unpadded + 1) << c.kbps;
    EXPECT_EQ(Word(info, 24), 2u);
    EXPECT_EQ(Word(info, 32), c.index) << c.kbps;
    EXPECT_EQ(Word(info, 40), c.mode) << c.kbps;
    EXPECT_EQ(Word(info, 60), c.unpadded) << "record 0";
  }
}

TEST(AudioEncoder, TimeStampsAreThirtyThreeBitsSplitAcrossTwoWords) {
  EXPECT_EQ(AudioFrameTimeStamp(0), 0u);
  EXPECT_EQ(AudioFrameTimeStamp(1), 2351u);
  EXPECT_EQ(AudioFrameTimeStamp(2), 4702u);
  // 49 × 1152 = 56448 samples, exactly 1.28 s, and 1.28 × 90000 = 115200.
  EXPECT_EQ(AudioFrameTimeStamp(49), 115200u);  // 49 frames are exactly 1.28 s
  // Past 2^32 ticks (about 13 hours) bit 32 is set; past 2^33 the count wraps.
  const uint32_t k = 1900000;
  // 1900000 frames give about 4.47e9 ticks, above 2^32. 3700000 frames give about 8.70e9, above
  // 2^33 (8.59e9), so 2^33 is subtracted.
  const uint64_t exact = static_cast<uint64_t>(k) * 103680000 / 44100;
  ASSERT_GT(exact, 0xFFFFFFFFull);
  EXPECT_EQ(AudioFrameTimeStamp(k), exact);
  const uint32_t wrapping = 3700000;
  EXPECT_EQ(AudioFrameTimeStamp(wrapping), (static_cast<uint64_t>(wrapping) * 103680000 / 44100) - (1ull << 33));
}

TEST(AudioEncoder, SamplesWaitUntilTheyFillAFrame) {
  AudioEncoder enc;
  ASSERT_EQ(enc.Open(1, 224), 0);
  ASSERT_EQ(enc.WriteStreamInfo(), 0);
  int len = 0;
  enc.TakeFrameInfo(&len);
  EXPECT_EQ(len, 72);

  // 2304 samples are 1152 stereo pairs, one frame. 2303 is one sample short.
  const std::vector<int16_t> pcm = Noise(2304, 3, 1000);
  ASSERT_EQ(enc.PutSamples(pcm.data(), 2303), 0);
  enc.TakeBits();
  EXPECT_EQ(enc.BitsLength(), 0) << "2303 samples code nothing";
  enc.TakeFrameInfo(&len);
  EXPECT_EQ(len, 0);

  ASSERT_EQ(enc.PutSamples(pcm.data() + 2303, 1), 0);
  enc.TakeBits();
  // After one more sample a whole 731-byte frame is coded. 728 bytes (182 words) are handed out,
  // and 3 wait until Close.
  EXPECT_EQ(enc.BitsLength(), 728) << "731 bytes coded; three wait in the bit register";
  enc.TakeFrameInfo(&len);
  EXPECT_EQ(len, 12);

  ASSERT_EQ(enc.Close(), 0);
  enc.TakeBits();
  EXPECT_EQ(enc.BitsLength(), 3) << "the close hands out the rest of the frame";
}

TEST(AudioEncoder, TenSecondsGive382FramesWith936PairsWaiting) {
  AudioEncoder enc;
  ASSERT_EQ(enc.Open(1, 224), 0);
  ASSERT_EQ(enc.WriteStreamInfo(), 0);
  int len = 0;
  enc.TakeFrameInfo(&len);
  const std::vector<int16_t> pcm = Sine(441000, 2, 440, 0.3);
  int records = 0;
  // Buffers of 441 pairs (882 samples) each, 1000 buffers in all.
  for (size_t at = 0; at < pcm.size(); at += 2 * 441) {  // 10 ms buffers
    ASSERT_EQ(enc.PutSamples(pcm.data() + at, 2 * 441), 0);
    enc.BitsLength();
    enc.TakeFrameInfo(&len);
    records += len / 12;
  }
  // 441000 / 1152 gives 382 whole frames. 441000 − 382 × 1152 = 936 pairs wait, and 936 + 216 =
  // 1152.
  EXPECT_EQ(records, 382);
  // 936 pairs wait: 215 more pairs are not enough for a frame, 216 are.
  const std::vector<int16_t> more = Sine(216, 2, 440, 0.3);
  ASSERT_EQ(enc.PutSamples(more.data(), 2 * 215), 0);
  enc.TakeFrameInfo(&len);
  EXPECT_EQ(len, 0);
  ASSERT_EQ(enc.PutSamples(more.data() + 2 * 215, 2), 0);
  enc.TakeFrameInfo(&len);
  EXPECT_EQ(len, 12);
}

TEST(AudioEncoder, SamplesBeyondTheBufferAreDroppedNotWrittenPastIt) {
  AudioEncoder enc;
  ASSERT_EQ(enc.Open(1, 224), 0);
  const std::vector<int16_t> flood = Noise(1100000, 5, 3000);
  ASSERT_EQ(enc.PutSamples(flood.data(), static_cast<int>(flood.size())), 0);
  enc.TakeBits();
  const int bytes = enc.BitsLength();
  // 1 048 576 samples were kept: 455 frames, 256 samples left over.
  EXPECT_GE(bytes, 455 * 731 - 3);
  EXPECT_LE(bytes, 455 * 732);
  // 256 + 2047 = 2303 samples, one short of a frame; the next single sample completes it.
  ASSERT_EQ(enc.PutSamples(flood.data(), 2047), 0);
  EXPECT_EQ(enc.BitsLength(), 0);
  ASSERT_EQ(enc.PutSamples(flood.data(), 1), 0);
  EXPECT_GT(enc.BitsLength(), 700);
}

TEST(AudioEncoder, RefusesWhatTheStandardForbidsAndCallsOutOfOrder) {
  const struct {
    int stereo, kbps, result;
  } opens[] = {
      {1, 224, 0}, {1, 64, 0},   {1, 384, 0},  {0, 32, 0},   {0, 192, 0},  {1, 32, -1}, {1, 48, -1},   {1, 56, -1},
      {1, 80, -1}, {0, 224, -1}, {0, 256, -1}, {0, 384, -1}, {1, 100, -1}, {1, 0, -1},  {1, -224, -1}, {1, 448, -1},
  };
  for (const auto& o : opens) {
    AudioEncoder enc;
    EXPECT_EQ(enc.Open(o.stereo, o.kbps), o.result) << "stereo " << o.stereo << " " << o.kbps;
  }

  AudioEncoder enc;
  const int16_t pcm[4] = {};
  // len starts at 7, so the later check shows that FinishInfo writes 0 into it.
  int len = 7;
  EXPECT_EQ(enc.PutSamples(pcm, 4), -1) << "not open";
  EXPECT_EQ(enc.WriteStreamInfo(), -1);
  EXPECT_EQ(enc.Close(), -1);
  EXPECT_EQ(enc.TakeBits(), nullptr);
  EXPECT_EQ(enc.BitsLength(), 0);
  enc.FinishInfo(&len);
  EXPECT_EQ(len, 0);

  ASSERT_EQ(enc.Open(1, 224), 0);
  // A negative count and a null pointer with samples are refused. A null pointer with a zero count
  // is accepted and does nothing.
  EXPECT_EQ(enc.PutSamples(pcm, -1), -1);
  EXPECT_EQ(enc.PutSamples(nullptr, 4), -1);
  EXPECT_EQ(enc.PutSamples(nullptr, 0), 0);
  EXPECT_EQ(enc.Close(), 0);
  EXPECT_EQ(enc.PutSamples(pcm, 4), -1) << "closed";
  EXPECT_EQ(enc.Close(), -1);
  // This encoder never called WriteStreamInfo, so FinishInfo has no records to give.
  enc.FinishInfo(&len);
  EXPECT_EQ(len, 0) << "records were never enabled";
}

TEST(AudioEncoder, OpenReportsAFailedAllocation) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address-space limits do not mix with AddressSanitizer";
#else
  // The address-space limit is set in a forked child, so the test process keeps its own memory.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Cap the address space, then take all of it that comes in 1 MiB pieces,
    // so no 2 MiB sample buffer can be had.
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      // The first field of statm is the process's total size in pages; the limit is that size plus
      // 8 MiB.
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (8 << 20);
    rlimit rl{limit, limit};
    // Exit status 3 means the limit could not be set up. It makes the parent's check fail instead
    // of passing by accident.
    if (pages == 0 || setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
    while (void* hog = std::malloc(1 << 20)) std::memset(hog, 1, 64);
    AudioEncoder enc;
    const int result = enc.Open(1, 224);
    // _exit skips atexit handlers and the flushing of stdio buffers copied from the parent. Exit
    // status 0 means Open returned −1.
    _exit(result == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // An uncaught exception or abort would end the child by a signal, and this check fails.
  ASSERT_TRUE(WIFEXITED(status)) << "the encoder must not end the process";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "Open did not report the failed allocation";
#endif
}

TEST(AudioEncoder, SharedInstanceDeliversAWholeStreamInTheSessionsOrder) {
  const std::vector<int16_t> pcm = Sine(44100, 2, 1000, 0.5);
  ASSERT_EQ(AudioEncoderOpen(1, 224), 0);
  ASSERT_EQ(AudioEncoderWriteStreamInfo(), 0);
  std::vector<uint8_t> bits;
  int records = 0, len = 0;
  // 44100 stereo pairs, 88200 samples, in chunks of 4096 samples. Here records adds up bytes.
  for (size_t at = 0; at < pcm.size(); at += 4096) {
    ASSERT_EQ(AudioEncoderPutSamples(pcm.data() + at, static_cast<int>(std::min<size_t>(4096, pcm.size() - at))), 0);
    const uint8_t* p = AudioEncoderTakeBits();
    const int n = AudioEncoderBitsLength();
    bits.insert(bits.end(), p, p + n);
    AudioEncoderTakeFrameInfo(&len);
    records += len;
  }
  ASSERT_EQ(AudioEncoderClose(), 0);
  const uint8_t* p = AudioEncoderTakeBits();
  const int n = AudioEncoderBitsLength();
  bits.insert(bits.end(), p, p + n);
  AudioEncoderFinishInfo(&len);
  records += len;
  const auto frames = ParseFrames(bits, 224);
  EXPECT_EQ(frames.size(), 38u);  // 44100 / 1152
  // 44100 / 1152 = 38 frames, so 60 + 12 × 40 = 540 bytes of records.
  EXPECT_EQ(records, 60 + 12 * (38 + 2));
  // A second recording starts from zero again.
  ASSERT_EQ(AudioEncoderOpen(1, 224), 0);
  ASSERT_EQ(AudioEncoderWriteStreamInfo(), 0);
  const uint8_t* info = AudioEncoderTakeFrameInfo(&len);
  ASSERT_EQ(len, 72);
  // The low byte of record 0's frame length is 731 & 0xFF. The low half of record 0's time word
  // must be 0, so timing restarts with the new recording.
  EXPECT_EQ(info[60], 731 & 0xFF);
  EXPECT_EQ(info[68] | info[69] << 8, 0);
  AudioEncoderClose();
}

// Every mode and bit rate the standard allows, heard by both decoders.
TEST(AudioEncoder, BothDecodersPlayEveryModeAndRateCleanly) {
  if (!HaveDecoders()) GTEST_SKIP() << "ffmpeg or mpg123 missing";
  TempDir dir;
  const struct {
    bool stereo;
    int kbps;
  } cases[] = {
      {true, 64},  {true, 96},  {true, 112},  {true, 128},  {true, 160},  {true, 192},  {true, 224},
      {true, 256}, {true, 320}, {true, 384},  {false, 32},  {false, 48},  {false, 56},  {false, 64},
      {false, 80}, {false, 96}, {false, 112}, {false, 128}, {false, 160}, {false, 192},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.stereo ? "stereo " : "mono ") + std::to_string(c.kbps));
    const int channels = c.stereo ? 2 : 1;
    // 44877 pairs give 38 frames, and the remaining 1101 pairs are never coded.
    const int inputFrames = 44100 + 777;
    const std::vector<int16_t> pcm = Sine(inputFrames, channels, 1000, 0.5);
    const Encoded e = EncodeAll(pcm, c.stereo, c.kbps);
    const auto frames = ParseFrames(e.bits, c.kbps);
    ASSERT_EQ(frames.size(), static_cast<size_t>(inputFrames / 1152));
    for (const auto& f : frames) {
      EXPECT_EQ(f.mode, c.stereo ? 0 : 3);
      EXPECT_EQ(f.bitRateIndex, layer2::IndexForBitRate(c.kbps));
    }
    const std::string mp2 = dir / "rate.mp2";
    WriteFile(mp2, e.bits.data(), e.bits.size());
    const std::vector<int16_t> viaFfmpeg = DecodeWithFfmpeg(dir, mp2, channels);
    const std::vector<int16_t> viaMpg123 = DecodeWithMpg123(dir, mp2);
    for (const auto* decoded : {&viaFfmpeg, &viaMpg123}) {
      const long decodedFrames = static_cast<long>(decoded->size() / channels);
      // Each decoder must return exactly 38 × 1152 = 43776 pairs. The gap to the input, 1101, is
      // within 1152 + 481.
      EXPECT_EQ(decodedFrames, static_cast<long>(frames.size()) * 1152);
      EXPECT_LE(std::labs(decodedFrames - inputFrames), 1152 + kDecoderDelay);
      EXPECT_GT(Snr(pcm, *decoded, channels), 60.0);
    }
  }
}

TEST(AudioEncoder, SineComesBackAtLeastAsCleanAsFfmpegsOwnEncoder) {
  if (!HaveDecoders()) GTEST_SKIP() << "ffmpeg or mpg123 missing";
  TempDir dir;
  // Amplitude 0.5 is −6 dBFS. The same PCM goes to ffmpeg's mp2 encoder below.
  const std::vector<int16_t> pcm = Sine(5 * 44100, 2, 1000, 0.5);  // -6 dBFS
  const Encoded e = EncodeAll(pcm, true, 224);
  const std::string ours = dir / "ours.mp2";
  WriteFile(ours, e.bits.data(), e.bits.size());
  const double oursSnr = Snr(pcm, DecodeWithFfmpeg(dir, ours, 2), 2);
  const double oursMpg123 = Snr(pcm, DecodeWithMpg123(dir, ours), 2);

  const std::string raw = dir / "in.raw";
  WriteFile(raw, pcm.data(), pcm.size() * 2);
  const std::string theirs = dir / "ffmpeg.mp2";
  const auto r = RunCommand("ffmpeg -nostdin -v error -y -f s16le -ar 44100 -ac 2 -i " + ShellQuote(raw) +
                            " -c:a mp2 -b:a 224k " + ShellQuote(theirs));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const double theirSnr = Snr(pcm, DecodeWithFfmpeg(dir, theirs, 2), 2);
  std::printf(
      "1 kHz sine at -6 dBFS, 224 kbit/s: ours %.1f dB (ffmpeg decoder), %.1f dB (mpg123); ffmpeg mp2 %.1f dB\n",
      oursSnr, oursMpg123, theirSnr);
  // RecordProperty stores both figures in gtest's XML report.
  RecordProperty("ours_snr_db", std::to_string(oursSnr));
  RecordProperty("ffmpeg_mp2_snr_db", std::to_string(theirSnr));
  // Ours must match or beat ffmpeg's encoder under both decoders.
  EXPECT_GE(oursSnr, theirSnr);
  EXPECT_GE(oursMpg123, theirSnr);
}

TEST(AudioEncoder, SilenceComesBackAsSilence) {
  if (!HaveDecoders()) GTEST_SKIP() << "ffmpeg or mpg123 missing";
  TempDir dir;
  for (int channels : {2, 1}) {
    const std::vector<int16_t> pcm(static_cast<size_t>(channels) * 44100, 0);
    // Every decoded sample must be exactly 0, in stereo at 224 kbps and mono at 96 kbps.
    const Encoded e = EncodeAll(pcm, channels == 2, channels == 2 ? 224 : 96);
    const std::string mp2 = dir / "silence.mp2";
    WriteFile(mp2, e.bits.data(), e.bits.size());
    for (const auto& decoded : {DecodeWithFfmpeg(dir, mp2, channels), DecodeWithMpg123(dir, mp2)}) {
      ASSERT_FALSE(decoded.empty());
      int loudest = 0;
      for (int16_t s : decoded) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
      EXPECT_EQ(loudest, 0) << channels << " channels";
    }
  }
}

TEST(AudioEncoder, FullScaleAndHarshInputsStayDecodable) {
  if (!HaveDecoders()) GTEST_SKIP() << "ffmpeg or mpg123 missing";
  TempDir dir;
  std::vector<int16_t> square(2 * 44100), clicks(2 * 44100, 0);
  for (size_t n = 0; n < square.size() / 2; ++n) {
    // Full-scale square waves: the left channel has a 100-sample period and the right a 14-sample
    // period, with opposite phase.
    square[2 * n] = (n / 50) % 2 ? 32767 : -32768;
    square[2 * n + 1] = (n / 7) % 2 ? -32768 : 32767;
  }
  // n steps by 2 × 3001 interleaved samples, so a full-scale negative pair lands every 3001
  // frames.
  for (size_t n = 0; n < clicks.size(); n += 2 * 3001) clicks[n] = clicks[n + 1] = -32768;
  const struct {
    const char* name;
    std::vector<int16_t> pcm;
    double minSnr;
  } inputs[] = {
      {"square", square, 15.0},
      // Broadband input at 2.5 bits a sample: ffmpeg's own encoder gets 3.4 dB.
      {"noise", Noise(2 * 44100, 9, 32767), 2.5},
      {"clicks", clicks, 2.5},
  };
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.name);
    const Encoded e = EncodeAll(in.pcm, true, 224);
    const std::string mp2 = dir / "harsh.mp2";
    WriteFile(mp2, e.bits.data(), e.bits.size());
    const double snr = Snr(in.pcm, DecodeWithFfmpeg(dir, mp2, 2), 2);
    // The mpg123 decode is kept only for its own exit-status and complaint checks.
    DecodeWithMpg123(dir, mp2);
    EXPECT_GT(snr, in.minSnr);
  }
}

}  // namespace
}  // namespace vigilorix::codec
