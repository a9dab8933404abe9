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
  // Counters of the open (or last) recording.
  struct Counters {
    uint64_t pictures = 0;        // pictures accepted
    uint64_t soundBytes = 0;      // sound bytes accepted
    uint64_t bytesInFile = 0;     // after Stop: bytes the file holds
    MultiplexReport multiplex;    // after Stop, kind 2
  };
  Counters counters() const;

 private:
  int StartLocked(const RecordingParameters& params);
  void Teardown(bool removeFile);
  void NoteFailure(const std::string& what);
  bool QueuePut(StreamQueue& q, const uint8_t* bytes, size_t count);
  bool WriteVideoBits();
  void NotePictureRecords(const uint8_t* info, int length);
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
};

}  // namespace vigilorix::recording
