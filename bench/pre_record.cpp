// What keeping the seconds before the motion costs the capture thread per
// picture: a full 10-s ring at 24 pictures/s, fed the test scene's pictures
// (sensor noise, the person walking). 320 × 240 is kept as it is, 1280 × 720
// as JPEG; "Take" is the decoding when the kept pictures are handed on.
// "PassWhileHandingOver" is the capture thread's share once the motion has
// started the recording: the live picture queued behind the kept ones while
// the hand-over thread decodes them (into a sink that drops them).
// Counters: bytes a kept picture takes, and the ring's bytes for 10 s.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "capture/frame_pipeline.h"
#include "capture/pre_record.h"
#include "platform/capture_test_scene.h"

namespace {

using vigilorix::capture::PictureRing;
using vigilorix::capture::PreRecorder;

class DroppingSink final : public vigilorix::capture::RecordingSink {
 public:
  int PutPicture(const uint8_t*) override { return 1; }
  int PutSound(const uint8_t*, uint32_t) override { return 1; }
};

constexpr size_t kTenSeconds = 240;
constexpr int kScenePictures = 8;

// Pictures across the person's walk, so the JPEG sizes are those of a busy scene.
std::vector<std::vector<uint8_t>> ScenePictures(int width, int height) {
  vigilorix::platform::TestSceneRenderer scene(width, height, {.first = 0, .period = 1000, .walk = 4});
  std::vector<std::vector<uint8_t>> pictures(kScenePictures);
  for (int i = 0; i < kScenePictures; ++i) {
    pictures[i].resize(static_cast<size_t>(width) * height * 3 / 2);
    scene.RenderI420(static_cast<uint32_t>(500 * i), pictures[i].data());
  }
  return pictures;
}

void BM_KeepPicture(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  auto pictures = ScenePictures(width, height);
  PictureRing ring;
  ring.Configure(width, height, kTenSeconds);
  for (size_t i = 0; i < kTenSeconds; ++i) ring.Push(pictures[i % kScenePictures].data(), 1, true);
  size_t n = 0;
  for (auto _ : state) {
    ring.Push(pictures[n++ % kScenePictures].data(), 1, true);
    benchmark::DoNotOptimize(ring.bytesHeld());
  }
  state.counters["compressed"] = ring.compressed();
  state.counters["bytes_per_picture"] = static_cast<double>(ring.bytesHeld()) / static_cast<double>(ring.pictures());
  state.counters["ring_MB_10s"] = static_cast<double>(ring.bytesHeld()) / 1e6;
}
BENCHMARK(BM_KeepPicture)->Args({320, 240})->Args({1280, 720})->Unit(benchmark::kMillisecond);

void BM_TakePicture(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  auto pictures = ScenePictures(width, height);
  PictureRing ring;
  ring.Configure(width, height, kTenSeconds);
  size_t n = 0;
  std::vector<uint8_t> stored, picture;
  int copies = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (ring.empty())
      for (size_t i = 0; i < kTenSeconds; ++i) ring.Push(pictures[n++ % kScenePictures].data(), 1, true);
    state.ResumeTiming();
    // As the hand-over takes them: the oldest out, back to a picture.
    ring.PopEntry(stored, &copies);
    ring.Unpack(stored, picture);
    ring.Recycle(std::move(stored));
    benchmark::DoNotOptimize(picture.data());
  }
}
BENCHMARK(BM_TakePicture)->Args({320, 240})->Args({1280, 720})->Unit(benchmark::kMillisecond);

void BM_PassWhileHandingOver(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  auto pictures = ScenePictures(width, height);
  DroppingSink sink;
  PreRecorder pre;
  pre.Configure(10, width, height, vigilorix::capture::kDefaultFrameRateCode, false);
  // 11 s of frames at 25 per second fill the ring.
  for (uint32_t n = 0; n < 275; ++n) pre.KeepPicture(pictures[n % kScenePictures].data(), n * 40);
  pre.BeginRecording(&sink);
  size_t n = 0;
  for (auto _ : state) pre.PassPictures(pictures[n++ % kScenePictures].data(), 1, &sink);
  pre.Finish();
}
BENCHMARK(BM_PassWhileHandingOver)->Args({1280, 720})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
