// MPEG-1 video encoder (ISO/IEC 11172-2): planar YUV 4:2:0 pictures in, a video
// elementary stream and per-picture timing records out.
//
// Usage (one recording at a time; the encoder is a single instance):
//
//   if (VideoEncoderOpen(320, 240, 2, 1150000, 0, 0) < 0) -> fail the recording
//   VideoEncoderWriteStreamInfo();
//   for each captured frame (width * height * 3 / 2 bytes, Y then Cb then Cr):
//     if (VideoEncoderPutFrame(frame) < 0) -> that frame failed
//     int infoLength = 0;
//     const uint8_t* info = VideoEncoderTakePictureInfo(&infoLength);
//         // the 84-byte stream record once, then one 24-byte picture record
//         // per coded picture (zero bytes during the first three calls)
//     const uint8_t* bits = VideoEncoderTakeBits();
//     int bitsLength = VideoEncoderBitsLength();  // whole 32-bit words; empties
//   VideoEncoderClose();                          // sequence end code
//   bits = VideoEncoderTakeBits(); bitsLength = VideoEncoderBitsLength();
//   info = VideoEncoderFinishPictureInfo(&infoLength);  // last record, size 0
//
// The encoder runs three frames behind its input (B pictures need the next
// reference first): the first three PutFrame calls only store the frame, each
// later call codes exactly one picture, and the last three frames given are
// never coded. Picture pattern: a first GOP of 10 pictures, then GOPs of 12,
// coded I0 P3 B1 B2 P6 B4 B5 ...; motion search +-3 full pixels; Test Model 5
// rate control.
//
// Pointers returned by TakePictureInfo, TakeBits and FinishPictureInfo stay
// valid until the next call of any encoder operation. Negative results mean
// failure: -1 bad parameters or call order, -2 out of memory.
//
// The records are laid out in codec/stream_records.h: one VideoStreamRecord
// (84 bytes), then one PictureRecord (24 bytes) per coded picture; the
// closing record has size 0.
#pragma once

#include <cstdint>

#include "codec/stream_records.h"

namespace vigilorix::codec {

// width, height: picture size in pixels (even; need not be multiples of 16);
// frameRateCode: ISO/IEC 11172-2 frame_rate_code 1..8; bitRate in bit/s;
// reserved: pass 0; sifFlag: non-zero forces the SIF sizes 352x288/352x240.
// Writes the sequence header. Opening again starts a new sequence.
int VideoEncoderOpen(int width, int height, int frameRateCode, int bitRate, int reserved, int sifFlag);

// Resets the picture bookkeeping and queues the 84-byte stream record.
int VideoEncoderWriteStreamInfo();

// Takes one frame of width * height * 3 / 2 bytes as given to Open.
int VideoEncoderPutFrame(const uint8_t* frame);

// Records accumulated since the last take; *length gets their byte count.
const uint8_t* VideoEncoderTakePictureInfo(int* length);

// The coded bytes accumulated so far (whole 32-bit words, stream order).
const uint8_t* VideoEncoderTakeBits();
// Their count; empties the buffer. Call right after VideoEncoderTakeBits.
int VideoEncoderBitsLength();

// Ends the sequence (sequence end code, final word padded with zero bits) and
// frees the frame ring. Take the bits once more afterwards for the last bytes.
int VideoEncoderClose();

// Appends the closing record of the last coded picture (size 0) and returns
// the records not yet taken; ends the bookkeeping.
const uint8_t* VideoEncoderFinishPictureInfo(int* length);

}  // namespace vigilorix::codec
