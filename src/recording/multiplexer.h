// MPEG-1 system stream multiplexer (ISO/IEC 11172-1) for recordings with
// sound. It reads the video encoder's and the audio encoder's coded bytes and
// per-unit records from four StreamQueues and writes 2048-byte packs, each
// with a pack header, a system header and one video, audio or padding packet,
// then the end code.
//
//   OutputFile out;
//   if (!out.Open(path, kStagingBytes, true, &error)) { ... }  // before the thread starts
//   MultiplexReport r = Multiplex(out, queues);    // on the encoder thread
//   if (!r.ok) { ... r.error ... }                 // the file still decodes
//
// Which stream fills the next pack follows a model of the decoder's two input
// buffers (video 40 KiB, audio 4 KiB) and the arrival time of each unit.
// Multiplex returns once both streams' data have ended (their queues
// finished and drained). A write failure (disk full, file too large) ends it
// early: the file keeps its whole packs, and all four queues are finished so
// that the writers never wait on a reader that has stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "codec/stream_records.h"
#include "recording/output_file.h"
#include "recording/stream_queue.h"

namespace vigilorix::recording {

// The encoders' records, as the multiplexer reads them.
using codec::kAudioFrameRecordBytes;
using codec::kAudioStreamRecordBytes;
using codec::kPictureRecordBytes;
using codec::kVideoStreamRecordBytes;

inline constexpr size_t kSectorBytes = 2048;
inline constexpr size_t kPackHeaderBytes = 12;
inline constexpr size_t kSystemHeaderBytes = 18;
inline constexpr size_t kPacketHeaderBytes = 21;
inline constexpr size_t kPacketDataBytes =
    kSectorBytes - kPackHeaderBytes - kSystemHeaderBytes - kPacketHeaderBytes;  // 1997
inline constexpr uint64_t kTimecodeMask = codec::kTimeStampMask;                // 33-bit 90 kHz counts

struct MultiplexQueues {
  StreamQueue* videoInfo = nullptr;  // "videoinfoin"
  StreamQueue* audioInfo = nullptr;  // "audioinfoin"
  StreamQueue* videoData = nullptr;  // "videodatain"
  StreamQueue* audioData = nullptr;  // "audiodatain"
};

struct MultiplexReport {
  bool ok = false;
  std::string error;
  int muxRate = 0;          // units of 50 bytes/s
  uint64_t startDelay = 0;  // 90 kHz ticks added to every time stamp
  uint64_t packs = 0;
  uint64_t videoPackets = 0, audioPackets = 0, paddingPackets = 0;
  uint64_t bytesWritten = 0;  // the end code included
};

// Runs to completion on an opened output, then closes it.
MultiplexReport Multiplex(OutputFile& output, const MultiplexQueues& queues);
// Opens outputPath itself; a file that cannot be created is reported in the result.
MultiplexReport Multiplex(const std::string& outputPath, const MultiplexQueues& queues);

// What replaces the n bytes of a video stream's last, incomplete picture when
// a write failure cut it off: zero stuffing, then the sequence end code when
// there is room. Decoders then end on the last whole picture.
std::vector<uint8_t> VideoStreamEndFiller(size_t n);
// Where the picture holding the last of `kept` video bytes starts, given the
// recent pictures' start offsets in ascending order; `kept` when those bytes
// end on a whole picture (or no start is known).
uint64_t StartOfCutPicture(const std::deque<uint64_t>& starts, uint64_t kept);

// The ISO/IEC 11172-3 bit rate in kbit/s for a header layer code (3 Layer I,
// 2 Layer II, 1 Layer III) and bit-rate index; 0 when either is out of range.
int AudioBitRateKbps(int layerCode, int bitRateIndex);
// mux_rate in units of 50 bytes/s for the given stream rates in bytes/s,
// allowing for the pack, system and packet headers of every 2048-byte pack.
int ComputeMuxRate(uint64_t videoBytesPerSecond, uint64_t audioBytesPerSecond);
// The clock reference of a pack that starts after bytesOutput bytes.
uint64_t PackClockReference(uint64_t bytesOutput, int muxRate);
// Ticks added to every time stamp so that the first units have arrived before
// they are due.
uint64_t StartDelayTicks(uint64_t firstPictureBytes, uint64_t firstAudioFrameBytes, int muxRate);

}  // namespace vigilorix::recording
