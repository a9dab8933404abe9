// Thumbnail speed: our decoder's first picture of a 352 x 288 recording
// (open, decode, bitmap) against `ffmpeg -frames:v 1` on the same file as a
// whole process, the way a file list would otherwise get its pictures.
// The goal: a panel of 100 recordings in well under a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/decoder/mpeg_picture_decoder.h"

namespace {

std::string gDir;
std::string gVideo;   // bare video stream
std::string gSystem;  // system stream with sound

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

bool MakeStreams() {
  char pattern[] = "/tmp/vigilorix-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  gDir = pattern;
  gVideo = gDir + "/cif.m1v";
  gSystem = gDir + "/cif.mpg";
  // Ten seconds at 24 pictures per second, as a short recording would be.
  const std::string common =
      "ffmpeg -nostdin -v error -y -f lavfi -i "
      "'testsrc2=size=352x288:rate=24[out0];sine=frequency=440:sample_rate=44100[out1]' "
      "-frames:v 240 -threads 1 -c:v mpeg1video -b:v 1150000 -g 12 -bf 2 ";
  return Run(common + "-map 0:0 " + gVideo) && Run(common + "-c:a mp2 -b:a 224k -shortest -f mpeg " + gSystem);
}

void Thumbnail(benchmark::State& state, const std::string* path) {
  using namespace vigilorix::codec;
  std::vector<uint8_t> bitmap;
  for (auto _ : state) {
    MpegPictureDecoder decoder;
    if (decoder.Open(path->c_str(), nullptr, 0, 0, 2048, 2048) != 1 || decoder.DecodeNextPicture() != 1) {
      state.SkipWithError("cannot decode the stream");
      break;
    }
    bitmap.resize(decoder.PictureSize(kFormatBitmap));
    int width, height;
    decoder.GetPicture(bitmap, &width, &height, kFormatBitmap);
    benchmark::DoNotOptimize(bitmap.data());
  }
  state.counters["thumbnails/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void FfmpegFirstPicture(benchmark::State& state, const std::string* path) {
  const std::string out = gDir + "/ffmpeg.bmp";
  const std::string command =
      "ffmpeg -nostdin -v error -y -threads 1 -i " + *path + " -frames:v 1 " + out + " >/dev/null 2>&1";
  for (auto _ : state) {
    if (!Run(command)) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
  }
  state.counters["thumbnails/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The whole first-picture path after Open: decoding and conversion only.
void DecodeOnly(benchmark::State& state) {
  using namespace vigilorix::codec;
  MpegPictureDecoder decoder;
  std::vector<uint8_t> bitmap;
  for (auto _ : state) {
    state.PauseTiming();
    decoder.Close();
    decoder.Open(gVideo.c_str(), nullptr, 0, 0, 2048, 2048);
    state.ResumeTiming();
    if (decoder.DecodeNextPicture() != 1) {
      state.SkipWithError("cannot decode the stream");
      break;
    }
    bitmap.resize(decoder.PictureSize(kFormatBitmap));
    int width, height;
    decoder.GetPicture(bitmap, &width, &height, kFormatBitmap);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!MakeStreams()) {
    std::fprintf(stderr, "decoder bench: ffmpeg could not make the test streams\n");
    return 1;
  }
  benchmark::RegisterBenchmark("Thumbnail/ours/video_stream", Thumbnail, &gVideo)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Thumbnail/ours/system_stream", Thumbnail, &gSystem)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Thumbnail/ours/decode_and_convert_only", DecodeOnly)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Thumbnail/ffmpeg_process/video_stream", FfmpegFirstPicture, &gVideo)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(20);
  benchmark::RegisterBenchmark("Thumbnail/ffmpeg_process/system_stream", FfmpegFirstPicture, &gSystem)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(20);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(gDir, ec);
  return 0;
}
