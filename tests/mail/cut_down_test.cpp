#include "mail/cut_down.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace vigilorix::mail {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 12345;
  for (auto& b : bytes) {
    x = x * 1103515245 + 12345;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

TEST(CutDownTest, CutNameGoesBeforeTheExtension) {
  EXPECT_EQ(CutFileName("/cap/Jul26_140509.mpg"), "/cap/Jul26_140509_cut.mpg");
  EXPECT_EQ(CutFileName("/a.b/rec.mpg"), "/a.b/rec_cut.mpg");
  EXPECT_EQ(CutFileName("/a.b/rec"), "/a.b/rec_cut");
  EXPECT_EQ(CutFileName("/cap/.mpg"), "/cap/.mpg_cut");
}

TEST(CutDownTest, OnlyRecordingsLongerThanTheLimitAreCut) {
  struct Case {
    size_t size;
    uint32_t cutSize;
    size_t expectedCut;  // 0: not cut
  };
  const Case cases[] = {
      {1024000, 1, 0},                               // exactly the limit: mailed whole
      {1024001, 1, 1024000},                         // one byte over: cut
      {500, 1, 0},           {3072001, 3, 3072000},  // megabytes of 1 024 000 bytes, not 1 048 576
      {3145728, 3, 3072000}, {1024001, 0, 1024000},  // CutSize 0 counts as 1, never an empty attachment
      {2048000, 2, 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir / "Jul26_140509.mpg";
    const std::vector<uint8_t> bytes = Pattern(c.size);
    ASSERT_TRUE(WriteBytes(path, bytes));
    const std::string mailed = CutDownRecording(path, c.cutSize);
    SCOPED_TRACE(std::to_string(c.size) + " bytes, CutSize " + std::to_string(c.cutSize));
    EXPECT_EQ(ReadBytes(path), bytes) << "the recording itself stays as it is";
    if (c.expectedCut == 0) {
      EXPECT_EQ(mailed, path);
      EXPECT_FALSE(std::filesystem::exists(dir / "Jul26_140509_cut.mpg"));
    } else {
      EXPECT_EQ(mailed, dir / "Jul26_140509_cut.mpg");
      const std::vector<uint8_t> cut = ReadBytes(mailed);
      ASSERT_EQ(cut.size(), c.expectedCut);
      EXPECT_TRUE(std::equal(cut.begin(), cut.end(), bytes.begin()));
    }
  }
}

TEST(CutDownTest, FailuresLeaveTheWholeRecordingToBeMailed) {
  TempDir dir;
  // Missing recording.
  EXPECT_EQ(CutDownRecording(dir / "missing.mpg", 1), dir / "missing.mpg");
  // A stale, longer cut copy is replaced, not appended to.
  const std::string path = dir / "rec.mpg";
  ASSERT_TRUE(WriteBytes(path, Pattern(1500000)));
  ASSERT_TRUE(WriteBytes(dir / "rec_cut.mpg", Pattern(1400000)));
  EXPECT_EQ(CutDownRecording(path, 1), dir / "rec_cut.mpg");
  EXPECT_EQ(std::filesystem::file_size(dir / "rec_cut.mpg"), 1024000u);
  // The copy cannot be created: the directory is not writable (a directory in
  // the cut copy's place stands in for that, also for root).
  const std::string other = dir / "other.mpg";
  ASSERT_TRUE(WriteBytes(other, Pattern(1500000)));
  std::filesystem::create_directory(dir / "other_cut.mpg");
  EXPECT_EQ(CutDownRecording(other, 1), other);
}

}  // namespace
}  // namespace vigilorix::mail
