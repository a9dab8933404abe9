// Encodes a 4:2:0 Y4M file with our MPEG-1 video encoder and reports the
// speed. Used by bench/video_vs_ffmpeg.sh and handy for looking at streams.
//
//   bench_video_encode IN.y4m OUT.m1v [--bitrate N] [--level scalar|sse2|avx2]
//                      [--recon OUT.yuv] [--loops N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "codec/video/mpeg_video_encoder.h"

using vigilorix::SimdLevel;
using vigilorix::codec::FramePicture;
using vigilorix::codec::MpegVideoEncoder;

namespace {

// A decoded Y4M file: rateCode is the MPEG-1 frame rate code from the table in ReadY4m, and each
// frame holds width × height × 3 / 2 bytes of planar 4:2:0.
struct Y4m {
  int width = 0, height = 0, rateCode = 0;
  std::vector<std::vector<uint8_t>> frames;
};

// Fails when the first line is not a YUV4MPEG2 header, a C tag does not begin with 420, a frame
// line does not begin with FRAME, or W or H is absent; a missing C tag is accepted, and a short
// last frame ends the read without failing.
bool ReadY4m(const char* path, Y4m& out) {
  std::ifstream in(path, std::ios::binary);
  std::string header;
  if (!std::getline(in, header) || header.rfind("YUV4MPEG2", 0) != 0) return false;
  std::string rate = "24:1";
  size_t pos = 0;
  while ((pos = header.find(' ', pos)) != std::string::npos) {
    ++pos;
    char tag = header[pos];
    // The tag is the character after a space and the value runs to the next space; for "W352 H288"
    // the next space is 4 past the W, giving length 3 and "352". For the last tag find returns
    // npos, the length wraps to a huge number and substr stops at the end.
    std::string value = header.substr(pos + 1, header.find(' ', pos) - pos - 1);
    if (tag == 'W') out.width = std::atoi(value.c_str());
    if (tag == 'H') out.height = std::atoi(value.c_str());
    if (tag == 'F') rate = value;
    if (tag == 'C' && value.rfind("420", 0) != 0) return false;
  }
  // MPEG-1 frame rate codes 1 to 8 for the frame rates the standard allows.
  const std::map<std::string, int> codes = {{"24000:1001", 1}, {"24:1", 2}, {"25:1", 3},       {"30000:1001", 4},
                                            {"30:1", 5},       {"50:1", 6}, {"60000:1001", 7}, {"60:1", 8}};
  auto it = codes.find(rate);
  // A rate not in the table, or no F tag, is coded as 24 frames per second.
  out.rateCode = it == codes.end() ? 2 : it->second;
  const size_t size = static_cast<size_t>(out.width) * out.height * 3 / 2;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("FRAME", 0) != 0) return false;
    std::vector<uint8_t> frame(size);
    // A frame cut short by the end of the file is dropped and reading stops.
    if (!in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(size))) break;
    out.frames.push_back(std::move(frame));
  }
  return out.width > 0 && out.height > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s IN.y4m OUT.m1v [--bitrate N] [--level scalar|sse2|avx2] [--recon OUT.yuv] [--loops N]\n",
                 argv[0]);
    return 2;
  }
  int bitRate = 1150000, loops = 1;
  // Defaults to the best level this CPU has; --level with any word other than scalar or sse2
  // selects AVX2.
  SimdLevel level = vigilorix::BestSimdLevel();
  const char* reconPath = nullptr;
  // Options are read as flag-value pairs, so a flag given last without a value is ignored and an
  // unknown flag also skips the argument after it.
  for (int i = 3; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--bitrate")) bitRate = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--loops")) loops = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--recon")) reconPath = argv[i + 1];
    if (!std::strcmp(argv[i], "--level"))
      level = !std::strcmp(argv[i + 1], "scalar") ? SimdLevel::kScalar
              : !std::strcmp(argv[i + 1], "sse2") ? SimdLevel::kSse2
                                                  : SimdLevel::kAvx2;
  }
  Y4m video;
  if (!ReadY4m(argv[1], video)) {
    std::fprintf(stderr, "cannot read %s as 4:2:0 Y4M\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> stream;
  // Keyed by display index, so the file comes out in display order whatever order the sink is
  // called in.
  std::map<int, std::vector<uint8_t>> recon;
  double cpuSeconds = 0;
  int coded = 0;
  for (int loop = 0; loop < loops; ++loop) {
    MpegVideoEncoder encoder(level);
    // Reconstruction is captured on the first loop only, so later loops time the encoder without
    // the copying.
    if (reconPath && loop == 0)
      encoder.SetReconstructionSink([&](int display, const FramePicture& p) {
        // The planes are stored at codedWidth stride (chroma at half of it) and are cropped here
        // to the source size; the coded height is not needed.
        const int cw = encoder.codedWidth(), ch = encoder.codedHeight();
        std::vector<uint8_t> out;
        for (int y = 0; y < video.height; ++y) out.insert(out.end(), p.y + y * cw, p.y + y * cw + video.width);
        for (const uint8_t* plane : {p.cb, p.cr})
          for (int y = 0; y < video.height / 2; ++y)
            out.insert(out.end(), plane + y * (cw / 2), plane + y * (cw / 2) + video.width / 2);
        (void)ch;
        recon[display] = std::move(out);
      });
    stream.clear();
    // std::clock measures process CPU time and covers Open, every frame and Close.
    const std::clock_t start = std::clock();
    if (encoder.Open(video.width, video.height, video.rateCode, bitRate, 0, 0) < 0) {
      std::fprintf(stderr, "encoder refused %dx%d\n", video.width, video.height);
      return 1;
    }
    encoder.WriteStreamInfo();
    for (const auto& frame : video.frames) {
      if (encoder.PutFrame(frame.data()) < 0) return 1;
      int infoLength = 0;
      encoder.TakePictureInfo(&infoLength);
      const uint8_t* bits = encoder.TakeBits();
      int n = encoder.BitsLength();
      stream.insert(stream.end(), bits, bits + n);
    }
    encoder.Close();
    const uint8_t* bits = encoder.TakeBits();
    int n = encoder.BitsLength();
    stream.insert(stream.end(), bits, bits + n);
    cpuSeconds += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    // The fps printed below is this count, summed over all loops, divided by the total CPU
    // seconds.
    coded += static_cast<int>(video.frames.size()) - 3;
  }
  // stream is cleared at the start of each loop, so only the last loop's output is written.
  std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), stream.size());
  if (reconPath) {
    std::ofstream out(reconPath, std::ios::binary);
    for (auto& [display, data] : recon) out.write(reinterpret_cast<const char*>(data.data()), data.size());
  }
  std::printf("pictures %d cpu_seconds %.4f fps %.1f bytes %zu\n", coded, cpuSeconds, coded / cpuSeconds,
              stream.size());
  return 0;
}
