/*
 * A fixed-size byte ring guarded by one mutex, with one condition variable for data and one for
 * space. Put and PutWithin both run PutUntil, which copies in pieces as space frees. Get waits for
 * its whole remaining count, unless that is larger than the ring, and copies out through the same
 * wrap-around helpers. Finish sets the end flag that lets both sides stop waiting. Create must
 * come before any transfer.
 */
#include "recording/stream_queue.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vigilorix::recording {

bool StreamQueue::Create(const std::string& name, size_t capacity) {
  // Destroy runs first under its own lock, so a second Create drops the old ring before the lock
  // is taken again for the new state.
  Destroy();
  std::lock_guard<std::mutex> guard(lock_);
  name_ = name;
  if (capacity == 0) return false;
  storage_.reset(new (std::nothrow) uint8_t[capacity]());
  if (!storage_) return false;
  capacity_ = capacity;
  free_ = capacity;
  writeIndex_ = readIndex_ = 0;
  ended_ = shortRead_ = false;
  return true;
}

void StreamQueue::Destroy() {
  std::lock_guard<std::mutex> guard(lock_);
  storage_.reset();
  capacity_ = free_ = 0;
  writeIndex_ = readIndex_ = 0;
}

void StreamQueue::CopyIn(const uint8_t* from, size_t count) {
  // A write that wraps is copied in two pieces: with capacity 8, writeIndex_ 6 and count 5, two
  // bytes go to the end and three to the start, and writeIndex_ becomes 3. Callers pass no more
  // than free_.
  size_t first = std::min(count, capacity_ - writeIndex_);
  std::memcpy(storage_.get() + writeIndex_, from, first);
  std::memcpy(storage_.get(), from + first, count - first);
  writeIndex_ = (writeIndex_ + count) % capacity_;
  free_ -= count;
}

void StreamQueue::CopyOut(uint8_t* to, size_t count) {
  size_t first = std::min(count, capacity_ - readIndex_);
  std::memcpy(to, storage_.get() + readIndex_, first);
  std::memcpy(to + first, storage_.get(), count - first);
  readIndex_ = (readIndex_ + count) % capacity_;
  free_ += count;
}

// A put stores what fits and waits only when the ring is full. Taking it in
// pieces is safe because Get waits until its whole count is there, and it
// means a put larger than the free space can never deadlock with a reader
// waiting for more than is held.
size_t StreamQueue::Put(const void* bytes, size_t count) {
  return PutUntil(static_cast<const uint8_t*>(bytes), count, nullptr);
}

size_t StreamQueue::PutWithin(const void* bytes, size_t count, std::chrono::milliseconds patience) {
  return PutUntil(static_cast<const uint8_t*>(bytes), count, &patience);
}

size_t StreamQueue::PutUntil(const uint8_t* from, size_t count, const std::chrono::milliseconds* patience) {
  std::unique_lock<std::mutex> guard(lock_);
  if (!storage_) return 0;
  size_t done = 0;
  while (done < count) {
    if (free_ == 0) {
      // After Finish, a full ring ends the put short instead of waiting, but any space still free
      // is filled first.
      if (ended_) break;
      auto ready = [this] { return free_ > 0 || ended_ || !storage_; };
      // Each wait gets its own patience, so the limit counts from the last piece stored, not from
      // the start of the put.
      if (patience == nullptr) {
        spaceEvent_.wait(guard, ready);
      } else if (!spaceEvent_.wait_for(guard, *patience, ready)) {
        break;
      }
      if (!storage_) break;
      continue;
    }
    size_t n = std::min(count - done, free_);
    CopyIn(from + done, n);
    done += n;
    dataEvent_.notify_all();
  }
  return done;
}

size_t StreamQueue::Get(void* buffer, size_t count) {
  uint8_t* to = static_cast<uint8_t*>(buffer);
  std::unique_lock<std::mutex> guard(lock_);
  if (!storage_) return 0;
  size_t done = 0;
  while (done < count) {
    size_t held = capacity_ - free_;
    // With capacity 4 and a Get of 10, bytes are taken as they come while more than 4 remain. Once
    // 4 or fewer remain, the read waits until all of them are held. Once the queue has ended, a
    // read that finds the ring empty stops and sets shortRead_.
    if (held == 0 || (!ended_ && held < count - done && count - done <= capacity_)) {
      if (ended_) {
        shortRead_ = true;
        break;
      }
      // A read larger than the ring takes whatever arrives.
      size_t need = count - done <= capacity_ ? count - done : 1;
      dataEvent_.wait(guard, [&] { return ended_ || !storage_ || capacity_ - free_ >= need; });
      if (!storage_) break;
      continue;
    }
    size_t n = std::min(count - done, held);
    CopyOut(to + done, n);
    done += n;
    spaceEvent_.notify_all();
  }
  return done;
}

void StreamQueue::Finish() {
  std::lock_guard<std::mutex> guard(lock_);
  ended_ = true;
  dataEvent_.notify_all();
  spaceEvent_.notify_all();
}

bool StreamQueue::ended() const {
  std::lock_guard<std::mutex> guard(lock_);
  return ended_;
}

bool StreamQueue::shortRead() const {
  std::lock_guard<std::mutex> guard(lock_);
  return shortRead_;
}

size_t StreamQueue::held() const {
  std::lock_guard<std::mutex> guard(lock_);
  return capacity_ - free_;
}

}  // namespace vigilorix::recording
