#include "capture/pre_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "capture/frame_pipeline.h"
#include "imaging/yuv420_jpeg.h"

namespace vigilorix::capture {

namespace {

constexpr int kSoundRate = 44100;
constexpr int kSoundChannels = 2;
// Storage of taken pictures kept for reuse; more would only hold memory.
constexpr size_t kSparePictures = 16;

}  // namespace

void PictureRing::Configure(int width, int height, size_t capacity, size_t rawBudget, size_t jpegBudget) {
  Clear(true);
  width_ = width;
  height_ = height;
  pictureBytes_ = static_cast<size_t>(width) * height * 3 / 2;
  capacity_ = capacity;
  jpegBudget_ = jpegBudget;
  compressed_ = capacity * pictureBytes_ > rawBudget;
}

void PictureRing::Clear(bool release) {
  while (!entries_.empty()) DropFront();
  if (release) {
    spare_.clear();
    spare_.shrink_to_fit();
  }
}

void PictureRing::DropFront() {
  Entry& front = entries_.front();
  bytesHeld_ -= front.bytes.size();
  pictures_ -= static_cast<size_t>(front.copies);
  Recycle(std::move(front.bytes));
  entries_.pop_front();
}

bool PictureRing::Pack(const uint8_t* picture, std::vector<uint8_t>& stored) const {
  if (picture == nullptr || pictureBytes_ == 0) return false;
  if (compressed_) return imaging::CompressYuv420Jpeg(picture, width_, height_, kPreRecordJpegQuality, stored);
  stored.assign(picture, picture + pictureBytes_);
  return true;
}

void PictureRing::Unpack(const std::vector<uint8_t>& stored, std::vector<uint8_t>& picture) const {
  picture.resize(pictureBytes_);
  // Our own JPEG does not fail to decode; if it ever did, the previous
  // picture stands in rather than a hole in the recording.
  if (compressed_)
    imaging::DecompressYuv420Jpeg(stored, width_, height_, picture.data());
  else
    std::memcpy(picture.data(), stored.data(), std::min(stored.size(), pictureBytes_));
}

void PictureRing::Insert(std::vector<uint8_t>&& stored, int copies, bool bounded) {
  if (copies <= 0) {
    Recycle(std::move(stored));
    return;
  }
  bytesHeld_ += stored.size();
  entries_.push_back(Entry{std::move(stored), copies});
  pictures_ += static_cast<size_t>(copies);
  if (bounded) {
    while (pictures_ > capacity_ && !entries_.empty()) {
      Entry& front = entries_.front();
      const size_t excess = pictures_ - capacity_;
      if (static_cast<size_t>(front.copies) > excess) {
        front.copies -= static_cast<int>(excess);
        pictures_ = capacity_;
      } else {
        DropFront();
      }
    }
  }
  // Only while keeping: during a hand-over every picture belongs to the
  // recording, and dropping one would put the sound out of step.
  if (bounded && compressed_)
    while (bytesHeld_ > jpegBudget_ && entries_.size() > 1) DropFront();
}

bool PictureRing::PopEntry(std::vector<uint8_t>& stored, int* copies) {
  if (entries_.empty()) return false;
  Entry& front = entries_.front();
  *copies = front.copies;
  bytesHeld_ -= front.bytes.size();
  pictures_ -= static_cast<size_t>(front.copies);
  stored.swap(front.bytes);
  Recycle(std::move(front.bytes));  // what `stored` held before
  entries_.pop_front();
  return true;
}

void PictureRing::Recycle(std::vector<uint8_t>&& stored) {
  if (spare_.size() < kSparePictures) spare_.push_back(std::move(stored));
}

bool PictureRing::Push(const uint8_t* picture, int copies, bool bounded) {
  if (copies <= 0) return true;
  std::vector<uint8_t> stored;
  if (!spare_.empty()) {
    stored = std::move(spare_.back());
    spare_.pop_back();
  }
  if (!Pack(picture, stored)) {
    Recycle(std::move(stored));
    return false;
  }
  Insert(std::move(stored), copies, bounded);
  return true;
}

void PreRecorder::Configure(int seconds, int width, int height, int frameRateCode, bool withSound) {
  seconds = std::max(seconds, 0);
  const double rate = FrameRateOfCode(frameRateCode);
  if (rate <= 0 || width <= 0 || height <= 0) seconds = 0;
  if (seconds == seconds_ && width == width_ && height == height_ && frameRateCode == frameRateCode_ &&
      withSound == withSound_)
    return;
  seconds_ = seconds;
  width_ = width;
  height_ = height;
  frameRateCode_ = frameRateCode;
  rate_ = rate;
  withSound_ = withSound;
  Reset();
  ring_.Configure(width, height, static_cast<size_t>(std::ceil(seconds * rate)));
  std::lock_guard<std::mutex> lock(soundLock_);
  soundWanted_.store(seconds_ > 0 && withSound_, std::memory_order_release);
}

void PreRecorder::SetMode(Mode mode) {
  mode_ = mode;
  std::lock_guard<std::mutex> lock(soundLock_);
  soundMode_ = mode;
  if (mode != Mode::kDraining) {
    sound_.clear();
    soundRead_ = 0;
  }
  if (mode == Mode::kOff) std::vector<int16_t>().swap(sound_);
}

PreRecorder::~PreRecorder() { Finish(); }

void PreRecorder::Reset() {
  Finish();
  if (mode_ == Mode::kOff && ring_.empty()) return;
  ring_.Clear(true);
  keepStarted_ = false;
  SetMode(Mode::kOff);
}

void PreRecorder::KeepPicture(const uint8_t* picture, uint32_t frameTime) {
  if (!enabled()) return;
  if (mode_ != Mode::kKeeping) {
    Finish();  // a hand-over still running (a recording that ended unseen) first
    ring_.Clear();
    keepStarted_ = false;
    SetMode(Mode::kKeeping);
  }
  // Time stamps start again at 0 when streaming restarts.
  if (!keepStarted_ || frameTime < keepStart_) {
    keepStart_ = frameTime;
    keptSinceStart_ = 0;
    keepStarted_ = true;
  }
  const int due = PicturesDue(keepStart_, frameTime, frameRateCode_, keptSinceStart_);
  if (due > 0 && ring_.Push(picture, due, true)) keptSinceStart_ += due;
  // A day's worth of pictures: start counting afresh before the count can overflow.
  if (keptSinceStart_ > 24 * 3600 * 60) keepStarted_ = false;
}

void PreRecorder::BeginRecording(RecordingSink* sink) {
  Finish();
  if (mode_ != Mode::kKeeping || ring_.empty()) {
    ring_.Clear();
    SetMode(enabled() ? Mode::kPassing : Mode::kOff);
    return;
  }
  const size_t kept = ring_.pictures();
  handed_ = 0;
  {
    std::lock_guard<std::mutex> lock(soundLock_);
    soundMode_ = Mode::kDraining;
    soundHanded_ = 0;
    if (withSound_) {
      // The kept sound is cut (or, where sound came late, filled with silence
      // at the front) to the span of the kept pictures, so both begin together.
      const size_t want = static_cast<size_t>(std::llround(static_cast<double>(kept) * kSoundRate / rate_));
      const size_t have = (sound_.size() - soundRead_) / kSoundChannels;
      if (have >= want)
        soundRead_ += (have - want) * kSoundChannels;
      else
        sound_.insert(sound_.begin() + static_cast<std::ptrdiff_t>(soundRead_), (want - have) * kSoundChannels, 0);
    }
  }
  mode_ = Mode::kDraining;
  sink_ = sink;
  inFlight_ = false;
  finishing_ = false;
  drainer_ = std::thread([this, sink] { Drain(sink); });
}

void PreRecorder::Drain(RecordingSink* sink) {
  std::vector<uint8_t> stored, picture;
  std::unique_lock<std::mutex> lock(ringLock_);
  for (;;) {
    ringChanged_.wait(lock, [&] { return finishing_ || !ring_.empty(); });
    int copies = 0;
    if (!ring_.PopEntry(stored, &copies)) break;  // finishing, and nothing is left
    inFlight_ = true;
    lock.unlock();
    ring_.Unpack(stored, picture);
    for (int i = 0; i < copies; ++i) {
      if (sink) sink->PutPicture(picture.data());
      ++handed_;
      HandSound(sink, false);
    }
    lock.lock();
    ring_.Recycle(std::move(stored));
    inFlight_ = false;
    ringChanged_.notify_all();
  }
}

void PreRecorder::PassPictures(const uint8_t* picture, int due, RecordingSink* sink) {
  if (mode_ == Mode::kDraining && due > 0) {
    // The picture's stored form is made outside the lock: the hand-over
    // thread goes on meanwhile.
    const bool packed = ring_.Pack(picture, packed_);
    std::unique_lock<std::mutex> lock(ringLock_);
    if (!ring_.empty() || inFlight_) {
      // Pack fails only for sizes libjpeg refuses, which recording sizes
      // (multiples of 16) never are.
      if (packed) ring_.Insert(std::move(packed_), due, false);
      ringChanged_.notify_all();
      return;
    }
    lock.unlock();
    EndDrain(sink);
  }
  for (int i = 0; i < due; ++i)
    if (sink) sink->PutPicture(picture);
}

void PreRecorder::Finish() {
  if (mode_ != Mode::kDraining) return;
  EndDrain(sink_);
}

void PreRecorder::EndDrain(RecordingSink* sink) {
  {
    std::lock_guard<std::mutex> lock(ringLock_);
    finishing_ = true;
    ringChanged_.notify_all();
  }
  if (drainer_.joinable()) drainer_.join();
  HandSound(sink, true);
  ring_.Clear();
  SetMode(Mode::kPassing);
}

void PreRecorder::HandSound(RecordingSink* sink, bool all) {
  std::lock_guard<std::mutex> lock(soundLock_);
  const size_t have = (sound_.size() - soundRead_) / kSoundChannels;
  size_t frames = have;
  if (!all) {
    const uint64_t due = static_cast<uint64_t>(static_cast<double>(handed_) * kSoundRate / rate_);
    frames = due > soundHanded_ ? std::min<size_t>(have, static_cast<size_t>(due - soundHanded_)) : 0;
  }
  if (frames == 0) return;
  if (sink)
    sink->PutSound(reinterpret_cast<const uint8_t*>(sound_.data() + soundRead_),
                   static_cast<uint32_t>(frames * kSoundChannels * sizeof(int16_t)));
  soundRead_ += frames * kSoundChannels;
  soundHanded_ += frames;
  // What was handed on is dropped once it is half the store.
  if (soundRead_ * 2 > sound_.size()) {
    sound_.erase(sound_.begin(), sound_.begin() + static_cast<std::ptrdiff_t>(soundRead_));
    soundRead_ = 0;
  }
}

bool PreRecorder::KeepSoundLocked(const uint8_t* data, uint32_t bytes) {
  if (soundMode_ != Mode::kKeeping && soundMode_ != Mode::kDraining) return false;
  if (data == nullptr) return true;
  const size_t samples = bytes / sizeof(int16_t) / kSoundChannels * kSoundChannels;
  const size_t at = sound_.size();
  sound_.resize(at + samples);
  std::memcpy(sound_.data() + at, data, samples * sizeof(int16_t));
  if (soundMode_ == Mode::kKeeping) {
    // A second more than the pictures span, so a late sound buffer does not
    // leave the start silent.
    const size_t keep = static_cast<size_t>(seconds_ + 1) * kSoundRate * kSoundChannels;
    if (sound_.size() - soundRead_ > keep) soundRead_ = sound_.size() - keep;
    if (soundRead_ > keep) {
      sound_.erase(sound_.begin(), sound_.begin() + static_cast<std::ptrdiff_t>(soundRead_));
      soundRead_ = 0;
    }
  }
  return true;
}

size_t PreRecorder::soundFrames() const {
  std::lock_guard<std::mutex> lock(soundLock_);
  return (sound_.size() - soundRead_) / kSoundChannels;
}

}  // namespace vigilorix::capture
