// MPEG-1 picture decoder: renders the thumbnails of the recorded files.
//
// Reads an ISO/IEC 11172-2 video elementary stream, or the chosen video
// stream of an ISO/IEC 11172-1 system stream, and decodes its pictures in
// decoding order (I, P, B and D pictures).
//
// Usage:
//   MpegPictureDecoder decoder;
//   if (decoder.Open(path, nullptr, 0, 0, 2048, 2048) != 1) ...;   // kind probed here
//   if (decoder.DecodeNextPicture() != 1) ...;                      // the first (I) picture
//   std::vector<uint8_t> bmp(decoder.PictureSize(kFormatBitmap));
//   int width, height;
//   decoder.GetPicture(bmp, &width, &height, kFormatBitmap);        // 54-byte header + BGR rows
//   decoder.Close();
//
// GetPicture copies out the picture DecodeNextPicture decoded last, so B
// pictures come after the reference that follows them in display order;
// pictureInfo().displayIndex says where each belongs.
//
// Every operation reports failure by its result; nothing throws. Damaged
// input gives an error code or a damaged picture (missing macroblocks copied
// from the last reference, or grey), never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vigilorix::codec {

// Result codes (negative) of Open, CountPictures, DecodeNextPicture, GetPicture.
constexpr int kDecoderHeaderError = -2;      // sequence header or what follows it unreadable
constexpr int kDecoderStateError = -3;       // already open, not open, unknown output format
constexpr int kDecoderOpenError = -4;        // the file cannot be opened
constexpr int kDecoderNoMemory = -5;         // out of memory
constexpr int kDecoderNotMpeg = -6;          // no sequence header/pack/video packet; bad count
constexpr int kDecoderReadError = -8;        // the reader failed while a picture was decoded
constexpr int kDecoderUnsupported = -9;      // transport stream (0x47); unsupported chroma format
constexpr int kDecoderStreamMismatch = -22;  // the two inputs differ in structure or chroma

constexpr int kDecoderClosed = -127;  // state() of a decoder with no file open
constexpr int kDecoderOpen = 1;

// GetPicture formats.
constexpr int kFormatLuma = 0;
constexpr int kFormatCb = 1;
constexpr int kFormatCr = 2;
constexpr int kFormatBitmap = 5;  // 54-byte BMP headers, then bottom-up BGR rows, no padding

// Taken from the sequence header and the first GOP header.
struct MpegStreamInfo {
  uint16_t width = 0;
  uint16_t height = 0;
  int chromaFormat = 1;  // 1 = 4:2:0 (MPEG-1)
  bool progressive = true;
  int matrixCoefficients = 5;      // ISO/IEC 13818-2 Table 6-9 code; 5 for MPEG-1
  int frameRateCode = 0;           // picture_rate of the sequence header
  double frameRate = 0;            // pictures per second, 0 when the code is reserved
  int64_t firstPictureNumber = 0;  // from the first GOP time code
  bool systemStream = false;
};

// What DecodeNextPicture last decoded.
struct MpegPictureInfo {
  int codingType = 0;  // 1 I, 2 P, 3 B, 4 D
  int temporalReference = 0;
  int64_t displayIndex = 0;  // position in display order from the start of the stream
  bool damaged = false;      // some macroblocks were missing or undecodable
};

class MpegPictureDecoder {
 public:
  MpegPictureDecoder();
  ~MpegPictureDecoder();
  MpegPictureDecoder(const MpegPictureDecoder&) = delete;
  MpegPictureDecoder& operator=(const MpegPictureDecoder&) = delete;

  // Opens path (and, if secondPath is given, a second input that must match
  // it in picture size and chroma format; only the first is decoded).
  // videoIndex 0..15 picks system-stream video stream 0xE0 + index. Buffer
  // sizes are the reader's read sizes in bytes (0 = 2048). 1 or an error code;
  // an ISO/IEC 13818-2 stream (sequence extension) is refused with -9.
  int Open(const char* path, const char* secondPath, int videoIndex, int secondVideoIndex, size_t bufferSize,
           size_t secondBufferSize);

  // Counts the pictures from the last GOP time code and temporal references
  // near the file's end (a stream without GOP headers: its picture start
  // codes). The count, or -6 when the last number is below the first or no
  // GOP header lies in the last 64 MB, -8 on a read error.
  int64_t CountPictures();
  int64_t pictureCount() const { return pictureCount_; }
  int64_t bytesPerPicture() const { return bytesPerPicture_; }

  // Decodes the next picture in decoding order. 1 when a picture was decoded
  // (possibly damaged), 0 at the end of the stream or when not open, -8 when
  // reading the file failed. error() holds the code.
  int DecodeNextPicture();

  // Bytes GetPicture writes for a format (0 for an unknown format or before a picture).
  size_t PictureSize(int format) const;

  // Copies the last decoded picture out: format 0/1/2 the Y/Cb/Cr plane at
  // its displayed size (chroma halved both ways), format 5 the bitmap. Returns
  // the bytes written, or 0 with error() set (-3 unknown format, not open, no
  // picture or buffer too small; -9 unsupported chroma format; -5 no memory).
  size_t GetPicture(std::span<uint8_t> out, int* width, int* height, int format);

  void Close();

  int state() const { return state_; }
  int error() const { return error_; }
  const MpegStreamInfo& streamInfo() const { return info_; }
  const MpegPictureInfo& pictureInfo() const { return pictureInfo_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int state_ = kDecoderClosed;
  int error_ = 0;
  int64_t pictureCount_ = 0;
  int64_t bytesPerPicture_ = 0;
  MpegStreamInfo info_;
  MpegPictureInfo pictureInfo_;
};

// Converts one 4:2:0 picture to 24-bit bottom-up BGR rows (3 × width bytes
// each, no padding) with the matrix of ISO/IEC 13818-2 Table 6-9 code
// matrixCoefficients (0..7). Planes are given with their strides; chroma
// planes hold (width + 1) / 2 × (height + 1) / 2 samples. False for a matrix
// code outside 0..7, a size not above zero, or no memory for the scratch planes.
bool ConvertYuv420ToBgr(const uint8_t* y, size_t yStride, const uint8_t* cb, const uint8_t* cr, size_t cStride,
                        int width, int height, int matrixCoefficients, uint8_t* bgrBottomUp);

}  // namespace vigilorix::codec
