// The recording session: turns captured pictures and sound buffers into one
// output file.
//
//   RecordingSession& session = RecordingSession::Instance();
//   if (!session.Start(params)) { ... session.error() ... }   // "   Recording error"
//   per picture:      session.PutPicture(yuv420);            // width*height*3/2 bytes
//   per sound buffer: session.PutSound(pcm, bytesRecorded);   // 16-bit stereo 44.1 kHz
//   session.Stop();   // returns once the file is complete
//   if (!session.error().empty()) { ... the recording was cut short ... }
//
// Stream kind 1 writes a bare MPEG-1 video stream on the caller's thread.
// Kind 2 encodes on the callers' threads and hands coded bytes and records
// through four bounded queues to an encoder thread that multiplexes them
// into an MPEG-1 system stream; a full queue makes the caller wait. Kind 0
// accepts everything and writes nothing.
//
// All four operations take the session's lock, so they may come from
// different threads (pictures from the capture thread, sound from the sound
// thread, Stop from the user-interface thread). Lock order: the caller's
// state lock, then the session lock, then a queue's lock.
//
// When sound stops for more than 2 s while pictures go on (a failed sound
// device), each picture brings silence with it, so the recording goes on
// instead of the multiplexer waiting for sound that does not come. In the
// same way, when pictures stop for more than 2 s while sound goes on (a
// failed camera), the sound brings the last picture again at the picture
// rate; otherwise the sound queue would fill while the multiplexer waits
// for pictures, and the sound thread would wait forever holding the lock.
//
// A write failure (disk full, the file or its directory removed) ends the
// recording early: the file keeps what was written whole and stays
// decodable, PutPicture and PutSound return 0 from then on, Stop still closes
// everything and returns 1, and error() says what happened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recording/multiplexer.h"
#include "recording/output_file.h"
#include "recording/recording_parameters.h"
#include "recording/stream_queue.h"

namespace vigilorix::recording {

inline constexpr size_t kVideoInfoQueueBytes = 1 << 20;
inline constexpr size_t kAudioInfoQueueBytes = 1 << 20;
inline constexpr size_t kVideoDataQueueBytes = 4 << 20;
inline constexpr size_t kAudioDataQueueBytes = 2 << 20;
inline constexpr int kSessionAudioBitRateKbps = 224;

class RecordingSession {
 public:
  // The encoders are single-instance, so there is one session per process.
  static RecordingSession& Instance();

  RecordingSession() = default;
  ~RecordingSession();
  RecordingSession(const RecordingSession&) = delete;
  RecordingSession& operator=(const RecordingSession&) = delete;

  // 1 when the recording is open, 0 for bad parameters, a session already
  // open, or a file, queue, thread or encoder that cannot be had (nothing is
  // left behind then).
  int Start(const RecordingParameters& params);
  // One planar YUV 4:2:0 picture of width * height * 3 / 2 bytes. 1 or 0.
  int PutPicture(const uint8_t* picture);
  // A buffer of interleaved 16-bit stereo samples. 1 or 0; kind 1 ignores sound.
  int PutSound(const void* data, size_t bytesRecorded);
  // Finishes the file. 1, or 0 when no session was open.
  int Stop();

  bool isOpen() const;
  // Why the last Start failed or what cut the last recording short; empty
  // when all went well.
  std::string error() const;
  // What cut the open (or last) recording short: a write failure noticed by
  // a hand-over, by the encoder thread, or while Stop finished the file.
  // Empty while all goes well, and after a failed Start.
  std::string failure() const;
  // Counters of the open (or last) recording.
  struct Counters {
    uint64_t pictures = 0;          // pictures accepted
    uint64_t soundBytes = 0;        // sound bytes encoded, silence for gaps included
    uint64_t repeatedPictures = 0;  // pictures repeated for sound that came without them
    uint64_t bytesInFile = 0;       // after Stop: bytes the file holds
    MultiplexReport multiplex;      // after Stop, kind 2
  };
  Counters counters() const;

 private:
  int StartLocked(const RecordingParameters& params);
  int PutPictureLocked(const uint8_t* picture);
  int PutSoundLocked(const void* data, size_t bytesRecorded);
  // Opens the video encoder for params_ and writes its stream record; on
  // failure tears everything down and sets error_.
  bool OpenVideoEncoder(int32_t reserved);
  void Teardown(bool removeFile);
  void NoteFailure(const std::string& what);
  bool QueuePut(StreamQueue& q, const uint8_t* bytes, size_t count);
  bool WriteVideoBits();
  void NotePictureRecords(const uint8_t* info, int length);
  int EncodeSound(const int16_t* samples, size_t count);
  int EncodePicture(const uint8_t* picture);
  bool FillSoundGap();
  bool FillPictureGap();
  void EndFileOnWholePicture();

  mutable std::mutex sessionLock_;
  bool open_ = false;
  bool failed_ = false;
  RecordingParameters params_;
  std::string error_;
  Counters counters_;

  // Kind 1
  OutputFile file_;
  std::deque<uint64_t> pictureStarts_;  // recent pictures' offsets in the file
  uint64_t pictureEnd_ = 0;             // where the picture without a record yet begins
  bool streamRecordSeen_ = false;
  // Kind 2
  OutputFile muxOutput_;
  StreamQueue videoInfo_, audioInfo_, videoData_, audioData_;
  std::thread encoderThread_;
  MultiplexReport muxReport_;
  bool videoOpen_ = false;
  bool audioOpen_ = false;
  // Sound that stops while pictures go on would leave the multiplexer
  // waiting for it until the picture queue is full and the capture thread
  // stuck; after a gap the pictures bring silence with them.
  uint64_t picturesSinceSound_ = 0;
  uint64_t gapPictures_ = 0;
  uint64_t silentPictures_ = 0;
  std::vector<int16_t> silence_;
  // The mirror image: sound frames since the last picture, and the last
  // picture (black before the first) to repeat when pictures stop.
  uint64_t soundFramesSincePicture_ = 0;
  uint64_t repeatsSincePicture_ = 0;
  std::vector<uint8_t> lastPicture_;
};

}  // namespace vigilorix::recording
