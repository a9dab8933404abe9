// Linux implementations of the controller's clock, disk space and timers for
// the headless program: one event loop on the calling thread delivers timer
// ticks and posted work in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "control/controller_ports.h"

namespace vigilorix::platform {

class SystemClock final : public control::Clock {
 public:
  uint64_t MonotonicMs() override;
  std::time_t Now() override;
};

class StatvfsDiskSpace final : public control::DiskSpace {
 public:
  // Free KiB for an unprivileged user on the volume of path, looked up at the
  // nearest existing directory; 64-bit, so large disks are never negative.
  int64_t FreeKiB(const std::string& path) override;
};

class EventLoop final : public control::Timers {
 public:
  using TickHandler = std::function<void(int id)>;

  void SetTickHandler(TickHandler handler) { onTick_ = std::move(handler); }
  void Start(int id, int milliseconds) override;
  void Stop(int id) override;
  // Runs fn on the loop's thread; callable from any thread.
  void Post(std::function<void()> fn);
  // Delivers ticks and posted work until Quit or the deadline.
  void Run(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
  // Callable from any thread (not from a signal handler).
  void Quit();

 private:
  struct Timer {
    int period;
    std::chrono::steady_clock::time_point due;
  };
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<int, Timer> timers_;
  std::deque<std::function<void()>> posted_;
  bool quit_ = false;
  TickHandler onTick_;
};

}  // namespace vigilorix::platform
