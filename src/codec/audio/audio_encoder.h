// MPEG-1 audio Layer II encoder (ISO/IEC 11172-3) for 44 100 Hz 16-bit PCM,
// with the timing records the system multiplexer places audio frames by.
//
// Usage (one recording):
//
//   if (AudioEncoderOpen(1, 224) < 0) { /* unusable bit rate or no memory */ }
//   AudioEncoderWriteStreamInfo();              // 60-byte stream record + frame record 0
//   for each captured sound buffer:
//     AudioEncoderPutSamples(pcm, byteCount / 2);   // interleaved L, R (stereo)
//     const uint8_t* bits = AudioEncoderTakeBits();
//     int bitBytes = AudioEncoderBitsLength();      // empties the coded-byte buffer
//     int infoBytes = 0;
//     const uint8_t* info = AudioEncoderTakeFrameInfo(&infoBytes);
//     ... hand bits[0..bitBytes) and info[0..infoBytes) on ...
//   AudioEncoderClose();                        // flushes the last partial word
//   ... AudioEncoderTakeBits()/AudioEncoderBitsLength() once more for those bytes ...
//   const uint8_t* last = AudioEncoderFinishInfo(&infoBytes);
//
// Every frame codes 1152 samples per channel; samples that do not fill a
// frame wait for the next call. Coded bytes are handed out in whole 32-bit
// words; the bytes of a frame that do not fill a word stay in the bit
// register until later frames (or Close) complete them.
//
// Records (laid out in codec/stream_records.h): one AudioStreamRecord
// (60 bytes), then AudioFrameRecord k (12 bytes) per coded frame, holding the
// length of the most recently coded frame (record 0: an unpadded frame) and
// the time stamp floor(k * 1152 * 90000 / 44100).
//
// The returned pointers stay valid until the next call that codes, closes or
// opens. All calls are serialised by the encoder's own lock; results below 0
// mean failure.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "codec/stream_records.h"

namespace vigilorix::codec {

inline constexpr int kAudioSamplesPerFrame = 1152;         // per channel
inline constexpr int kAudioSampleBufferSamples = 1 << 20;  // 16-bit samples held at most

// Opens the encoder: stereo != 0 codes interleaved two-channel input in
// stereo mode, otherwise one channel in single-channel mode. bitRateKbps is a
// Layer II bit rate the standard allows for that mode (stereo 64..384, single
// channel 32..192). Returns 0, or -1 for a refused bit rate or when memory
// cannot be had. Opening again starts a new stream.
int AudioEncoderOpen(int stereo, int bitRateKbps);

// Enables frame records and queues the stream record and frame record 0.
// Returns 0, or -1 when the encoder is not open.
int AudioEncoderWriteStreamInfo();

// Buffers count 16-bit samples (interleaved for stereo) and codes every frame
// they complete. Samples beyond 1 048 576 buffered ones are dropped. Returns
// 0, or -1 when not open, for a negative count or a null pointer with a
// non-zero count, or when the output buffers cannot grow.
int AudioEncoderPutSamples(const int16_t* samples, int count);

// The coded-byte buffer (nullptr before the first open).
const uint8_t* AudioEncoderTakeBits();

// The number of bytes in the coded-byte buffer; empties it.
int AudioEncoderBitsLength();

// The frame-information bytes accumulated since the last take; empties the
// buffer. *length receives their count (0 when there are none).
const uint8_t* AudioEncoderTakeFrameInfo(int* length);

// Ends coding: frees the sample buffer (samples short of a frame are not
// coded) and moves the bytes left in the bit register into the coded-byte
// buffer. Returns 0, or -1 when not open.
int AudioEncoderClose();

// Disables frame records, appends one last frame record (when records were
// enabled) and returns the buffer as AudioEncoderTakeFrameInfo does.
const uint8_t* AudioEncoderFinishInfo(int* length);

// Time stamp of frame record recordNumber in 90 kHz ticks, kept to 33 bits.
uint64_t AudioFrameTimeStamp(uint32_t recordNumber);

// The same operations on an encoder object of one's own; the functions above
// work on one process-wide instance.
class AudioEncoder {
 public:
  AudioEncoder();
  ~AudioEncoder();
  AudioEncoder(const AudioEncoder&) = delete;
  AudioEncoder& operator=(const AudioEncoder&) = delete;

  int Open(int stereo, int bitRateKbps);
  int WriteStreamInfo();
  int PutSamples(const int16_t* samples, int count);
  const uint8_t* TakeBits();
  int BitsLength();
  const uint8_t* TakeFrameInfo(int* length);
  int Close();
  const uint8_t* FinishInfo(int* length);

 private:
  struct State;
  std::mutex lock_;
  std::unique_ptr<State> state_;
};

}  // namespace vigilorix::codec
