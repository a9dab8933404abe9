// The record layouts the encoders and the multiplexer share: every field at
// its byte offset, 33-bit time stamps split into bit 32 and the low word, and
// decoding giving back what was encoded.
#include "codec/stream_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace vigilorix::codec {
namespace {

// Reads a little-endian 32-bit word. The top byte is cast before the shift so that its bit 7 is
// not shifted into the sign bit of an int.
uint32_t WordAt(const uint8_t* p, size_t byte) {
  return p[byte] | p[byte + 1] << 8 | p[byte + 2] << 16 | static_cast<uint32_t>(p[byte + 3]) << 24;
}

// Every word of a record: the expected value at each listed offset, 0 elsewhere.
void ExpectWords(const uint8_t* record, size_t bytes, const std::vector<std::pair<size_t, uint32_t>>& expected) {
  // Walks the record in 4-byte steps, so bytes must be a multiple of 4. An offset that is not
  // word-aligned never matches, and that word is then expected to be 0.
  for (size_t at = 0; at < bytes; at += 4) {
    uint32_t want = 0;
    // If an offset is listed twice, the last value wins.
    for (const auto& [offset, value] : expected)
      if (offset == at) want = value;
    EXPECT_EQ(WordAt(record, at), want) << "byte offset " << at;
  }
}

TEST(StreamRecords, VideoStreamRecordLayoutAndRoundTrip) {
  // The eight fields in declaration order. Below they must appear at offsets 52 through 80, with
  // the first 52 bytes zero.
  const VideoStreamRecord r{320, 240, 12, 2, 2875, 3000, 20, 1};
  uint8_t bytes[kVideoStreamRecordBytes];
  std::fill(std::begin(bytes), std::end(bytes), 0xAA);  // encoding clears what it does not set
  EncodeVideoStreamRecord(r, bytes);
  ExpectWords(bytes, sizeof bytes,
              {{52, 320}, {56, 240}, {60, 12}, {64, 2}, {68, 2875}, {72, 3000}, {76, 20}, {80, 1}});
  const VideoStreamRecord back = DecodeVideoStreamRecord(bytes);
  EXPECT_EQ(back.codedWidth, 320u);
  EXPECT_EQ(back.codedHeight, 240u);
  EXPECT_EQ(back.pelAspectRatio, 12u);
  EXPECT_EQ(back.frameRateCode, 2u);
  EXPECT_EQ(back.bitRate, 2875u);
  EXPECT_EQ(back.secondBitRate, 3000u);
  EXPECT_EQ(back.vbvBufferSize, 20u);
  EXPECT_EQ(back.constrainedParameters, 1u);
}

TEST(StreamRecords, AudioStreamRecordLayoutAndRoundTrip) {
  AudioStreamRecord r;
  r.frameBytes = 731;
  r.paddedFrameBytes = 732;
  r.layerCode = 2;
  r.bitRateIndex = 11;
  r.mode = 3;
  r.emphasis = 1;
  uint8_t bytes[kAudioStreamRecordBytes];
  std::fill(std::begin(bytes), std::end(bytes), 0xAA);
  EncodeAudioStreamRecord(r, bytes);
  // Every unlisted word, among them 28, 36, 44 and 48, must be written as zero over the 0xAA fill.
  ExpectWords(bytes, sizeof bytes, {{16, 731}, {20, 732}, {24, 2}, {32, 11}, {40, 3}, {56, 1}});
  const AudioStreamRecord back = DecodeAudioStreamRecord(bytes);
  EXPECT_EQ(back.frameBytes, 731u);
  EXPECT_EQ(back.paddedFrameBytes, 732u);
  EXPECT_EQ(back.layerCode, 2u);
  EXPECT_EQ(back.bitRateIndex, 11u);
  EXPECT_EQ(back.mode, 3u);
  EXPECT_EQ(back.emphasis, 1u);
}

TEST(StreamRecords, TimeStampsKeepThirtyThreeBits) {
  struct Case {
    uint64_t ts;
    uint32_t high, low;
  };
  // Cases straddle the 32-bit boundary. 0xFFFFFFFF stays entirely in the low word, 0x100000005
  // sets bit 32 and leaves 5 in the low word, and kTimeStampMask sets both parts to all ones.
  const Case cases[] = {{0, 0, 0},
                        {3750, 0, 3750},
                        {0xFFFFFFFFull, 0, 0xFFFFFFFFu},
                        {0x100000005ull, 1, 5},
                        {kTimeStampMask, 1, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ts);
    uint8_t picture[kPictureRecordBytes];
    // pts is dts + 1, except at kTimeStampMask, where 0 is used so that the stamp stays within 33
    // bits.
    EncodePictureRecord({1997, kPictureB, c.ts, c.ts + 1 > kTimeStampMask ? 0 : c.ts + 1}, picture);
    // Only the first 16 bytes are checked: size, the coding type (3 for kPictureB), then the dts
    // as high and low words.
    ExpectWords(picture, 16, {{0, 1997}, {4, 3}, {8, c.high}, {12, c.low}});
    const PictureRecord p = DecodePictureRecord(picture);
    EXPECT_EQ(p.size, 1997u);
    EXPECT_EQ(p.codingType, kPictureB);
    EXPECT_EQ(p.dts, c.ts);
    EXPECT_EQ(p.pts, c.ts + 1 > kTimeStampMask ? 0 : c.ts + 1);

    uint8_t frame[kAudioFrameRecordBytes];
    EncodeAudioFrameRecord({732, c.ts}, frame);
    ExpectWords(frame, sizeof frame, {{0, 732}, {4, c.high}, {8, c.low}});
    EXPECT_EQ(DecodeAudioFrameRecord(frame).pts, c.ts);
    EXPECT_EQ(DecodeAudioFrameRecord(frame).length, 732u);
  }
  // Only bit 0 of the high word belongs to the time stamp.
  uint8_t frame[kAudioFrameRecordBytes] = {0, 0, 0, 0, 3, 0, 0, 0, 7, 0, 0, 0};
  // The high word is 3 and the low word 7. Keeping only bit 0 of the high word gives 2^32 + 7.
  EXPECT_EQ(DecodeAudioFrameRecord(frame).pts, 0x100000007ull);
}

}  // namespace
}  // namespace vigilorix::codec
