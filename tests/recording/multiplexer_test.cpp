#include "recording/multiplexer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <thread>

#include "support/recording_mux_support.h"
#include "support/test_support.h"

namespace vigilorix::recording {
namespace {

using testing::AudioFrameRecord;
using testing::AudioStreamRecord;
using testing::ParsedStream;
using testing::ParseSystemStream;
using testing::PictureRecord;
using testing::VideoStreamRecord;

struct Picture {
  uint32_t length;  // 0: runs to the end of the data (the encoder's closing record)
  uint32_t type;
  uint64_t dts, pts;
};
struct AudioFrame {
  uint32_t length;
  uint64_t pts;
};

struct Scenario {
  uint32_t videoRate400 = 2875;           // 1 150 000 bit/s
  uint32_t layer = 2, bitRateIndex = 11;  // Layer II, 224 kbit/s
  std::vector<Picture> pictures;
  std::vector<AudioFrame> frames;
  std::vector<uint8_t> videoData, audioData;
};

std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> b(n);
  for (auto& x : b) {
    seed = seed * 1103515245u + 12345u;
    x = static_cast<uint8_t>(seed >> 16);
  }
  return b;
}

// Coding-order pictures as the video encoder makes them at 24 pictures/s:
// I0 P3 B1 B2 P6 B4 B5 ..., decoding time n*T, presentation (display+1)*T.
Scenario Realistic(int pictures, int audioFrames) {
  Scenario s;
  const double t = 90000.0 / 24;
  uint32_t seed = 7;
  for (int n = 0; n < pictures; ++n) {
    int display = n == 0 ? 0 : (n - 1) % 3 == 0 ? n + 2 : n - 1;
    uint32_t type = n % 12 == 0 ? 1 : (n - 1) % 3 == 0 ? 2 : 3;
    seed = seed * 69069u + 1;
    uint32_t length = type == 1 ? 14000 + seed % 8000 : type == 2 ? 5000 + seed % 3000 : 1500 + seed % 2500;
    s.pictures.push_back({length, type, static_cast<uint64_t>(n * t), static_cast<uint64_t>((display + 1) * t)});
  }
  // 224 kbit/s at 44.1 kHz: 731 bytes, a padding byte in 3 frames of 7.
  const double fraction = 1152 / 44.1 * 224 / 8 - 731;
  double lag = -fraction;
  for (int k = 0; k < audioFrames; ++k) {
    bool pad = !(lag > fraction - 1);
    lag += pad ? 1 - fraction : -fraction;
    s.frames.push_back(
        {static_cast<uint32_t>(731 + pad), static_cast<uint64_t>(std::floor(k * 1152 * 90000.0 / 44100))});
  }
  size_t videoBytes = 0, audioBytes = 0;
  for (auto& p : s.pictures) videoBytes += p.length;
  for (auto& f : s.frames) audioBytes += f.length;
  s.videoData = Bytes(videoBytes, 1);
  s.audioData = Bytes(audioBytes, 2);
  return s;
}

struct Result {
  MultiplexReport report;
  std::vector<uint8_t> file;
  ParsedStream parsed;
};

Result MuxScenario(const Scenario& s) {
  StreamQueue vi, ai, vd, ad;
  EXPECT_TRUE(vi.Create("videoinfoin", 1 << 20));
  EXPECT_TRUE(ai.Create("audioinfoin", 1 << 20));
  EXPECT_TRUE(vd.Create("videodatain", 4 << 20));
  EXPECT_TRUE(ad.Create("audiodatain", 2 << 20));
  auto put = [](StreamQueue& q, const std::vector<uint8_t>& b) { q.Put(b.data(), b.size()); };
  put(vi, VideoStreamRecord(s.videoRate400));
  put(ai, AudioStreamRecord(s.layer, s.bitRateIndex));
  for (auto& p : s.pictures) put(vi, PictureRecord(p.length, p.type, p.dts, p.pts));
  // As the audio encoder writes them: record k carries frame k's time stamp
  // and the length of frame k - 1 (record 0: 731), and one more record
  // follows the last frame.
  for (size_t k = 0; k <= s.frames.size() && !s.frames.empty(); ++k) {
    uint32_t length = k == 0 ? 731 : s.frames[k - 1].length;
    uint64_t pts = k < s.frames.size() ? s.frames[k].pts : s.frames[k - 1].pts + 2351;
    put(ai, AudioFrameRecord(length, pts));
  }
  put(vd, s.videoData);
  put(ad, s.audioData);
  for (StreamQueue* q : {&vi, &ai, &vd, &ad}) q->Finish();
  test::TempDir dir;
  Result r;
  r.report = Multiplex(dir / "out.mpg", MultiplexQueues{&vi, &ai, &vd, &ad});
  r.file = test::ReadBytes(dir / "out.mpg");
  r.parsed = ParseSystemStream(r.file);
  return r;
}

std::vector<uint8_t> Payload(const ParsedStream& p, uint8_t id) {
  std::vector<uint8_t> out;
  for (auto& pk : p.packets)
    if (pk.streamId == id) out.insert(out.end(), pk.data.begin(), pk.data.end());
  return out;
}

TEST(Multiplexer, RateAndClockFigures) {
  EXPECT_EQ(AudioBitRateKbps(2, 11), 224);
  EXPECT_EQ(AudioBitRateKbps(3, 14), 448);
  EXPECT_EQ(AudioBitRateKbps(1, 1), 32);
  EXPECT_EQ(AudioBitRateKbps(2, 15), 0);
  EXPECT_EQ(AudioBitRateKbps(0, 5), 0);
  // 143 750 + 28 672 bytes/s of data.
  EXPECT_EQ(ComputeMuxRate(50 * 2875, 128 * 224), 3537);
  EXPECT_EQ(PackClockReference(0, 3537), 4u);
  EXPECT_EQ(PackClockReference(2048, 3537), (2048u + 9) * 90000 / 176850);
  // (ceil(20000/1997) + ceil(731/1997) + 8) packs of 2048 bytes at 176 850 bytes/s.
  EXPECT_EQ(StartDelayTicks(20000, 731, 3537), uint64_t{20} * 2048 * 90000 / 176850);
}

// Every pack has the stated layout; both streams arrive whole and in order;
// time stamps sit on the packets where their units begin.
TEST(Multiplexer, RealisticRecordingLaysOutPacksExactly) {
  Scenario s = Realistic(24 * 6, 230);
  Result r = MuxScenario(s);
  ASSERT_TRUE(r.report.ok) << r.report.error;
  ASSERT_TRUE(r.parsed.ok) << r.parsed.error;
  EXPECT_TRUE(r.parsed.endCode);
  ASSERT_GE(r.file.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(r.file.end() - 4, r.file.end()), (std::vector<uint8_t>{0, 0, 1, 0xB9}));
  EXPECT_EQ(r.report.muxRate, 3537);
  EXPECT_EQ(r.parsed.packets.front().scr, 4u);

  EXPECT_EQ(Payload(r.parsed, 0xE0), s.videoData);
  EXPECT_EQ(Payload(r.parsed, 0xC0), s.audioData);

  // Full packs except each stream's last packet; SCR from the byte position.
  for (uint8_t id : {0xE0, 0xC0}) {
    size_t last = 0;
    for (size_t i = 0; i < r.parsed.packets.size(); ++i)
      if (r.parsed.packets[i].streamId == id) last = i;
    for (size_t i = 0; i < r.parsed.packets.size(); ++i) {
      const auto& pk = r.parsed.packets[i];
      if (pk.streamId != id || i == last) continue;
      EXPECT_EQ(pk.packBytes, 2048u) << "pack " << i;
    }
  }
  for (const auto& pk : r.parsed.packets) {
    if (pk.streamId == 0xBE) {
      EXPECT_EQ(pk.packBytes, 2048u);
    }
    EXPECT_EQ(pk.muxRate, 3537u);
    EXPECT_EQ(pk.scr, PackClockReference(pk.offset, 3537));
  }

  uint64_t delay = StartDelayTicks(s.pictures[0].length, s.frames[0].length, 3537);
  EXPECT_EQ(r.report.startDelay, delay);

  // Unit starts within each stream's data.
  auto check = [&](uint8_t id, const std::vector<uint64_t>& starts, auto stampsOf) {
    size_t unit = 0, pos = 0, stamped = 0;
    for (const auto& pk : r.parsed.packets) {
      if (pk.streamId != id) continue;
      size_t end = pos + pk.data.size();
      while (unit < starts.size() && starts[unit] < pos) ++unit;
      if (unit < starts.size() && starts[unit] < end) {
        ASSERT_TRUE(pk.hasPts) << "unit " << unit << " starts in an unstamped packet";
        stampsOf(unit, pk);
        ++stamped;
      } else {
        EXPECT_FALSE(pk.hasPts) << "stamps on a packet where no unit starts, at " << pos;
      }
      pos = end;
    }
    EXPECT_GT(stamped, starts.size() / 3);
  };
  std::vector<uint64_t> pictureStarts, frameStarts;
  uint64_t at = 0;
  for (auto& p : s.pictures) pictureStarts.push_back(at), at += p.length;
  at = 0;
  for (auto& f : s.frames) frameStarts.push_back(at), at += f.length;
  check(0xE0, pictureStarts, [&](size_t u, const testing::Packet& pk) {
    EXPECT_EQ(pk.pts, s.pictures[u].pts + delay);
    EXPECT_EQ(pk.hasDts, s.pictures[u].type != 3) << "picture " << u;
    if (pk.hasDts) {
      EXPECT_EQ(pk.dts, s.pictures[u].dts + delay);
    }
  });
  check(0xC0, frameStarts, [&](size_t u, const testing::Packet& pk) {
    EXPECT_EQ(pk.pts, s.frames[u].pts + delay);
    EXPECT_FALSE(pk.hasDts);
  });
}

// A picture of exactly one packet's data fills it; the next packet of the
// stream begins the next picture and carries its stamps; a B picture gets a
// PTS only.
TEST(Multiplexer, PictureOfExactlyOnePacketAndBPictureStamps) {
  Scenario s;
  s.pictures = {{1997, 1, 0, 3750}, {1997, 3, 3750, 3750}, {1997, 2, 7500, 15000}, {500, 3, 11250, 11250}};
  s.frames = {{731, 0}, {731, 2351}};
  size_t video = 0;
  for (auto& p : s.pictures) video += p.length;
  s.videoData = Bytes(video, 3);
  s.audioData = Bytes(1462, 4);
  Result r = MuxScenario(s);
  ASSERT_TRUE(r.parsed.ok) << r.parsed.error;
  uint64_t delay = StartDelayTicks(1997, 731, 3537);
  std::vector<testing::Packet> v;
  for (auto& pk : r.parsed.packets) {
    if (pk.streamId == 0xE0) v.push_back(pk);
  }
  ASSERT_EQ(v.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(v[i].data.size(), 1997u);
    ASSERT_TRUE(v[i].hasPts) << i;
    EXPECT_EQ(v[i].pts, s.pictures[i].pts + delay);
  }
  EXPECT_TRUE(v[0].hasDts);
  EXPECT_EQ(v[0].dts, delay);
  EXPECT_FALSE(v[1].hasDts);  // B picture
  EXPECT_TRUE(v[2].hasDts);
  EXPECT_EQ(v[2].dts, 7500 + delay);
  // The B picture's header: 8 stuffing bytes, STD buffer, '0010' PTS.
  const uint8_t* h = v[1].pack.data() + 30;
  EXPECT_EQ(std::vector<uint8_t>(h, h + 16), (std::vector<uint8_t>{0, 0, 1, 0xE0, 0x07, 0xDC, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                   0xFF, 0xFF, 0xFF, 0xFF, 0x60, 0x28}));
  EXPECT_EQ(h[16] >> 4, 2);
  // The last (short) video packet: packet_length = 500 + 15.
  EXPECT_EQ(v[3].packBytes, 12u + 18 + 21 + 500);
  EXPECT_EQ(v[3].pack[34], 0x02);
  EXPECT_EQ(v[3].pack[35], 0x03);
}

// Audio frame records carry the length of the frame before theirs. Frame 71
// here starts exactly on a packet boundary (26 x 1997 bytes) after a padded
// frame: its time stamp must be on the packet it starts in, not on the one
// before.
TEST(Multiplexer, AudioFrameOnAPacketBoundaryIsStampedWhereItStarts) {
  Scenario s;
  s.pictures = {{150000, 1, 0, 3750}, {0, 2, 3750, 15000}};
  std::vector<uint32_t> lengths(90, 731);
  for (int k : {1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40, 43, 46, 49, 52, 55, 58, 70}) lengths[k] = 732;
  uint64_t at = 0;
  for (int k = 0; k < 90; ++k) {
    if (k == 71) {
      ASSERT_EQ(at, 26u * 1997);
    }
    s.frames.push_back({lengths[k], static_cast<uint64_t>(k) * 2351});
    at += lengths[k];
  }
  s.videoData = Bytes(160000, 5);
  s.audioData = Bytes(at, 6);
  Result r = MuxScenario(s);
  ASSERT_TRUE(r.parsed.ok) << r.parsed.error;
  uint64_t delay = StartDelayTicks(150000, 731, 3537);
  std::vector<testing::Packet> a;
  for (auto& pk : r.parsed.packets) {
    if (pk.streamId == 0xC0) a.push_back(pk);
  }
  ASSERT_GT(a.size(), 27u);
  EXPECT_EQ(a[25].pts, 69u * 2351 + delay);  // frame 69 starts in packet 25
  ASSERT_TRUE(a[26].hasPts);
  EXPECT_EQ(a[26].pts, 71u * 2351 + delay);
}

// The first pack byte for byte: pack header with SCR 4 and mux_rate 3537,
// the system header, and the first packet's header.
TEST(Multiplexer, FirstPackBytes) {
  Scenario s = Realistic(30, 40);
  Result r = MuxScenario(s);
  ASSERT_TRUE(r.parsed.ok) << r.parsed.error;
  const auto& p = r.parsed.packets.front().pack;
  ASSERT_GE(p.size(), 51u);
  // SCR 4: '0010' 000 1 | 0x00 | 0000000 1 | 0x00 | 0000100 1; mux_rate 3537 = 0x0DD1.
  std::vector<uint8_t> expect = {
      0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x09, 0x80, 0x1B, 0xA3,  // '1' 0000000000110111010001 '1'
      0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x1B, 0xA3, 0x07, 0xE1, 0xFF, 0xC0, 0xC0, 0x20, 0xE0, 0xE0, 0x28};
  EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 30), expect);
}

