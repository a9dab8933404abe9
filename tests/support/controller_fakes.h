// Stand-ins for what the controller drives, for tests on a manual clock:
// timers and clock, disk space, a view that records what it was told, and a
// recorder and capture device that only count.
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "control/controller_ports.h"
#include "control/surveillance_controller.h"

namespace vigilorix::control::test {

// Timers and clock in one: Advance(ms) fires every due tick in time order.
// Start and Stop may come from the capture thread while the test thread
// advances; ticks are delivered on the advancing thread.
class ManualTimers : public Timers, public Clock {
 public:
  void Start(int id, int milliseconds) override {
    std::lock_guard lock(mutex_);
    running_[id] = {milliseconds, nowMs_ + milliseconds};
  }
  void Stop(int id) override {
    std::lock_guard lock(mutex_);
    running_.erase(id);
  }
  uint64_t MonotonicMs() override {
    std::lock_guard lock(mutex_);
    return nowMs_;
  }
  std::time_t Now() override {
    std::lock_guard lock(mutex_);
    return wallStart_ + static_cast<std::time_t>(nowMs_ / 1000);
  }

  bool IsRunning(int id) {
    std::lock_guard lock(mutex_);
    return running_.count(id) != 0;
  }
  void SetWallClock(std::time_t start) {
    std::lock_guard lock(mutex_);
    wallStart_ = start;
  }
  uint64_t nowMs() {
    std::lock_guard lock(mutex_);
    return nowMs_;
  }

  // Runs time forward, delivering ticks to target.OnTimer(id); before each
  // tick, and at the end, calls between(ms) with the time about to be reached.
  template <typename Target, typename Between>
  void Advance(uint64_t ms, Target& target, Between between) {
    uint64_t end = nowMs() + ms;
    for (;;) {
      std::unique_lock lock(mutex_);
      auto next = std::min_element(running_.begin(), running_.end(),
                                   [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
      if (next == running_.end() || next->second.due > end) break;
      const uint64_t due = next->second.due;
      const int id = next->first;
      next->second.due += static_cast<uint64_t>(next->second.period);
      lock.unlock();
      between(due);
      lock.lock();
      nowMs_ = due;
      lock.unlock();
      target.OnTimer(id);
    }
    between(end);
    std::lock_guard lock(mutex_);
    nowMs_ = end;
  }
  template <typename Target>
  void Advance(uint64_t ms, Target& target) {
    Advance(ms, target, [](uint64_t) {});
  }

 private:
  struct Running {
    int period;
    uint64_t due;
  };
  std::mutex mutex_;
  std::map<int, Running> running_;
  uint64_t nowMs_ = 0;
  std::time_t wallStart_ = 0;
};

class FixedDisk : public DiskSpace {
 public:
  // Set from the test thread while the capture thread may ask.
  std::atomic<int64_t> freeKiB = 1 << 30;
  // When set, what the files in this folder hold is taken off freeKiB, so
  // deleting one frees its size. Set before the engine starts.
  std::string folder;
  int64_t FreeKiB(const std::string&) override {
    int64_t used = 0;
    std::error_code ec;
    if (!folder.empty())
      for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec)) used += static_cast<int64_t>(entry.file_size(ec) / 1024);
    return freeKiB - used;
  }
};

// Calls may come from the capture thread: every one is taken under `mutex`.
class RecordingView : public ControllerView {
 public:
  void EnableButton(Button button, bool enabled) override {
    std::lock_guard lock(mutex);
    enabled_[button] = enabled;
  }
  void SetLamp(int offset) override {
    std::lock_guard lock(mutex);
    lamp = offset;
  }
  void ShowMessage(const std::string& text) override {
    std::lock_guard lock(mutex);
    messages.push_back(text);
  }
  void ShowRecordedFiles() override {
    std::lock_guard lock(mutex);
    ++fileListRefreshes;
  }
  void ShowClock(std::time_t) override {}
  void SetMotionIndicator(bool) override {}
  void OnEvent(ControllerEvent event, const std::string& detail) override {
    std::lock_guard lock(mutex);
    events.emplace_back(event, detail);
  }
  bool Enabled(Button b) {
    std::lock_guard lock(mutex);
    auto it = enabled_.find(b);
    return it == enabled_.end() ? true : it->second;
  }
  int Count(ControllerEvent e) {
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count_if(events.begin(), events.end(), [e](const auto& p) { return p.first == e; }));
  }
  // The details of every event of that kind, in order.
  std::vector<std::string> Details(ControllerEvent e) {
    std::lock_guard lock(mutex);
    std::vector<std::string> details;
    for (const auto& [event, detail] : events)
      if (event == e) details.push_back(detail);
    return details;
  }
  std::vector<std::string> Messages() {
    std::lock_guard lock(mutex);
    return messages;
  }

  int lamp = -1;
  int fileListRefreshes = 0;
  std::vector<std::string> messages;
  std::mutex mutex;
  std::vector<std::pair<ControllerEvent, std::string>> events;

 private:
  std::map<Button, bool> enabled_;
};

class FakeRecorder : public Recorder {
 public:
  bool Start(const recording::RecordingParameters& p) override {
    if (!startSucceeds || open) return false;
    open = true;
    last = p;
    ++starts;
    return true;
  }
  bool Stop() override {
    if (!open) return false;
    open = false;
    ++stops;
    return true;
  }
  std::string StartError() override { return startSucceeds ? "" : startError; }
  std::string Failure() override { return failWrites ? "disk full" : ""; }

  bool startSucceeds = true;
  std::string startError;
  bool failWrites = false;
  bool open = false;
  int starts = 0;
  int stops = 0;
  recording::RecordingParameters last;
};

class FakeCapture : public CaptureControl {
 public:
  bool SetUpCapture(int) override { return setUpSucceeds; }
  bool StartStreaming() override { return streaming = true; }
  void StopStreaming() override { streaming = false; }
  void WaitStreamEnded() override {}
  bool setUpSucceeds = true;
  bool streaming = false;
};

}  // namespace vigilorix::control::test
