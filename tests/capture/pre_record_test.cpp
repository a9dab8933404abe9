#include "capture/pre_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "capture/frame_pipeline.h"
#include "imaging/yuv420_jpeg.h"

namespace vigilorix::capture {
namespace {

constexpr int kW = 32, kH = 16;  // small enough to be kept as it is
constexpr size_t kBytes = kW * kH * 3 / 2;

// A picture that carries its number in its first four bytes.
std::vector<uint8_t> Tagged(uint32_t tag) {
  std::vector<uint8_t> p(kBytes, 128);
  std::memcpy(p.data(), &tag, sizeof tag);
  return p;
}

uint32_t TagOf(const uint8_t* picture) {
  uint32_t tag;
  std::memcpy(&tag, picture, sizeof tag);
  return tag;
}

// Every picture the ring holds, oldest first, taken out as the hand-over takes them.
std::vector<std::vector<uint8_t>> TakeAll(PictureRing& ring) {
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<uint8_t> stored, picture;
  int copies = 0;
  while (ring.PopEntry(stored, &copies)) {
    ring.Unpack(stored, picture);
    pictures.insert(pictures.end(), static_cast<size_t>(copies), picture);
  }
  return pictures;
}

std::vector<uint32_t> Drain(PictureRing& ring) {
  std::vector<uint32_t> tags;
  for (const std::vector<uint8_t>& p : TakeAll(ring)) tags.push_back(TagOf(p.data()));
  return tags;
}

TEST(PictureRingTest, KeepsTheNewestPicturesInOrderAcrossWrapAroundAndRepeats) {
  struct Case {
    const char* what;
    std::vector<int> copies;  // picture i is pushed with copies[i]
    std::vector<uint32_t> expected;
  } cases[] = {
      {"fewer than fit", {1, 1, 1}, {0, 1, 2}},
      {"wraps around twice", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {7, 8, 9, 10, 11}},
      // The oldest repeated picture loses only the copies that do not fit.
      {"repeats trimmed at the front", {3, 4}, {0, 1, 1, 1, 1}},
      {"a repeat longer than the ring", {1, 7}, {1, 1, 1, 1, 1}},
      {"a frame that is due no picture", {1, 0, 2}, {0, 2, 2}},
  };
  for (const Case& c : cases) {
    PictureRing ring;
    ring.Configure(kW, kH, 5);
    ASSERT_FALSE(ring.compressed());
    for (size_t i = 0; i < c.copies.size(); ++i) ASSERT_TRUE(ring.Push(Tagged(i).data(), c.copies[i], true));
    EXPECT_EQ(ring.pictures(), c.expected.size()) << c.what;
    EXPECT_EQ(Drain(ring), c.expected) << c.what;
    EXPECT_EQ(ring.bytesHeld(), 0u) << c.what;
  }
}

// During a hand-over every picture belongs to the recording: neither the
// capacity nor the JPEG budget drops any.
TEST(PictureRingTest, UnboundedPushesKeepEveryPictureForTheHandOver) {
  for (bool compressed : {false, true}) {
    PictureRing ring;
    ring.Configure(kW, kH, 2, /*rawBudget=*/compressed ? 0 : kPreRecordRawBudget, /*jpegBudget=*/1);
    ASSERT_EQ(ring.compressed(), compressed);
    for (uint32_t i = 0; i < 6; ++i) ring.Push(Tagged(i).data(), 1, false);
    EXPECT_EQ(ring.pictures(), 6u) << compressed;
    if (!compressed) {
      EXPECT_EQ(Drain(ring), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    }
  }
}

// A textured picture, as a camera gives (JPEG of a flat one proves little).
std::vector<uint8_t> Scene(int w, int h, uint32_t seed) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3 / 2);
  std::mt19937 noise(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x * 3 + y * 2 + seed * 37) % 200 + noise() % 8);
  for (size_t i = static_cast<size_t>(w) * h; i < p.size(); ++i) p[i] = static_cast<uint8_t>(100 + i % 50);
  return p;
}

double MeanAbsoluteDifference(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / static_cast<double>(n);
}

