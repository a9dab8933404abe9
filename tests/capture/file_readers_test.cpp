/*
 * Tests the Y4M and WAV readers against hand-built files, files made by ffmpeg when it is
 * installed, truncated prefixes of valid files, and random bytes after a valid header. Each reader
 * is opened with Open, which reports failure through an error string. It is then drained with
 * ReadFrame or Read until that returns false or zero. For Y4M, error() then tells a clean end of
 * file from a failure. The helpers Bytes, Wave and Fmt build the inputs byte by byte,
 * little-endian, and the test support library writes them into temporary directories.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "capture/wav_reader.h"
#include "capture/y4m_reader.h"
#include "support/test_support.h"

namespace vigilorix::capture {
namespace {

using test::TempDir;
using test::WriteBytes;
using test::WriteText;

// Copies characters up to the string's length, so embedded NUL bytes survive only if the
// std::string itself holds them.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Y4mReaderTest, ReadsFramesAndStopsCleanlyAtEnd) {
  TempDir dir;
  // The header carries extra tags the reader must accept alongside W, H and F. A 4×2 picture in
  // 4:2:0 is 8 luma bytes plus two 2×2 chroma planes, which makes 12 bytes per frame.
  std::string data = "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\n";
  for (int f = 0; f < 2; ++f) {
    data += "FRAME\n";
    // Byte i of frame f is f*100+i, so frame 0 ends with 11 and frame 1 starts with 100.
    for (int i = 0; i < 4 * 2 + 2 * 2; ++i) data.push_back(static_cast<char>(f * 100 + i));
  }
  ASSERT_TRUE(WriteBytes(dir / "a.y4m", Bytes(data)));
  Y4mReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(dir / "a.y4m", &error)) << error;
  EXPECT_EQ(reader.header().width, 4);
  EXPECT_EQ(reader.header().height, 2);
  EXPECT_EQ(reader.header().rateNum, 25);
  EXPECT_EQ(reader.header().rateDen, 1);
  std::vector<uint8_t> frame;
  ASSERT_TRUE(reader.ReadFrame(frame));
  ASSERT_EQ(frame.size(), 12u);
  EXPECT_EQ(frame[11], 11);
  ASSERT_TRUE(reader.ReadFrame(frame));
  EXPECT_EQ(frame[0], 100);
  // At the end of the file ReadFrame returns false. The empty error() is what marks this as a
  // clean end rather than a truncation.
  EXPECT_FALSE(reader.ReadFrame(frame));
  EXPECT_EQ(reader.error(), "");
}

TEST(Y4mReaderTest, RefusesBadHeadersWithAClearMessage) {
  struct Case {
    const char* header;
    const char* expected;
  } cases[] = {
      {"YUV4MPEG2 W16 H16 C444\n", "chroma format \"444\" is not supported"},
      {"YUV4MPEG2 W16 H16 Cmono\n", "chroma format \"mono\""},
      {"YUV4MPEG2 H16\n", "no picture size"},
      {"YUV4MPEG2 Wx H16\n", "bad width"},
      {"RIFF\n", "not a YUV4MPEG2 file"},
      {"", "not a YUV4MPEG2 file"},
  };
  TempDir dir;
  // Each case overwrites the same file, and only a substring of the message is checked.
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteText(dir / "b.y4m", c.header));
    Y4mReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(dir / "b.y4m", &error)) << c.header;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
  Y4mReader reader;
  std::string error;
  EXPECT_FALSE(reader.Open(dir / "missing.y4m", &error));
  EXPECT_NE(error.find("missing.y4m"), std::string::npos);
}

TEST(Y4mReaderTest, TruncatedFrameIsAnError) {
  TempDir dir;
  // The first frame has its full 12 bytes and the second only 5. With no C tag, the header's
  // chroma reads back as "420".
  std::string data = "YUV4MPEG2 W4 H2\nFRAME\n" + std::string(12, 'a') + "FRAME\n" + std::string(5, 'b');
  ASSERT_TRUE(WriteBytes(dir / "t.y4m", Bytes(data)));
  Y4mReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(dir / "t.y4m", &error)) << error;
  EXPECT_EQ(reader.header().chroma, "420");
  std::vector<uint8_t> frame;
  EXPECT_TRUE(reader.ReadFrame(frame));
  EXPECT_FALSE(reader.ReadFrame(frame));
  EXPECT_NE(reader.error().find("truncated"), std::string::npos) << reader.error();
}

TEST(Y4mReaderTest, SmallFileClaimingHugeFramesGetsNoHugeBuffer) {
  TempDir dir;
  // The header claims 16384 × 16384 × 1.5 = 402653184 bytes per frame, but only 100 bytes follow.
  std::string data = "YUV4MPEG2 W16384 H16384\nFRAME\n" + std::string(100, 'c');
  ASSERT_TRUE(WriteBytes(dir / "h.y4m", Bytes(data)));
  Y4mReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(dir / "h.y4m", &error)) << error;
  std::vector<uint8_t> frame;
  EXPECT_FALSE(reader.ReadFrame(frame));
  EXPECT_NE(reader.error().find("truncated (100 of 402653184 bytes)"), std::string::npos) << reader.error();
  // A capacity under 1 MiB shows the reader did not allocate the claimed frame size before finding
  // the data missing.
  EXPECT_LT(frame.capacity(), 1u << 20);
}

TEST(Y4mReaderTest, ReadsWhatFfmpegWrites) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  TempDir dir;
  auto r = test::RunCommand("ffmpeg -v error -f lavfi -i testsrc=size=176x144:rate=12 -frames:v 3 -pix_fmt yuv420p " +
                            test::ShellQuote(dir / "f.y4m"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Y4mReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(dir / "f.y4m", &error)) << error;
  EXPECT_EQ(reader.header().width, 176);
  EXPECT_EQ(reader.header().rateNum, 12);
  std::vector<uint8_t> frame;
  int frames = 0;
  while (reader.ReadFrame(frame)) ++frames;
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(reader.error(), "");
}

// Builds a WAVE file from chunks so that the chunk walk can be tested.
std::vector<uint8_t> Wave(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks) {
  // Built from a C string, this stops at the first NUL and gives only "RIFF". The resize
  // zero-fills the size field, and the memcpy writes "WAVE" back in.
  std::vector<uint8_t> out = Bytes("RIFF\0\0\0\0WAVE");
  out.resize(12);
  std::memcpy(out.data() + 8, "WAVE", 4);
  for (auto& [id, body] : chunks) {
    out.insert(out.end(), id.begin(), id.end());
    uint32_t n = static_cast<uint32_t>(body.size());
    // The chunk size is written little-endian.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    // A chunk of odd length gets one zero pad byte that its size field does not count, so a reader
    // must skip size+1 bytes.
    if (n & 1) out.push_back(0);
  }
  return out;
}

// Builds the 16-byte PCM fmt body: tag, channels, rate, byte rate, block align and bits per
// sample.
std::vector<uint8_t> Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  std::vector<uint8_t> f(16);
  auto put16 = [&](int at, uint16_t v) {
    f[at] = v & 0xFF;
    f[at + 1] = v >> 8;
  };
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put16(0, tag);
  put16(2, channels);
  put32(4, rate);
  // The byte rate for 44100 Hz stereo 16-bit is 44100 × 2 × 16 / 8 = 176400.
  put32(8, rate * channels * bits / 8);
  put16(12, static_cast<uint16_t>(channels * bits / 8));
  put16(14, bits);
  return f;
}

TEST(WavReaderTest, SkipsUnknownAndOddSizedChunks) {
  TempDir dir;
  // These are 16-bit little-endian samples, so FF FF reads as -1.
  std::vector<uint8_t> samples = {1, 0, 2, 0, 0xFF, 0xFF, 4, 0};  // two stereo frames: 1,2 / -1,4
  // LIST (3 bytes) and junk (1 byte) are both odd-sized and come before and around fmt, so the
  // walk must honour the pad bytes to find data.
  auto file = Wave({{"LIST", {1, 2, 3}}, {"fmt ", Fmt(1, 2, 44100, 16)}, {"junk", {9}}, {"data", samples}});
  ASSERT_TRUE(WriteBytes(dir / "a.wav", file));
  WavReader wav;
  std::string error;
  ASSERT_TRUE(wav.Open(dir / "a.wav", &error)) << error;
  EXPECT_EQ(wav.sampleRate(), 44100);
  EXPECT_EQ(wav.channels(), 2);
  EXPECT_EQ(wav.bitsPerSample(), 16);
  int16_t out[8] = {};
  // Read counts frames of all channels, not samples. Asking for 4 when only 1 is left returns 1,
  // and the next call returns 0.
  EXPECT_EQ(wav.Read(out, 1), 1u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(wav.Read(out, 4), 1u);
  EXPECT_EQ(out[0], -1);
  EXPECT_EQ(out[1], 4);
  EXPECT_EQ(wav.Read(out, 4), 0u);
}

TEST(WavReaderTest, RefusesWhatItCannotRead) {
  struct Case {
    std::vector<uint8_t> file;
    const char* expected;
  } cases[] = {
      {Wave({{"fmt ", Fmt(3, 2, 44100, 32)}, {"data", {}}}), "audio format 3 is not PCM"},
      {Wave({{"fmt ", Fmt(1, 2, 44100, 8)}, {"data", {}}}), "8-bit samples"},
      {Wave({{"data", {1, 2}}, {"fmt ", Fmt(1, 2, 44100, 16)}}), "before the fmt chunk"},
      {Wave({{"fmt ", Fmt(1, 2, 44100, 16)}}), "no data chunk"},
      {Bytes("RIFX...."), "not a RIFF WAVE file"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteBytes(dir / "b.wav", c.file));
    WavReader wav;
    std::string error;
    EXPECT_FALSE(wav.Open(dir / "b.wav", &error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

TEST(WavReaderTest, ReadsWhatFfmpegWrites) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  TempDir dir;
  // ffmpeg adds a LIST chunk before the data, which the walk must skip.
  auto r = test::RunCommand(
      "ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.5 -ac 2 "
      "-c:a pcm_s16le " +
      test::ShellQuote(dir / "s.wav"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  WavReader wav;
  std::string error;
  ASSERT_TRUE(wav.Open(dir / "s.wav", &error)) << error;
  EXPECT_EQ(wav.channels(), 2);
  std::vector<int16_t> buf(2 * 1000);
  size_t total = 0, n;
  int16_t peak = 0;
  while ((n = wav.Read(buf.data(), 1000)) > 0) {
    total += n;
    for (size_t i = 0; i < n * 2; ++i) peak = std::max<int16_t>(peak, buf[i]);
  }
  // 0.5 s at 44100 Hz is 22050 stereo frames. A peak over 1000 shows real sine samples were
  // decoded, not silence.
  EXPECT_EQ(total, 22050u);
  EXPECT_GT(peak, 1000);
}

// Every prefix of a valid file, and random bytes after a valid header, must
// give frames/samples or a clean end or error, never a read past the data.
TEST(FileReadersTest, TruncatedAndRandomInputIsHandled) {
  TempDir dir;
  // A 16×16 4:2:0 picture is 384 bytes, so each frame with its "FRAME\n" line takes 390 bytes.
  std::string y4m = "YUV4MPEG2 W16 H16 F25:1 C420mpeg2\n";
  for (int f = 0; f < 2; ++f) y4m += "FRAME\n" + std::string(16 * 16 * 3 / 2, static_cast<char>('a' + f));
  // Every prefix is tried up to 64 bytes, which covers the header, and then every 37th, to keep
  // the loop short.
  for (size_t n = 0; n <= y4m.size(); n += (n < 64 ? 1 : 37)) {
    ASSERT_TRUE(WriteBytes(dir / "t.y4m", Bytes(y4m.substr(0, n))));
    Y4mReader reader;
    std::string error;
    if (!reader.Open(dir / "t.y4m", &error)) {
      EXPECT_FALSE(error.empty()) << n;
      continue;
    }
    std::vector<uint8_t> frame;
    int frames = 0;
    while (reader.ReadFrame(frame)) ++frames;
    const size_t header = y4m.find("FRAME");
    // For example, n = header + 390 gives one frame and no error, while n = header + 100 gives no
    // frame and a truncation error. n = header gives zero frames and a clean end.
    const bool whole = (n - header) % (6 + 384) == 0;  // ends exactly after a frame
    EXPECT_EQ(frames, static_cast<int>((n - header) / (6 + 384))) << n;
    EXPECT_EQ(reader.error().empty(), whole) << n << ": " << reader.error();
  }
  // The 400 data bytes hold 100 stereo 16-bit frames, the most any prefix may yield.
  std::vector<uint8_t> wav = Wave({{"fmt ", Fmt(1, 2, 44100, 16)}, {"data", std::vector<uint8_t>(400, 3)}});
  for (size_t n = 0; n <= wav.size(); ++n) {
    ASSERT_TRUE(WriteBytes(dir / "t.wav", std::vector<uint8_t>(wav.begin(), wav.begin() + n)));
    WavReader reader;
    std::string error;
    if (!reader.Open(dir / "t.wav", &error)) continue;
    int16_t buf[64 * 2];
    size_t total = 0, got;
    while ((got = reader.Read(buf, 64)) > 0) total += got;
    EXPECT_LE(total, 100u);
  }
  // A fixed seed makes the random junk the same on every run.
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> junk(random() % 300);
    for (auto& b : junk) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> y = Bytes("YUV4MPEG2 W4 H2\n");
    y.insert(y.end(), junk.begin(), junk.end());
    ASSERT_TRUE(WriteBytes(dir / "r.y4m", y));
    Y4mReader reader;
    std::string error;
    // The header line alone always opens, so each frame the junk yields must still be exactly 12
    // bytes.
    ASSERT_TRUE(reader.Open(dir / "r.y4m", &error));
    std::vector<uint8_t> frame;
    while (reader.ReadFrame(frame)) ASSERT_EQ(frame.size(), 12u);
    // The four dots stand in the RIFF size field. Open may refuse the file, and when it accepts,
    // reading must simply come to an end.
    std::vector<uint8_t> w = Bytes("RIFF....WAVE");
    w.insert(w.end(), junk.begin(), junk.end());
    ASSERT_TRUE(WriteBytes(dir / "r.wav", w));
    WavReader wavReader;
    if (wavReader.Open(dir / "r.wav", &error)) {
      // The buffer has room for 32 frames of up to eight 16-bit channels.
      int16_t buf[32 * 8];
      while (wavReader.Read(buf, 32) > 0) {
      }
    }
  }
}

}  // namespace
}  // namespace vigilorix::capture