TEST(Multiplexer, UnequalStreamsAreBothWrittenToTheirEnd) {
  for (auto [pictures, frames] : {std::pair{24, 200}, std::pair{200, 10}, std::pair{5, 0}}) {
    Scenario s = Realistic(pictures, frames);
    // The encoder's closing record: the last picture runs to the end of the data.
    s.pictures.back().length = 0;
    s.videoData.resize(s.videoData.size() + 4000, 0x5A);
    Result r = MuxScenario(s);
    ASSERT_TRUE(r.report.ok) << r.report.error;
    ASSERT_TRUE(r.parsed.ok) << r.parsed.error;
    EXPECT_EQ(Payload(r.parsed, 0xE0), s.videoData) << pictures << "/" << frames;
    EXPECT_EQ(Payload(r.parsed, 0xC0), s.audioData) << pictures << "/" << frames;
    EXPECT_TRUE(r.parsed.endCode);
  }
}

// A file that cannot be written: the multiplexer stops, says why, and lets
// the writers go instead of leaving them waiting on full queues.
TEST(Multiplexer, WriteFailureReleasesWriters) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  StreamQueue vi, ai, vd, ad;
  ASSERT_TRUE(vi.Create("videoinfoin", 4096));
  ASSERT_TRUE(ai.Create("audioinfoin", 4096));
  // Small against what is put, yet big enough that the writer, putting both
  // streams in step, never waits for the one the reader is not taking.
  ASSERT_TRUE(vd.Create("videodatain", 64 * 1024));
  ASSERT_TRUE(ad.Create("audiodatain", 64 * 1024));
  MultiplexReport report;
  std::thread mux([&] { report = Multiplex("/dev/full", MultiplexQueues{&vi, &ai, &vd, &ad}); });
  auto put = [](StreamQueue& q, const std::vector<uint8_t>& b) { return q.Put(b.data(), b.size()); };
  put(vi, VideoStreamRecord(2875));
  put(ai, AudioStreamRecord(2, 11));
  std::vector<uint8_t> chunk = Bytes(4000, 9);
  size_t stored = 0;
  // Far more than the staging buffer and the queues hold together.
  for (int i = 0; i < 400; ++i) {
    put(vi, PictureRecord(4000, i % 3 ? 3 : 2, i * 3750ull, i * 3750ull + 3750));
    put(ai, AudioFrameRecord(731, i * 2351ull));
    stored += put(vd, chunk);
    put(ad, std::vector<uint8_t>(chunk.begin(), chunk.begin() + 731));
  }
  for (StreamQueue* q : {&vi, &ai, &vd, &ad}) q->Finish();
  mux.join();
  EXPECT_FALSE(report.ok);
  EXPECT_NE(report.error.find("/dev/full"), std::string::npos) << report.error;
  EXPECT_LT(stored, 400u * 4000);
}

TEST(Multiplexer, OutputThatCannotBeCreatedIsReported) {
  StreamQueue vi, ai, vd, ad;
  for (StreamQueue* q : {&vi, &ai, &vd, &ad}) ASSERT_TRUE(q->Create("q", 64));
  test::TempDir dir;
  MultiplexReport r = Multiplex(dir / "missing/sub/out.mpg", MultiplexQueues{&vi, &ai, &vd, &ad});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("cannot create"), std::string::npos) << r.error;
  EXPECT_TRUE(vd.ended());
}

}  // namespace
}  // namespace vigilorix::recording