TEST(PictureRingTest, KeepsPicturesAsJpegWhenTheSecondsDoNotFitTheRawBudget) {
  struct Case {
    int width, height;
    size_t capacity;
    size_t rawBudget;
    bool compressed;
  } cases[] = {
      {320, 240, 240, kPreRecordRawBudget, false},                                             // 10 s at 24/s: 27.6 MB
      {352, 288, 240, kPreRecordRawBudget, true},                                              // 36.5 MB
      {1280, 720, 240, kPreRecordRawBudget, true}, {64, 32, 10, 64 * 32 * 3 / 2 * 10, false},  // exactly at the budget
      {64, 32, 11, 64 * 32 * 3 / 2 * 10, true},
  };
  for (const Case& c : cases) {
    PictureRing ring;
    ring.Configure(c.width, c.height, c.capacity, c.rawBudget);
    EXPECT_EQ(ring.compressed(), c.compressed) << c.width << "x" << c.height << " " << c.capacity;
    std::vector<uint8_t> first = Scene(c.width, c.height, 1), second = Scene(c.width, c.height, 2);
    ASSERT_TRUE(ring.Push(first.data(), 1, true));
    ASSERT_TRUE(ring.Push(second.data(), 2, true));
    // (Tiny pictures are mostly JPEG tables.)
    if (c.compressed && c.width >= 320) {
      EXPECT_LT(ring.bytesHeld(), 2 * first.size() / 3) << c.width;
    }
    // The pictures come back in order, close to what went in (exact when raw).
    const std::vector<std::vector<uint8_t>> got = TakeAll(ring);
    ASSERT_EQ(got.size(), 3u);
    const double firstError = MeanAbsoluteDifference(got[0].data(), first.data(), first.size());
    EXPECT_LT(firstError, c.compressed ? 3.0 : 1e-9) << c.width;
    for (int i = 1; i < 3; ++i)
      EXPECT_LT(MeanAbsoluteDifference(got[i].data(), second.data(), second.size()), c.compressed ? 3.0 : 1e-9)
          << c.width;
  }
}

