// Pre-recording: while detection is armed and nothing records, the pictures
// of the last N seconds (as the pipeline would have handed them to the
// recording session, at the recording's picture rate and size) and the sound
// of the same span are kept in memory. A recording started by motion then
// begins with them, so the file shows what led up to the motion. Kept
// pictures carry no recording mark: the mark says "recording", so in the file
// it appears with the first picture after the motion was seen. Only a
// recording started by motion detection gets them; with "Motion" 0 (by hand
// or by the timetable without detection) there is no motion to lead up to.
//
// Pictures are kept as they are while N seconds of them fit kPreRecordRawBudget
// (10 s at 320 × 240 and 24 pictures/s is 27.6 MB); larger pictures are kept as
// 4:2:0 JPEG (libjpeg, no colour conversion), which costs a few milliseconds
// a picture instead of hundreds of megabytes.
//
// Handing the kept seconds to the encoder at once would hold the capture
// thread for as long as the encoder needs for all of them (seconds at
// 1280 × 720). Instead the kept pictures become a queue that a thread of
// their own hands to the recording session, while the capture thread only
// adds the live pictures at the queue's end (a copy, or a JPEG at large
// sizes). When the queue is empty the capture thread hands its pictures on
// directly again. Nothing is lost or doubled at the join, since every
// picture goes through the queue in order; what is left when the recording
// stops is handed on first (Finish waits for it).
//
// Sound is handed on in step: the kept sound is cut to the kept pictures'
// span, and with each picture handed on goes the sound of one picture period.
//
//   PreRecorder pre;                            // all but TakeSound under stateLock
//   armed, idle:  pre.Configure(seconds, w, h, code, sound);
//                 pre.KeepPicture(picture, frameTime);
//   motion:       pre.BeginRecording(sink);
//   recording:    if (pre.draining()) pre.PassPictures(picture, due, sink);
//   before Stop:  pre.Finish();
//   disarmed:     pre.Reset();
//   sound thread: if (!pre.TakeSound(data, bytes, passOn)) passOn();
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vigilorix::capture {

class RecordingSink;

// Pictures kept as they are up to this many bytes; beyond it as JPEG.
inline constexpr size_t kPreRecordRawBudget = size_t{32} << 20;
// The JPEG form's bound: past it the oldest pictures go, so the pre-recording
// gets shorter rather than the memory larger.
inline constexpr size_t kPreRecordJpegBudget = size_t{64} << 20;
// Good enough that re-encoding to MPEG-1 does not show the difference.
inline constexpr int kPreRecordJpegQuality = 90;

// A queue of pictures of one size, each standing for one or more pictures in
// a row (a frame that is due several times is kept once).
class PictureRing {
 public:
  // Empties the ring and sets its shape. `capacity` bounds the pictures of a
  // bounded Push; the pictures are kept as they are when capacity of them fit
  // rawBudget, else as JPEG within jpegBudget bytes.
  void Configure(int width, int height, size_t capacity, size_t rawBudget = kPreRecordRawBudget,
                 size_t jpegBudget = kPreRecordJpegBudget);
  // Empties the ring; with release, also gives back the memory it kept for reuse.
  void Clear(bool release = false);
  // Adds the picture as the next `copies` pictures. Bounded: the oldest go when
  // the ring holds more than its capacity or, as JPEG, more than its budget.
  // False when the picture could not be kept (it is then left out).
  bool Push(const uint8_t* picture, int copies, bool bounded);

  // Push in pieces, and the way out, for a hand-over on another thread. Pack
  // makes a picture's stored form and touches nothing of the ring, so it may run
  // outside the lock that guards the ring; so may Unpack, its inverse.
  // PopEntry takes the oldest stored picture with its count of copies;
  // Recycle gives the storage back for reuse.
  bool Pack(const uint8_t* picture, std::vector<uint8_t>& stored) const;
  void Insert(std::vector<uint8_t>&& stored, int copies, bool bounded);
  bool PopEntry(std::vector<uint8_t>& stored, int* copies);
  void Unpack(const std::vector<uint8_t>& stored, std::vector<uint8_t>& picture) const;
  void Recycle(std::vector<uint8_t>&& stored);

  size_t pictures() const { return pictures_; }
  bool empty() const { return pictures_ == 0; }
  bool compressed() const { return compressed_; }
  // Bytes of picture data held (the JPEG form's size when compressed).
  size_t bytesHeld() const { return bytesHeld_; }
  size_t pictureBytes() const { return pictureBytes_; }

 private:
  struct Entry {
    std::vector<uint8_t> bytes;
    int copies = 0;
  };
  void DropFront();

  int width_ = 0, height_ = 0;
  size_t pictureBytes_ = 0;
  size_t capacity_ = 0;
  size_t jpegBudget_ = 0;
  bool compressed_ = false;
  std::deque<Entry> entries_;
  size_t pictures_ = 0;
  size_t bytesHeld_ = 0;
  std::vector<std::vector<uint8_t>> spare_;  // storage of taken pictures, for reuse
};

class PreRecorder {
 public:
  PreRecorder() = default;
  ~PreRecorder();
  PreRecorder(const PreRecorder&) = delete;
  PreRecorder& operator=(const PreRecorder&) = delete;

  // seconds 0 switches pre-recording off. A change of any value empties what
  // is kept. frameRateCode: the recording's MPEG-1 picture rate code.
  void Configure(int seconds, int width, int height, int frameRateCode, bool withSound);
  bool enabled() const { return seconds_ > 0; }

  // Keeps the picture for the pictures that are due at the recording's rate
  // since keeping began.
  void KeepPicture(const uint8_t* picture, uint32_t frameTime);
  // The recording has started: what is kept becomes its beginning, handed on
  // to the sink by a thread of its own (it never takes stateLock).
  void BeginRecording(RecordingSink* sink);
  // True while kept pictures wait to be handed on.
  bool draining() const { return mode_ == Mode::kDraining; }
  // Adds the live picture as `due` pictures behind the kept ones; once all
  // are handed on, hands it on directly (and so on from then on).
  void PassPictures(const uint8_t* picture, int due, RecordingSink* sink);
  // Waits until everything kept is handed on, then lets pictures and sound
  // pass directly. Call before the recording session stops.
  void Finish();
  // Drops everything kept; keeping starts again with the next KeepPicture.
  void Reset();

  // From the sound thread, without stateLock. Keeps the buffer, or queues it
  // behind the kept sound, or else calls passOn() to hand it on as usual;
  // passOn runs under the sound lock, so no buffer overtakes the kept sound.
  // False (passOn not called) when pre-recording keeps no sound at all.
  template <typename PassOn>
  bool TakeSound(const uint8_t* data, uint32_t bytes, PassOn&& passOn) {
    if (!soundWanted_.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(soundLock_);
    if (!KeepSoundLocked(data, bytes)) passOn();
    return true;
  }

  const PictureRing& ring() const { return ring_; }
  // Sound sample frames kept or waiting.
  size_t soundFrames() const;

 private:
  enum class Mode { kOff, kKeeping, kDraining, kPassing };
  void SetMode(Mode mode);
  // True when the sound was kept or queued.
  bool KeepSoundLocked(const uint8_t* data, uint32_t bytes);
  // Hands on the waiting sound up to the pictures handed on; all of it with `all`.
  void HandSound(RecordingSink* sink, bool all);
  // The hand-over thread: kept pictures, oldest first, each with its sound.
  void Drain(RecordingSink* sink);
  // Ends the hand-over thread once the ring is empty and switches to passing.
  void EndDrain(RecordingSink* sink);

  int seconds_ = 0;
  int width_ = 0, height_ = 0;
  int frameRateCode_ = 0;
  double rate_ = 0;
  bool withSound_ = false;
  Mode mode_ = Mode::kOff;
  PictureRing ring_;
  // Pacing of the kept pictures, as the pipeline paces a recording.
  uint32_t keepStart_ = 0;
  int keptSinceStart_ = 0;
  bool keepStarted_ = false;
  // Draining: the ring is shared with the hand-over thread under ringLock_.
  std::mutex ringLock_;
  std::condition_variable ringChanged_;
  bool inFlight_ = false;   // the thread holds a picture it is handing on
  bool finishing_ = false;  // no more pictures come: empty the ring and end
  std::thread drainer_;
  RecordingSink* sink_ = nullptr;
  std::vector<uint8_t> packed_;  // the live picture's stored form
  // Pictures handed on; the hand-over thread counts them, the sound follows.
  std::atomic<uint64_t> handed_{0};

  // Sound, shared with the sound thread.
  mutable std::mutex soundLock_;
  std::atomic<bool> soundWanted_{false};
  Mode soundMode_ = Mode::kOff;
  std::vector<int16_t> sound_;  // interleaved stereo; sound_[soundRead_] is the oldest kept
  size_t soundRead_ = 0;
  uint64_t soundHanded_ = 0;  // sample frames handed on while draining
};

}  // namespace vigilorix::capture
