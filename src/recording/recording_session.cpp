#include "recording/recording_session.h"

#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "codec/audio/audio_encoder.h"
#include "codec/frame_rates.h"
#include "codec/video/video_encoder.h"

namespace vigilorix::recording {

namespace {

// The encoders keep their state at process level; only one session object
// may drive them at a time.
std::atomic<bool> encodersTaken{false};

bool ValidParameters(const RecordingParameters& p, std::string* why) {
  if (p.streamKind < kStreamKindNone || p.streamKind > kStreamKindVideoSound) {
    *why = "stream kind " + std::to_string(p.streamKind) + " is not 0, 1 or 2";
  } else if (p.width <= 0 || p.height <= 0 || p.width % 16 != 0 || p.height % 16 != 0) {
    *why = "picture size " + std::to_string(p.width) + "x" + std::to_string(p.height) +
           " is not a positive multiple of 16";
  } else if (p.bitRate < 0) {
    *why = "bit rate " + std::to_string(p.bitRate) + " is negative";
  } else if (p.frameRateCode < 1 || p.frameRateCode > 5) {
    *why = "frame-rate code " + std::to_string(p.frameRateCode) + " is not 1..5";
  } else if (p.streamKind != kStreamKindNone &&
             (p.fileName[0] == '\0' || std::memchr(p.fileName, '\0', sizeof p.fileName) == nullptr)) {
    *why = "no output file name";
  } else {
    return true;
  }
  return false;
}

constexpr double kSoundGapSeconds = 2.0;
// How long a hand-over waits for room in a full queue.
constexpr std::chrono::milliseconds kQueuePatience{30000};

// Recordings use codes 1..5 (23.976 to 30 pictures/s).
double FrameRate(int code) { return code >= 1 && code <= 5 ? codec::FrameRateValue(code) : 24; }

}  // namespace

RecordingSession& RecordingSession::Instance() {
  static RecordingSession session;
  return session;
}

RecordingSession::~RecordingSession() { Stop(); }

bool RecordingSession::isOpen() const {
  std::lock_guard<std::mutex> guard(sessionLock_);
  return open_;
}

std::string RecordingSession::error() const {
  std::lock_guard<std::mutex> guard(sessionLock_);
  return error_;
}

std::string RecordingSession::failure() const {
  std::lock_guard<std::mutex> guard(sessionLock_);
  if (failed_) return error_;
  // The encoder thread finishes the queues only when it stopped early; the
  // file's error was set before that and is not changed again.
  if (open_ && params_.streamKind == kStreamKindVideoSound && videoData_.ended()) {
    const std::string why = muxOutput_.error();
    return why.empty() ? "the recording stopped" : why;
  }
  return {};
}

RecordingSession::Counters RecordingSession::counters() const {
  std::lock_guard<std::mutex> guard(sessionLock_);
  return counters_;
}

void RecordingSession::NoteFailure(const std::string& what) {
  if (!failed_) error_ = what;
  failed_ = true;
}

int RecordingSession::Start(const RecordingParameters& params) {
  std::lock_guard<std::mutex> guard(sessionLock_);
  if (open_) return 0;  // the open recording is left as it is
  if (encodersTaken.exchange(true)) {
    error_ = "another recording is running";
    return 0;
  }
  int result = 0;
  try {
    result = StartLocked(params);
  } catch (const std::bad_alloc&) {
    error_ = "no memory for the recording";
    Teardown(true);
  }
  if (!result) encodersTaken = false;
  return result;
}

bool RecordingSession::OpenVideoEncoder(int32_t reserved) {
  if (codec::VideoEncoderOpen(params_.width, params_.height, params_.frameRateCode, params_.bitRate, 0, reserved) < 0) {
    error_ = "the video encoder refused " + std::to_string(params_.width) + "x" + std::to_string(params_.height) +
             " at " + std::to_string(params_.bitRate) + " bit/s";
    Teardown(true);
    return false;
  }
  videoOpen_ = true;
  codec::VideoEncoderWriteStreamInfo();
  return true;
}

int RecordingSession::StartLocked(const RecordingParameters& params) {
  std::string why;
  if (!ValidParameters(params, &why)) {
    error_ = why;
    return 0;
  }
  params_ = params;
  params_.fileName[sizeof params_.fileName - 1] = '\0';
  error_.clear();
  failed_ = false;
  counters_ = Counters{};
  muxReport_ = MultiplexReport{};
  pictureStarts_.assign(1, 0);
  picturesSinceSound_ = silentPictures_ = 0;
  pictureEnd_ = 0;
  streamRecordSeen_ = false;
  const std::string path = params_.fileName;

  switch (params_.streamKind) {
    case kStreamKindNone: break;

    case kStreamKindVideo:
      if (!file_.Open(path, 0, false, &error_)) return 0;
      if (!OpenVideoEncoder(0)) return 0;
      // The sequence header is coded at open; it goes out with the first picture.
      break;

    case kStreamKindVideoSound: {
      // The file is created here rather than on the encoder thread, so that
      // a file that cannot be had fails the start instead of the process.
      if (!muxOutput_.Open(path, kStagingBytes, true, &error_)) return 0;
      if (!videoInfo_.Create("videoinfoin", kVideoInfoQueueBytes) ||
          !audioInfo_.Create("audioinfoin", kAudioInfoQueueBytes) ||
          !videoData_.Create("videodatain", kVideoDataQueueBytes) ||
          !audioData_.Create("audiodatain", kAudioDataQueueBytes)) {
        error_ = kBufferNew;
        Teardown(true);
        return 0;
      }
      try {
        encoderThread_ = std::thread([this] {
          MultiplexQueues queues{&videoInfo_, &audioInfo_, &videoData_, &audioData_};
          try {
            muxReport_ = Multiplex(muxOutput_, queues);
          } catch (const std::bad_alloc&) {
            // The file keeps what reached it; the writers must not wait for this thread.
            MultiplexReport report;
            report.error = muxOutput_.path() + ": no memory to go on writing";
            muxOutput_.Close();
            report.bytesWritten = muxOutput_.bytesInFile();
            muxReport_ = report;
            for (StreamQueue* q : {queues.videoInfo, queues.audioInfo, queues.videoData, queues.audioData}) q->Finish();
          }
        });
      } catch (const std::system_error& e) {
        error_ = std::string("no encoder thread: ") + e.what();
        Teardown(true);
        return 0;
      }
      if (!OpenVideoEncoder(params_.reserved)) return 0;
      if (codec::AudioEncoderOpen(1, kSessionAudioBitRateKbps) < 0) {
        error_ = "the audio encoder could not be opened";
        Teardown(true);
        return 0;
      }
      audioOpen_ = true;
      codec::AudioEncoderWriteStreamInfo();
      gapPictures_ = static_cast<uint64_t>(kSoundGapSeconds * FrameRate(params_.frameRateCode)) + 1;
      soundFramesSincePicture_ = repeatsSincePicture_ = 0;
      try {
        // Black until the first picture arrives.
        const size_t luma = static_cast<size_t>(params_.width) * static_cast<size_t>(params_.height);
        lastPicture_.assign(luma * 3 / 2, 128);
        std::fill_n(lastPicture_.begin(), luma, 16);
      } catch (const std::bad_alloc&) {
        error_ = "no memory for the picture buffer";
        Teardown(true);
        return 0;
      }
      break;
    }
  }
  open_ = true;
  return 1;
}

// Ends whatever part of a recording exists: encoders closed, queues finished,
// the encoder thread joined, queues destroyed, the file closed.
void RecordingSession::Teardown(bool removeFile) {
  if (videoOpen_) {
    codec::VideoEncoderClose();
    codec::VideoEncoderBitsLength();  // drop what the close flushed
    int n = 0;
    codec::VideoEncoderFinishPictureInfo(&n);
    videoOpen_ = false;
  }
  if (audioOpen_) {
    codec::AudioEncoderClose();
    codec::AudioEncoderBitsLength();
    int n = 0;
    codec::AudioEncoderFinishInfo(&n);
    audioOpen_ = false;
  }
  for (StreamQueue* q : {&videoInfo_, &audioInfo_, &videoData_, &audioData_}) {
    if (q->created()) q->Finish();
  }
  if (encoderThread_.joinable()) encoderThread_.join();
  for (StreamQueue* q : {&videoInfo_, &audioInfo_, &videoData_, &audioData_}) q->Destroy();
  // The encoder thread closes its file itself when it ends.
  bool created = false;
  for (OutputFile* f : {&file_, &muxOutput_}) {
    if (f->isOpen()) {
      created = created || f->isRegularFile();
      f->Close();
    }
  }
  created = created || (params_.streamKind == kStreamKindVideoSound && muxOutput_.isRegularFile());
  if (removeFile && created) ::unlink(params_.fileName);
}

bool RecordingSession::QueuePut(StreamQueue& q, const uint8_t* bytes, size_t count) {
  if (count == 0) return true;
  // The wait is bounded: the caller holds the session lock (and the capture
  // thread the state lock), so a multiplexer that takes nothing more, for
  // whatever reason, must end the recording rather than hang everything.
  if (q.PutWithin(bytes, count, kQueuePatience) == count) return true;
  if (!q.ended()) {
    NoteFailure(q.name() + ": the encoder thread took nothing for " + std::to_string(kQueuePatience.count() / 1000) +
                " s");
    return false;
  }
  // Only the encoder thread finishes a queue while the session is open: it
  // has stopped after a write failure. It set the file's error before it
  // finished the queue, and that error is not changed again.
  std::string why = muxOutput_.error();
  NoteFailure(why.empty() ? "the recording stopped" : why);
  return false;
}

bool RecordingSession::WriteVideoBits() {
  const uint8_t* bits = codec::VideoEncoderTakeBits();
  int length = codec::VideoEncoderBitsLength();
  if (length <= 0 || bits == nullptr) return true;
  if (params_.streamKind == kStreamKindVideo) {
    if (!file_.Write(bits, static_cast<size_t>(length))) {
      NoteFailure(file_.error());
      EndFileOnWholePicture();
      return false;
    }
    return true;
  }
  return QueuePut(videoData_, bits, static_cast<size_t>(length));
}

// Picture records give each picture's size; the first picture's stretch
// starts at the file's beginning (sequence header included).
void RecordingSession::NotePictureRecords(const uint8_t* info, int length) {
  int at = 0;
  const int streamBytes = static_cast<int>(codec::kVideoStreamRecordBytes);
  const int pictureBytes = static_cast<int>(codec::kPictureRecordBytes);
  if (!streamRecordSeen_ && length >= streamBytes) {
    streamRecordSeen_ = true;
    at = streamBytes;
  }
  for (; at + pictureBytes <= length; at += pictureBytes) {
    const uint32_t size = codec::DecodePictureRecord(info + at).size;
    pictureEnd_ += size;
    pictureStarts_.push_back(pictureEnd_);
    if (pictureStarts_.size() > 4096) pictureStarts_.pop_front();
  }
}

// A write failure leaves the last picture in the file incomplete: its bytes
// become zero stuffing and a sequence end code, so the file ends cleanly on
// the picture before.
void RecordingSession::EndFileOnWholePicture() {
  const uint64_t kept = file_.bytesInFile();
  const uint64_t from = StartOfCutPicture(pictureStarts_, kept);
  if (from >= kept) return;
  std::vector<uint8_t> filler = VideoStreamEndFiller(kept - from);
  file_.Overwrite(from, filler.data(), filler.size());
}

int RecordingSession::PutPicture(const uint8_t* picture) {
  std::lock_guard<std::mutex> guard(sessionLock_);
  try {
    return PutPictureLocked(picture);
  } catch (const std::bad_alloc&) {
    // Out of memory ends the recording like a write failure; Stop still closes the file.
    NoteFailure("no memory to go on recording");
    return 0;
  }
}

int RecordingSession::PutPictureLocked(const uint8_t* picture) {
  if (!open_ || picture == nullptr) return 0;
  if (params_.streamKind == kStreamKindNone) return 1;
  if (failed_) return 0;
  if (params_.streamKind == kStreamKindVideoSound) {
    std::memcpy(lastPicture_.data(), picture, lastPicture_.size());
    soundFramesSincePicture_ = repeatsSincePicture_ = 0;
  }
  if (EncodePicture(picture) != 1) return 0;
  counters_.pictures++;
  if (params_.streamKind == kStreamKindVideoSound && ++picturesSinceSound_ > gapPictures_ && !FillSoundGap()) return 0;
  return 1;
}

int RecordingSession::EncodePicture(const uint8_t* picture) {
  if (codec::VideoEncoderPutFrame(picture) < 0) return 0;
  int infoLength = 0;
  const uint8_t* info = codec::VideoEncoderTakePictureInfo(&infoLength);
  if (params_.streamKind == kStreamKindVideo && infoLength > 0) NotePictureRecords(info, infoLength);
  if (params_.streamKind == kStreamKindVideoSound && infoLength > 0 &&
      !QueuePut(videoInfo_, info, static_cast<size_t>(infoLength))) {
    return 0;
  }
  if (!WriteVideoBits()) return 0;
  return 1;
}

// The last picture again for sound that came without pictures: once more
// than the gap has passed, as many as the sound since the last picture
// stands for at the picture rate.
bool RecordingSession::FillPictureGap() {
  const double rate = FrameRate(params_.frameRateCode);
  const uint64_t gapFrames = static_cast<uint64_t>(kSoundGapSeconds * 44100);
  if (soundFramesSincePicture_ <= gapFrames) return true;
  const uint64_t due = static_cast<uint64_t>(static_cast<double>(soundFramesSincePicture_) * rate / 44100.0);
  while (repeatsSincePicture_ < due) {
    if (EncodePicture(lastPicture_.data()) != 1) return false;
    ++repeatsSincePicture_;
    counters_.repeatedPictures++;
  }
  return true;
}

// Silence for the pictures that came without sound: the whole gap when it is
// first found, then one picture's worth per picture, in whole samples kept
// in step with the picture count.
bool RecordingSession::FillSoundGap() {
  uint64_t pictures = picturesSinceSound_ == gapPictures_ + 1 ? picturesSinceSound_ : 1;
  double rate = FrameRate(params_.frameRateCode);
  auto due = [&](uint64_t n) { return static_cast<uint64_t>(static_cast<double>(n) * 44100.0 / rate); };
  size_t frames = static_cast<size_t>(due(silentPictures_ + pictures) - due(silentPictures_));
  silentPictures_ += pictures;
  silence_.assign(frames * 2, 0);
  return EncodeSound(silence_.data(), silence_.size()) == 1;
}

int RecordingSession::PutSound(const void* data, size_t bytesRecorded) {
  std::lock_guard<std::mutex> guard(sessionLock_);
  try {
    return PutSoundLocked(data, bytesRecorded);
  } catch (const std::bad_alloc&) {
    NoteFailure("no memory to go on recording");
    return 0;
  }
}

int RecordingSession::PutSoundLocked(const void* data, size_t bytesRecorded) {
  if (!open_) return 0;
  // Kind 1 records no sound; kind 0 writes nothing at all.
  if (params_.streamKind != kStreamKindVideoSound) return 1;
  if (failed_) return 0;
  size_t count = bytesRecorded / 2;
  if (count == 0) return 1;
  if (data == nullptr || count > static_cast<size_t>(INT32_MAX)) return 0;
  picturesSinceSound_ = 0;
  int result = 0;
  if (reinterpret_cast<uintptr_t>(data) % alignof(int16_t) == 0) {
    result = EncodeSound(static_cast<const int16_t*>(data), count);
  } else {
    std::vector<int16_t> aligned(count);
    std::memcpy(aligned.data(), data, count * 2);
    result = EncodeSound(aligned.data(), count);
  }
  soundFramesSincePicture_ += count / 2;
  return result == 1 && FillPictureGap() ? 1 : 0;
}

int RecordingSession::EncodeSound(const int16_t* samples, size_t count) {
  if (codec::AudioEncoderPutSamples(samples, static_cast<int>(count)) < 0) return 0;
  const uint8_t* bits = codec::AudioEncoderTakeBits();
  int bitsLength = codec::AudioEncoderBitsLength();
  if (bitsLength > 0 && !QueuePut(audioData_, bits, static_cast<size_t>(bitsLength))) return 0;
  int infoLength = 0;
  const uint8_t* info = codec::AudioEncoderTakeFrameInfo(&infoLength);
  if (infoLength > 0 && !QueuePut(audioInfo_, info, static_cast<size_t>(infoLength))) return 0;
  counters_.soundBytes += count * 2;
  return 1;
}

int RecordingSession::Stop() {
  std::lock_guard<std::mutex> guard(sessionLock_);
  if (!open_) return 0;
  switch (params_.streamKind) {
    case kStreamKindNone: break;

    case kStreamKindVideo: {
      codec::VideoEncoderClose();
      if (!failed_) WriteVideoBits();  // the last pictures and the sequence end code
      int n = 0;
      codec::VideoEncoderFinishPictureInfo(&n);
      videoOpen_ = false;
      if (!file_.Close() && !failed_) NoteFailure(file_.error());
      counters_.bytesInFile = file_.bytesInFile();
      break;
    }

    case kStreamKindVideoSound: {
      codec::VideoEncoderClose();
      int n = 0;
      if (!failed_) {
        WriteVideoBits();
        const uint8_t* info = codec::VideoEncoderFinishPictureInfo(&n);
        if (n > 0) QueuePut(videoInfo_, info, static_cast<size_t>(n));
      } else {
        codec::VideoEncoderBitsLength();
        codec::VideoEncoderFinishPictureInfo(&n);
      }
      videoOpen_ = false;

      codec::AudioEncoderClose();
      // Close flushes the last frame's final bytes; they belong in the file.
      const uint8_t* bits = codec::AudioEncoderTakeBits();
      int bitsLength = codec::AudioEncoderBitsLength();
      const uint8_t* info = nullptr;
      if (!failed_ && bitsLength > 0) QueuePut(audioData_, bits, static_cast<size_t>(bitsLength));
      info = codec::AudioEncoderFinishInfo(&n);
      if (!failed_ && n > 0) QueuePut(audioInfo_, info, static_cast<size_t>(n));
      audioOpen_ = false;

      Teardown(false);  // finishes the queues and waits for the file to be complete
      counters_.multiplex = muxReport_;
      counters_.bytesInFile = muxReport_.bytesWritten;
      if (!muxReport_.ok && !muxReport_.error.empty()) {
        // The write failure is what the caller needs to hear, not its echo.
        error_ = muxReport_.error;
        failed_ = true;
      }
      break;
    }
  }
  open_ = false;
  encodersTaken = false;
  return 1;
}

}  // namespace vigilorix::recording
