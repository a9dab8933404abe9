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
// Record layouts (all little-endian 32-bit words):
//   stream record (84 bytes, 21 words): word 13 coded width, 14 coded height,
//     15 pel aspect ratio code (12), 16 frame-rate code, 17 ceil(bit_rate/400),
//     19 vbv buffer size (20), 20 constrained parameters flag; others 0.
//   picture record (24 bytes): bytes the picture occupies in the stream
//     (0 in the closing record), coding type (1 I, 2 P, 3 B), decoding time
//     stamp (bit 32, low 32 bits), presentation time stamp (bit 32, low 32
//     bits), in 90 kHz ticks.
#pragma once

#include <cstdint>

namespace vigilorix::codec {

constexpr int kVideoStreamInfoBytes = 84;
constexpr int kVideoPictureInfoBytes = 24;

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
