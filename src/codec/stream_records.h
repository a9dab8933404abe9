// The information records the encoders hand the multiplexer next to their
// coded bytes: one stream record per elementary stream, then one record per
// coded picture or audio frame. Both ends use these structs and the
// Encode/Decode pairs below, so the byte layout lives here and nowhere else.
//
// Every record is a row of little-endian unsigned 32-bit words. Time stamps
// are 33-bit counts of the 90 kHz clock stored as two words: bit 32, then the
// low 32 bits.
//
//   video stream record  84 bytes  once, first in the video record queue
//   picture record       24 bytes  one per coded picture, in coding order
//   audio stream record  60 bytes  once, first in the audio record queue
//   audio frame record   12 bytes  one per coded audio frame
#pragma once

#include <cstddef>
#include <cstdint>

namespace vigilorix::codec {

// picture_coding_type (ISO/IEC 11172-2, 2.4.3.4).
enum PictureCodingType : int { kPictureI = 1, kPictureP = 2, kPictureB = 3, kPictureD = 4 };

inline constexpr size_t kVideoStreamRecordBytes = 84;
inline constexpr size_t kPictureRecordBytes = 24;
inline constexpr size_t kAudioStreamRecordBytes = 60;
inline constexpr size_t kAudioFrameRecordBytes = 12;

inline constexpr uint64_t kTimeStampMask = (uint64_t{1} << 33) - 1;

// Words 13..20; the other words are zero.
struct VideoStreamRecord {
  uint32_t codedWidth = 0;             // word 13
  uint32_t codedHeight = 0;            // word 14
  uint32_t pelAspectRatio = 0;         // word 15, the sequence header's code
  uint32_t frameRateCode = 0;          // word 16
  uint32_t bitRate = 0;                // word 17, units of 400 bit/s
  uint32_t secondBitRate = 0;          // word 18, units of 400 bit/s; the larger of the two rules
  uint32_t vbvBufferSize = 0;          // word 19, units of 16384 bits
  uint32_t constrainedParameters = 0;  // word 20
};

struct PictureRecord {
  uint32_t size = 0;  // bytes from this picture's header to the next one's; 0 in the closing record
  int codingType = kPictureI;
  uint64_t dts = 0;  // 33-bit
  uint64_t pts = 0;  // 33-bit
};

// Words 4..14; words 0..3 are zero.
struct AudioStreamRecord {
  uint32_t frameBytes = 0;        // word 4, an unpadded frame
  uint32_t paddedFrameBytes = 0;  // word 5
  uint32_t layerCode = 0;         // word 6, header code: 3 Layer I, 2 Layer II, 1 Layer III
  uint32_t errorProtection = 0;   // word 7
  uint32_t bitRateIndex = 0;      // word 8
  uint32_t samplingIndex = 0;     // word 9
  uint32_t mode = 0;              // word 10: 0 stereo, 3 single channel
  uint32_t modeExtension = 0;     // word 11
  uint32_t copyright = 0;         // word 12
  uint32_t original = 0;          // word 13
  uint32_t emphasis = 0;          // word 14
};

struct AudioFrameRecord {
  uint32_t length = 0;  // bytes of the most recently coded frame
  uint64_t pts = 0;     // 33-bit
};

namespace record_detail {
inline void PutWord(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
  out[3] = static_cast<uint8_t>(v >> 24);
}
inline uint32_t GetWord(const uint8_t* in) {
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}
inline void PutTimeStamp(uint8_t* out, uint64_t ts) {
  PutWord(out, static_cast<uint32_t>((ts >> 32) & 1));
  PutWord(out + 4, static_cast<uint32_t>(ts));
}
inline uint64_t GetTimeStamp(const uint8_t* in) {
  return ((uint64_t{GetWord(in) & 1} << 32) | GetWord(in + 4)) & kTimeStampMask;
}
inline void Clear(uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = 0;
}
}  // namespace record_detail

inline void EncodeVideoStreamRecord(const VideoStreamRecord& r, uint8_t out[kVideoStreamRecordBytes]) {
  using namespace record_detail;
  Clear(out, kVideoStreamRecordBytes);
  PutWord(out + 4 * 13, r.codedWidth);
  PutWord(out + 4 * 14, r.codedHeight);
  PutWord(out + 4 * 15, r.pelAspectRatio);
  PutWord(out + 4 * 16, r.frameRateCode);
  PutWord(out + 4 * 17, r.bitRate);
  PutWord(out + 4 * 18, r.secondBitRate);
  PutWord(out + 4 * 19, r.vbvBufferSize);
  PutWord(out + 4 * 20, r.constrainedParameters);
}

inline VideoStreamRecord DecodeVideoStreamRecord(const uint8_t in[kVideoStreamRecordBytes]) {
  using namespace record_detail;
  VideoStreamRecord r;
  r.codedWidth = GetWord(in + 4 * 13);
  r.codedHeight = GetWord(in + 4 * 14);
  r.pelAspectRatio = GetWord(in + 4 * 15);
  r.frameRateCode = GetWord(in + 4 * 16);
  r.bitRate = GetWord(in + 4 * 17);
  r.secondBitRate = GetWord(in + 4 * 18);
  r.vbvBufferSize = GetWord(in + 4 * 19);
  r.constrainedParameters = GetWord(in + 4 * 20);
  return r;
}

inline void EncodePictureRecord(const PictureRecord& r, uint8_t out[kPictureRecordBytes]) {
  using namespace record_detail;
  PutWord(out, r.size);
  PutWord(out + 4, static_cast<uint32_t>(r.codingType));
  PutTimeStamp(out + 8, r.dts);
  PutTimeStamp(out + 16, r.pts);
}

inline PictureRecord DecodePictureRecord(const uint8_t in[kPictureRecordBytes]) {
  using namespace record_detail;
  PictureRecord r;
  r.size = GetWord(in);
  r.codingType = static_cast<int>(GetWord(in + 4));
  r.dts = GetTimeStamp(in + 8);
  r.pts = GetTimeStamp(in + 16);
  return r;
}

inline void EncodeAudioStreamRecord(const AudioStreamRecord& r, uint8_t out[kAudioStreamRecordBytes]) {
  using namespace record_detail;
  Clear(out, kAudioStreamRecordBytes);
  const uint32_t words[11] = {r.frameBytes,   r.paddedFrameBytes, r.layerCode, r.errorProtection,
                              r.bitRateIndex, r.samplingIndex,    r.mode,      r.modeExtension,
                              r.copyright,    r.original,         r.emphasis};
  for (int i = 0; i < 11; ++i) PutWord(out + 4 * (4 + i), words[i]);
}

inline AudioStreamRecord DecodeAudioStreamRecord(const uint8_t in[kAudioStreamRecordBytes]) {
  using namespace record_detail;
  AudioStreamRecord r;
  uint32_t* fields[11] = {&r.frameBytes,   &r.paddedFrameBytes, &r.layerCode, &r.errorProtection,
                          &r.bitRateIndex, &r.samplingIndex,    &r.mode,      &r.modeExtension,
                          &r.copyright,    &r.original,         &r.emphasis};
  for (int i = 0; i < 11; ++i) *fields[i] = GetWord(in + 4 * (4 + i));
  return r;
}

inline void EncodeAudioFrameRecord(const AudioFrameRecord& r, uint8_t out[kAudioFrameRecordBytes]) {
  record_detail::PutWord(out, r.length);
  record_detail::PutTimeStamp(out + 4, r.pts);
}

inline AudioFrameRecord DecodeAudioFrameRecord(const uint8_t in[kAudioFrameRecordBytes]) {
  AudioFrameRecord r;
  r.length = record_detail::GetWord(in);
  r.pts = record_detail::GetTimeStamp(in + 4);
  return r;
}

}  // namespace vigilorix::codec
