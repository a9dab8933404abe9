/*
 * Provides the clock, free disk space and a single-threaded event loop. One mutex guards the
 * timers, the posted work and the quit flag. Run takes posted work first, then the timer due
 * soonest. Otherwise it sleeps until the next due time, the deadline or a notification. Callbacks
 * run with the lock released.
 */
#include "platform/system_services.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>

namespace vigilorix::platform {

using std::chrono::steady_clock;

uint64_t SystemClock::MonotonicMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::time_t SystemClock::Now() { return std::time(nullptr); }

int64_t StatvfsDiskSpace::FreeKiB(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // An empty path probes the current directory.
  fs::path probe = fs::absolute(path.empty() ? fs::path(".") : fs::path(path), ec);
  if (ec) return -1;
  // A capture directory not made yet lives on the volume of its nearest parent.
  while (!fs::exists(probe, ec) && probe.has_parent_path() && probe != probe.parent_path()) probe = probe.parent_path();
  struct statvfs info {};
  if (statvfs(probe.c_str(), &info) != 0) return -1;
  // f_bavail is blocks free to unprivileged users; the product is taken in 128 bits before the
  // shift to KiB, e.g. 1000 blocks of 4096 bytes give 4000.
  return static_cast<int64_t>((static_cast<unsigned __int128>(info.f_bavail) * info.f_frsize) >> 10);
}

void EventLoop::Start(int id, int milliseconds) {
  std::lock_guard lock(mutex_);
  // Starting an existing id replaces its timer. The notify lets a sleeping Run recompute its wake
  // time.
  timers_[id] = Timer{milliseconds, steady_clock::now() + std::chrono::milliseconds(milliseconds)};
  wake_.notify_all();
}

void EventLoop::Stop(int id) {
  std::lock_guard lock(mutex_);
  timers_.erase(id);
}

void EventLoop::Post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(fn));
  wake_.notify_all();
}

void EventLoop::Quit() {
  std::lock_guard lock(mutex_);
  quit_ = true;
  wake_.notify_all();
}

void EventLoop::Run(steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (!posted_.empty()) {
      auto fn = std::move(posted_.front());
      posted_.pop_front();
      // Unlocked so fn can call Post, Start or Stop without deadlock.
      lock.unlock();
      fn();
      lock.lock();
      continue;
    }
    auto now = steady_clock::now();
    if (now >= deadline) break;
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (next == timers_.end() || it->second.due < next->second.due) next = it;
    if (next != timers_.end() && next->second.due <= now) {
      int id = next->first;
      // Due times step by one period, e.g. period 100, due 1000, now 1030 gives 1100; at now 1250
      // the catch-up below gives 1350.
      next->second.due += std::chrono::milliseconds(next->second.period);
      // A loop that fell far behind does not replay every missed tick.
      if (next->second.due < now) next->second.due = now + std::chrono::milliseconds(next->second.period);
      lock.unlock();
      if (onTick_) onTick_(id);
      lock.lock();
      continue;
    }
    // Capped: a far-off deadline may overflow the condition variable's clock.
    auto wakeAt = std::min(deadline, now + std::chrono::hours(1));
    if (next != timers_.end() && next->second.due < wakeAt) wakeAt = next->second.due;
    wake_.wait_until(lock, wakeAt);
  }
}

}  // namespace vigilorix::platform
