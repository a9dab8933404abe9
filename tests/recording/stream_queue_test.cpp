#include "recording/stream_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

namespace vigilorix::recording {
namespace {

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

TEST(StreamQueue, EndedQueueGivesWhatItHoldsAndFlagsShortRead) {
  StreamQueue q;
  ASSERT_TRUE(q.Create("videoinfoin", 64));
  std::vector<uint8_t> in = Pattern(10, 1);
  ASSERT_EQ(q.Put(in.data(), in.size()), 10u);
  q.Finish();
  uint8_t out[24] = {};
  EXPECT_EQ(q.Get(out, 24), 10u);
  EXPECT_TRUE(q.shortRead());
  EXPECT_TRUE(std::equal(in.begin(), in.end(), out));
  EXPECT_EQ(q.Get(out, 24), 0u);
}

TEST(StreamQueue, ReadOfWhatIsHeldIsNotShortEvenAfterFinish) {
  StreamQueue q;
  ASSERT_TRUE(q.Create("audioinfoin", 64));
  std::vector<uint8_t> in = Pattern(24, 2);
  q.Put(in.data(), in.size());
  q.Finish();
  uint8_t out[24];
  EXPECT_EQ(q.Get(out, 24), 24u);
  EXPECT_FALSE(q.shortRead());
}

TEST(StreamQueue, PutAfterFinishStoresOnlyWhatFitsAndNeverWaits) {
  StreamQueue q;
  ASSERT_TRUE(q.Create("audiodatain", 16));
  std::vector<uint8_t> in = Pattern(30, 3);
  ASSERT_EQ(q.Put(in.data(), 10), 10u);
  q.Finish();
  EXPECT_EQ(q.Put(in.data() + 10, 20), 6u);
  EXPECT_EQ(q.Put(in.data(), 5), 0u);
  std::vector<uint8_t> out(16);
  ASSERT_EQ(q.Get(out.data(), 16), 16u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin()));
}

TEST(StreamQueue, FinishWakesAWaitingReaderAndAWaitingWriter) {
  StreamQueue reads, writes;
  ASSERT_TRUE(reads.Create("r", 32));
  ASSERT_TRUE(writes.Create("w", 8));
  uint8_t fill[8] = {};
  writes.Put(fill, 8);  // full: the next put waits
  size_t got = 99, put = 99;
  std::thread reader([&] {
    uint8_t out[20];
    got = reads.Get(out, 20);
  });
  std::thread writer([&] {
    uint8_t more[4] = {1, 2, 3, 4};
    put = writes.Put(more, 4);
  });
  uint8_t some[5] = {};
  reads.Put(some, 5);
  reads.Finish();
  writes.Finish();
  reader.join();
  writer.join();
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(put, 0u);
}

// A writer much faster than the reader, through a ring far smaller than the
// data, in piece sizes that do not divide the capacity: every byte arrives,
// in order, and the ring never overflows.
TEST(StreamQueue, FastWriterWaitsAndLosesNothing) {
  const std::vector<uint8_t> in = Pattern(600000, 4);
  StreamQueue q;
  ASSERT_TRUE(q.Create("videodatain", 1000));
  size_t maxHeld = 0;
  std::thread writer([&] {
    size_t pieces[] = {1, 24, 700, 1000, 13, 1997, 84};  // 1997 > capacity: goes in pieces
    size_t at = 0, i = 0;
    while (at < in.size()) {
      size_t n = std::min(pieces[i++ % 7], in.size() - at);
      ASSERT_EQ(q.Put(in.data() + at, n), n);
      at += n;
    }
    q.Finish();
  });
  std::vector<uint8_t> out;
  std::vector<uint8_t> chunk(1997);
  size_t reads[] = {3, 1997, 12, 999, 24};
  for (size_t i = 0;; ++i) {
    maxHeld = std::max(maxHeld, q.held());
    size_t want = reads[i % 5];
    size_t n = q.Get(chunk.data(), want);
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
    if (n < want) break;
    if (i % 64 == 0) std::this_thread::yield();
  }
  writer.join();
  EXPECT_LE(maxHeld, 1000u);
  ASSERT_EQ(out.size(), in.size());
  EXPECT_TRUE(out == in);
  EXPECT_TRUE(q.shortRead());
}

// A reader that takes nothing: the bounded put stores what fits, gives up,
// and leaves the queue as it was for the reader.
TEST(StreamQueue, BoundedPutGivesUpOnAReaderThatTakesNothing) {
  StreamQueue q;
  ASSERT_TRUE(q.Create("q", 8));
  const uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(q.PutWithin(bytes, 12, std::chrono::milliseconds(20)), 8u);
  EXPECT_FALSE(q.ended());
  uint8_t out[8] = {};
  EXPECT_EQ(q.Get(out, 8), 8u);
  EXPECT_EQ(std::memcmp(out, bytes, 8), 0);
  EXPECT_EQ(q.PutWithin(bytes + 8, 4, std::chrono::milliseconds(20)), 4u);
  EXPECT_EQ(q.held(), 4u);
}

TEST(StreamQueue, UnusableWithoutStorage) {
  StreamQueue q;
  uint8_t b[4] = {};
  EXPECT_EQ(q.Put(b, 4), 0u);
  EXPECT_EQ(q.Get(b, 4), 0u);
  EXPECT_FALSE(q.Create("zero", 0));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Far more than any machine here can give: refused, not thrown.
  EXPECT_FALSE(q.Create("huge", SIZE_MAX / 2));
#endif
  EXPECT_EQ(q.Put(b, 4), 0u);
}

}  // namespace
}  // namespace vigilorix::recording
