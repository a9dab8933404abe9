// Layer II encoder speed.
//
//   bench_audio_encoder                       Google Benchmark runs on a synthetic signal
//   bench_audio_encoder --encode IN OUT [--mono] [--bitrate K] [--repeat N]
//       encodes raw 16-bit little-endian PCM (interleaved stereo unless
//       --mono) to a Layer II stream and prints the CPU seconds the coding
//       took (N passes, reading the input once), for bench/audio_vs_peers.sh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "codec/audio/audio_encoder.h"
#include "codec/audio/polyphase.h"

namespace {

using vigilorix::codec::AudioEncoder;

// Builds interleaved stereo 16-bit PCM from two tones plus a little noise, with the right channel
// at 0.8 of the left; the fixed seed makes every run encode the same samples. The peak is at most
// 0.3 + 0.2 + 0.05 = 0.55, so v × 32767 stays within about ±18022 and never overflows int16.
std::vector<int16_t> Music(int pairs) {
  std::vector<int16_t> pcm(2 * pairs);
  uint32_t noise = 12345;
  for (int n = 0; n < pairs; ++n) {
    // Linear congruential step; unsigned arithmetic wraps modulo 2^32 by definition, and the top
    // 16 bits scaled by 1/32768 − 1 give a value in [−1, 1).
    noise = noise * 1664525u + 1013904223u;
    const double t = n / 44100.0;
    const double v = 0.3 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * 1330 * t) +
                     0.05 * ((noise >> 16) / 32768.0 - 1.0);
    pcm[2 * n] = static_cast<int16_t>(v * 32767);
    pcm[2 * n + 1] = static_cast<int16_t>(0.8 * v * 32767);
  }
  return pcm;
}

