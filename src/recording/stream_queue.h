// A named, bounded, blocking byte ring between one writer thread and one
// reader thread. The recording session's four queues carry coded bytes and
// information records from the capture threads to the multiplexer.
//
//   StreamQueue q;
//   if (!q.Create("videodatain", 4 << 20)) { ... no memory ... }
//   writer: q.Put(bytes, n);        // waits while the ring is full
//   reader: q.Get(buffer, n);       // waits until n bytes are there
//   writer: q.Finish();             // the reader then gets what is left
//   after both are done: q.Destroy();
//
// Nothing put before Finish is ever dropped: a full ring makes the writer
// wait. After Finish, Put stores only what still fits and Get returns what is
// held, setting shortRead() when that is less than was asked for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vigilorix::recording {

class StreamQueue {
 public:
  StreamQueue() = default;
  ~StreamQueue() { Destroy(); }
  StreamQueue(const StreamQueue&) = delete;
  StreamQueue& operator=(const StreamQueue&) = delete;

  // Allocates and zeroes the ring. False when the storage cannot be had (or
  // capacity is 0); the queue then stays unusable.
  bool Create(const std::string& name, size_t capacity);
  // Copies count bytes in, waiting for space as long as the queue has not
  // ended. Returns the number stored: count, or fewer once Finish was called.
  // A reader may take part of a put before the rest is in.
  size_t Put(const void* bytes, size_t count);
  // As Put, but gives up when the reader frees no space for `patience`;
  // returns what was stored by then (the queue stays usable).
  size_t PutWithin(const void* bytes, size_t count, std::chrono::milliseconds patience);
  // Copies count bytes out, waiting for data as long as the queue has not
  // ended. Returns count, or what was left once the queue has ended.
  size_t Get(void* buffer, size_t count);
  // No more data will come; wakes both sides.
  void Finish();
  // Frees the storage. Neither side may be inside Put or Get.
  void Destroy();

  const std::string& name() const { return name_; }
  size_t capacity() const { return capacity_; }
  bool created() const { return storage_ != nullptr; }
  bool ended() const;
  bool shortRead() const;
  size_t held() const;

 private:
  void CopyIn(const uint8_t* from, size_t count);
  void CopyOut(uint8_t* to, size_t count);
  size_t PutUntil(const uint8_t* from, size_t count, const std::chrono::milliseconds* patience);

  std::string name_;
  std::unique_ptr<uint8_t[]> storage_;
  size_t capacity_ = 0;
  size_t free_ = 0;
  size_t writeIndex_ = 0;
  size_t readIndex_ = 0;
  bool ended_ = false;
  bool shortRead_ = false;
  mutable std::mutex lock_;
  std::condition_variable dataEvent_;
  std::condition_variable spaceEvent_;
};

}  // namespace vigilorix::recording