TEST(PictureRingTest, TheJpegBudgetDropsTheOldestPictures) {
  PictureRing ring;
  ring.Configure(320, 240, 100, /*rawBudget=*/0, /*jpegBudget=*/1);
  ASSERT_TRUE(ring.compressed());
  for (uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(ring.Push(Scene(320, 240, i).data(), 1, true));
  // Over budget after every push: only the newest is kept.
  EXPECT_EQ(ring.pictures(), 1u);
  std::vector<uint8_t> last = Scene(320, 240, 4);
  const std::vector<std::vector<uint8_t>> got = TakeAll(ring);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_LT(MeanAbsoluteDifference(got[0].data(), last.data(), last.size()), 3.0);
}

TEST(Yuv420JpegTest, RefusesOtherSizesAndDamagedData) {
  std::vector<uint8_t> picture = Scene(64, 32, 3), jpeg;
  EXPECT_FALSE(imaging::CompressYuv420Jpeg(picture.data(), 60, 32, 90, jpeg));
  ASSERT_TRUE(imaging::CompressYuv420Jpeg(picture.data(), 64, 32, 90, jpeg));
  std::vector<uint8_t> out(picture.size());
  EXPECT_TRUE(imaging::DecompressYuv420Jpeg(jpeg, 64, 32, out.data()));
  EXPECT_FALSE(imaging::DecompressYuv420Jpeg(jpeg, 32, 64, out.data()));
  EXPECT_FALSE(imaging::DecompressYuv420Jpeg(std::span(jpeg).first(jpeg.size() / 2), 64, 32, out.data()));
  std::vector<uint8_t> junk(200, 0x5A);
  EXPECT_FALSE(imaging::DecompressYuv420Jpeg(junk, 64, 32, out.data()));
}

// What the recording session is handed, in order: picture tags, and the
// sound sample frames handed before each picture.
class KeptSink final : public RecordingSink {
 public:
  int PutPicture(const uint8_t* picture) override {
    tags.push_back(TagOf(picture));
    soundAtPicture.push_back(soundFrames);
    return 1;
  }
  int PutSound(const uint8_t* data, uint32_t bytes) override {
    const size_t frames = bytes / 4;
    for (size_t i = 0; i < frames; ++i) {
      int16_t left;
      std::memcpy(&left, data + i * 4, sizeof left);
      soundTags.push_back(left);
    }
    soundFrames += frames;
    return 1;
  }
  std::vector<uint32_t> tags;
  std::vector<size_t> soundAtPicture;
  std::vector<int16_t> soundTags;  // the left sample of every frame
  size_t soundFrames = 0;
};

// Sound of one 40-ms frame period: 1764 sample frames whose left samples count
// on from `first` (mod 30000), so any frame lost or doubled shows.
std::vector<int16_t> Sound(uint64_t first) {
  std::vector<int16_t> s(1764 * 2);
  for (size_t i = 0; i < 1764; ++i) s[2 * i] = s[2 * i + 1] = static_cast<int16_t>((first + i) % 30000);
  return s;
}

TEST(PreRecorderTest, KeptPicturesAndSoundJoinTheLiveOnesWithoutGapOrDouble) {
  // 25 frames/s, 2 s kept at 24 pictures/s; the frame number is the tag.
  struct Case {
    int motionFrame;        // frames kept before the motion
    int stopAfter;          // live frames before the recording stops (Finish)
    size_t expectedBefore;  // pictures from before the motion
  } cases[] = {
      {150, 200, 48},  // the ring is full: the last 2 s
      {20, 200, 19},   // armed only 0.8 s before: what there is (the first frame gives none)
      {150, 10, 48},   // stopped before the backlog was handed on: Finish hands on the rest
  };
  for (const Case& c : cases) {
    PreRecorder pre;
    KeptSink sink;
    pre.Configure(2, kW, kH, kDefaultFrameRateCode, true);
    uint64_t soundSent = 0;
    bool recording = false;
    // As the pipeline does: sound that is not kept goes on only while recording.
    auto sendSound = [&] {
      std::vector<int16_t> s = Sound(soundSent);
      bool taken = pre.TakeSound(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size() * 2), [&] {
        if (recording) sink.PutSound(reinterpret_cast<const uint8_t*>(s.data()), s.size() * 2);
      });
      EXPECT_TRUE(taken);
      soundSent += 1764;
    };
    const uint32_t start = 1000;
    for (int n = 0; n <= c.motionFrame; ++n) {
      sendSound();
      pre.KeepPicture(Tagged(n).data(), start + n * 40);
    }
    EXPECT_EQ(pre.ring().pictures(), c.expectedBefore);
    recording = true;
    pre.BeginRecording(&sink);
    ASSERT_TRUE(pre.draining());
    const uint32_t recordStart = start + c.motionFrame * 40;
    int emitted = 0;
    std::vector<uint32_t> expectedLive;
    for (int n = c.motionFrame + 1; n <= c.motionFrame + c.stopAfter; ++n) {
      sendSound();
      const uint32_t t = start + n * 40;
      const int due = PicturesDue(recordStart, t, kDefaultFrameRateCode, emitted);
      for (int i = 0; i < due; ++i) expectedLive.push_back(n);
      if (pre.draining())
        pre.PassPictures(Tagged(n).data(), due, &sink);
      else
        for (int i = 0; i < due; ++i) sink.PutPicture(Tagged(n).data());
      emitted += due;
    }
    pre.Finish();
    EXPECT_FALSE(pre.draining());
    // Every picture exactly once, in order: the kept ones end with the motion's frame.
    ASSERT_GE(sink.tags.size(), c.expectedBefore);
    std::vector<uint32_t> before(sink.tags.begin(), sink.tags.begin() + c.expectedBefore);
    std::vector<uint32_t> live(sink.tags.begin() + c.expectedBefore, sink.tags.end());
    EXPECT_EQ(before.back(), static_cast<uint32_t>(c.motionFrame)) << c.motionFrame;
    for (size_t i = 1; i < before.size(); ++i) EXPECT_LE(before[i] - before[i - 1], 2u) << i;
    EXPECT_EQ(live, expectedLive) << c.motionFrame << " " << c.stopAfter;
    // Sound: never ahead of the pictures while the backlog goes out, and the
    // kept sound spans exactly the kept pictures (1837.5 frames each).
    const double perPicture = 44100.0 / 24;
    for (size_t i = 0; i < sink.tags.size() && i < c.expectedBefore; ++i)
      EXPECT_LE(sink.soundAtPicture[i], static_cast<size_t>(i * perPicture) + 1) << i;
    // Continuous: each left sample one more than the last (the silence filling a
    // short ring's start aside), and it ends with the last buffer sent.
    size_t firstSound = 0;
    while (firstSound < sink.soundTags.size() && sink.soundTags[firstSound] == 0) ++firstSound;
    for (size_t i = firstSound + 1; i < sink.soundTags.size(); ++i)
      ASSERT_EQ((sink.soundTags[i - 1] + 1) % 30000, sink.soundTags[i]) << i;
    ASSERT_FALSE(sink.soundTags.empty());
    EXPECT_EQ(static_cast<uint64_t>(sink.soundTags.back()), (soundSent - 1) % 30000);
    // The sound that came with the motion's frame ends the kept span.
    const uint64_t keptSpan = static_cast<uint64_t>(std::llround(c.expectedBefore * perPicture));
    const uint64_t soundAtMotion = static_cast<uint64_t>(c.motionFrame + 1) * 1764;
    if (soundAtMotion >= keptSpan) {
      EXPECT_EQ(static_cast<uint64_t>(sink.soundTags[0]), (soundAtMotion - keptSpan) % 30000);
    }
    // After the hand-over sound passes straight on.
    const size_t handed = sink.soundFrames;
    sendSound();
    EXPECT_EQ(sink.soundFrames, handed + 1764);
  }
}