// Each iteration opens the encoder, encodes one second of audio in 100 ms buffers and closes it,
// so iterations per CPU second equal seconds of audio coded per CPU second.
void BM_EncodeStereo224(benchmark::State& state) {
  const std::vector<int16_t> pcm = Music(44100);  // one second
  AudioEncoder enc;
  for (auto _ : state) {
    // The first argument selects stereo (1) or mono (0), as EncodeFile also uses it; 224 is the
    // bit rate in kbit/s.
    enc.Open(1, 224);
    enc.WriteStreamInfo();
    // Counted in int16 values, not pairs: 4410 pairs × 2 = 8820 values, so the 88200 values of one
    // second split into exactly ten buffers.
    const int chunk = 4410 * 2;  // 100 ms buffers, as a capture callback delivers
    for (size_t at = 0; at < pcm.size(); at += chunk) {
      enc.PutSamples(pcm.data() + at, static_cast<int>(std::min<size_t>(chunk, pcm.size() - at)));
      // Calls the same output accessors a real consumer would after each buffer; DoNotOptimize
      // keeps their results from being thrown away.
      benchmark::DoNotOptimize(enc.TakeBits());
      benchmark::DoNotOptimize(enc.BitsLength());
      int len = 0;
      benchmark::DoNotOptimize(enc.TakeFrameInfo(&len));
    }
    // Closing each iteration lets the next Open start over; the bits left after Close are not read
    // here, unlike in EncodeFile.
    enc.Close();
  }
  state.counters["audio_s_per_cpu_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeStereo224)->Unit(benchmark::kMillisecond);

// The filterbank alone, one frame (36 runs) per iteration.
template <vigilorix::SimdLevel kLevel>
void BM_Analyze(benchmark::State& state) {
  // Without the instruction set the kernel cannot run, so the run is reported as skipped.
  if (!vigilorix::CpuHasSimdLevel(kLevel)) {
    state.SkipWithError("not supported by this CPU");
    return;
  }
  const auto kernel = vigilorix::codec::layer2::GetFilterbankKernels(kLevel).analyze;
  // One Layer II frame is 36 × 32 = 1152 samples, matching the 1152 outputs; the extra history in
  // front is input the kernel reads before the frame.
  std::vector<float> input(vigilorix::codec::layer2::kAnalysisHistory + 1152);
  for (size_t n = 0; n < input.size(); ++n) input[n] = static_cast<float>(std::sin(n * 0.1));
  std::vector<float> out(1152);
  for (auto _ : state) {
    kernel(input.data(), 36, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Analyze<vigilorix::SimdLevel::kScalar>)->Name("BM_AnalyzeScalar");
BENCHMARK(BM_Analyze<vigilorix::SimdLevel::kAvx2>)->Name("BM_AnalyzeAvx2");

// Process CPU time covers every thread of this process and leaves out time spent waiting, so file
// I/O before and after coding adds little.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Returns 2 when IN or OUT is missing, 1 on a read, write or bit-rate failure, 0 on success;
// unknown options, and --bitrate or --repeat given without a value, are ignored.
int EncodeFile(int argc, char** argv) {
  if (argc < 4) return 2;
  const char* in = argv[2];
  const char* out = argv[3];
  bool stereo = true;
  int kbps = 224;
  int repeat = 1;
  for (int i = 4; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--mono"))
      stereo = false;
    else if (!std::strcmp(argv[i], "--bitrate") && i + 1 < argc)
      kbps = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
      repeat = std::atoi(argv[++i]);
  }
  FILE* f = std::fopen(in, "rb");
  if (!f) {
    std::fprintf(stderr, "cannot read %s\n", in);
    return 1;
  }
  // The whole file is read in 8192-sample blocks before the clock starts; fread counts whole
  // 2-byte items, so an odd trailing byte is dropped.
  std::vector<int16_t> pcm;
  int16_t buf[8192];
  size_t got;
  while ((got = std::fread(buf, 2, 8192, f)) > 0) pcm.insert(pcm.end(), buf, buf + got);
  std::fclose(f);

  std::vector<uint8_t> coded;
  AudioEncoder enc;
  const double start = CpuSeconds();
  for (int pass = 0; pass < repeat; ++pass) {
    // Cleared on every pass, so the file written holds one pass's stream, not N copies.
    coded.clear();
    // A negative result means the encoder refused the bit rate; the run stops with nothing
    // written.
    if (enc.Open(stereo ? 1 : 0, kbps) < 0) {
      std::fprintf(stderr, "bit rate %d refused\n", kbps);
      return 1;
    }
    enc.WriteStreamInfo();
    // 8820 values is 100 ms for stereo at 44100 Hz; with --mono the same count covers twice as
    // many sample periods.
    const size_t chunk = 8820;  // 100 ms of stereo
    for (size_t at = 0; at < pcm.size(); at += chunk) {
      enc.PutSamples(pcm.data() + at, static_cast<int>(std::min(chunk, pcm.size() - at)));
      // The output for each buffer is appended right after PutSamples, before the next buffer is
      // given.
      const uint8_t* bits = enc.TakeBits();
      const int n = enc.BitsLength();
      coded.insert(coded.end(), bits, bits + n);
      int len = 0;
      enc.TakeFrameInfo(&len);
    }
    enc.Close();
    // Close can still hand back coded bytes, so they are appended after it.
    const uint8_t* bits = enc.TakeBits();
    const int n = enc.BitsLength();
    coded.insert(coded.end(), bits, bits + n);
  }
  const double cpu = CpuSeconds() - start;
  FILE* o = std::fopen(out, "wb");
  if (!o || std::fwrite(coded.data(), 1, coded.size(), o) != coded.size()) {
    std::fprintf(stderr, "cannot write %s\n", out);
    return 1;
  }
  std::fclose(o);
  // Average CPU seconds per pass, the one line the comparison script reads.
  std::printf("%.6f\n", cpu / repeat);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // --encode must be the first argument; anything else goes to Google Benchmark's own flag
  // parsing.
  if (argc >= 2 && !std::strcmp(argv[1], "--encode")) return EncodeFile(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