// A hand-over is never left running: keeping again, a new start or the
// recorder's end first hand on everything that waits.
TEST(PreRecorderTest, AHandOverIsFinishedBeforeAnythingElseUsesTheRing) {
  enum class Then { kKeep, kBeginAgain, kDestroy };
  for (Then then : {Then::kKeep, Then::kBeginAgain, Then::kDestroy}) {
    KeptSink sink;
    {
      PreRecorder pre;
      pre.Configure(1, kW, kH, kDefaultFrameRateCode, false);
      for (int n = 0; n <= 30; ++n) pre.KeepPicture(Tagged(n).data(), n * 40);
      const size_t kept = pre.ring().pictures();
      pre.BeginRecording(&sink);
      pre.PassPictures(Tagged(31).data(), 1, &sink);
      if (then == Then::kKeep) pre.KeepPicture(Tagged(40).data(), 2000);
      if (then == Then::kBeginAgain) pre.BeginRecording(&sink);
      if (then != Then::kDestroy) {
        EXPECT_FALSE(pre.draining());
        EXPECT_EQ(sink.tags.size(), kept + 1);
      }
    }
    ASSERT_FALSE(sink.tags.empty());
    EXPECT_EQ(sink.tags.back(), 31u);
  }
}

TEST(PreRecorderTest, OffKeepsNothingAndTakesNoSound) {
  PreRecorder pre;
  pre.Configure(0, kW, kH, kDefaultFrameRateCode, true);
  pre.KeepPicture(Tagged(1).data(), 0);
  pre.KeepPicture(Tagged(2).data(), 1000);
  EXPECT_EQ(pre.ring().pictures(), 0u);
  std::vector<int16_t> s = Sound(0);
  bool passed = false;
  EXPECT_FALSE(pre.TakeSound(reinterpret_cast<const uint8_t*>(s.data()), 100, [&] { passed = true; }));
  EXPECT_FALSE(passed);
  // Without sound in the recording, pictures are kept and sound is left alone.
  pre.Configure(1, kW, kH, kDefaultFrameRateCode, false);
  for (int n = 0; n <= 12; ++n) pre.KeepPicture(Tagged(n).data(), n * 40);
  EXPECT_EQ(pre.ring().pictures(), 11u);
  EXPECT_FALSE(pre.TakeSound(reinterpret_cast<const uint8_t*>(s.data()), 100, [&] { passed = true; }));
  // Disarming lets go of everything.
  pre.Reset();
  EXPECT_EQ(pre.ring().pictures(), 0u);
  EXPECT_FALSE(pre.draining());
}

}  // namespace
}  // namespace vigilorix::capture
