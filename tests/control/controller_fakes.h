// Stand-ins for what the controller drives, for tests on a manual clock.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "control/controller_ports.h"
#include "control/surveillance_controller.h"

namespace vigilorix::control::test {

// Timers and clock in one: Advance(ms) fires every due tick in time order.
class ManualTimers : public Timers, public Clock {
 public:
  // Arming again replaces the old entry. The first tick is due one period after the current time.
  void Start(int id, int milliseconds) override { running_[id] = {milliseconds, nowMs_ + milliseconds}; }
  void Stop(int id) override { running_.erase(id); }
  uint64_t MonotonicMs() override { return nowMs_; }
  // Only whole elapsed seconds count: 1500 ms past the start gives start + 1.
  std::time_t Now() override { return wallStart_ + static_cast<std::time_t>(nowMs_ / 1000); }

  bool IsRunning(int id) const { return running_.count(id) != 0; }
  void SetWallClock(std::time_t start) { wallStart_ = start; }
  uint64_t nowMs() const { return nowMs_; }

  // Runs time forward, delivering ticks; between ticks calls between(nowMs).
  template <typename Between>
  void Advance(uint64_t ms, SurveillanceController& controller, Between between) {
    uint64_t end = nowMs_ + ms;
    for (;;) {
      // The earliest due timer fires first; on a tie, min_element keeps the first, which is the
      // lowest id in the map.
      auto next = std::min_element(running_.begin(), running_.end(),
                                   [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
      // A tick due exactly at end still fires.
      if (next == running_.end() || next->second.due > end) break;
      // between sees the tick's time before nowMs_ moves there.
      between(next->second.due);
      nowMs_ = next->second.due;
      int id = next->first;
      // The next due time is set before OnTimer, so the controller may stop or restart this id
      // from inside the call. Example: period 100 from 0 and Advance(250) fires at 100 and 200,
      // and stops at 250 with the next tick due at 300.
      next->second.due += static_cast<uint64_t>(next->second.period);
      controller.OnTimer(id);
    }
    between(end);
    nowMs_ = end;
  }
  void Advance(uint64_t ms, SurveillanceController& controller) {
    Advance(ms, controller, [](uint64_t) {});
  }

 private:
  struct Running {
    int period;
    uint64_t due;
  };
  std::map<int, Running> running_;
  uint64_t nowMs_ = 0;
  std::time_t wallStart_ = 0;
};

class FixedDisk : public DiskSpace {
 public:
  // 2^30 KiB, 1 TiB free by default.
  int64_t freeKiB = 1 << 30;
  int64_t FreeKiB(const std::string&) override { return freeKiB; }
};

class RecordingView : public ControllerView {
 public:
  void EnableButton(Button button, bool enabled) override { enabled_[button] = enabled; }
  void SetLamp(int offset) override { lamp = offset; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowRecordedFiles() override { ++fileListRefreshes; }
  void ShowClock(std::time_t) override {}
  void SetMotionIndicator(bool) override {}
  // Only events is guarded by the mutex, here and in Count.
  void OnEvent(ControllerEvent event, const std::string& detail) override {
    std::lock_guard lock(mutex);
    events.emplace_back(event, detail);
  }
  bool Enabled(Button b) const {
    auto it = enabled_.find(b);
    // A button never set counts as enabled.
    return it == enabled_.end() ? true : it->second;
  }
  int Count(ControllerEvent e) {
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count_if(events.begin(), events.end(), [e](const auto& p) { return p.first == e; }));
  }

  // The lamp stays -1 until SetLamp is called.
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
    // Start fails when told to, or while a recording is already open; failed calls change nothing.
    if (!startSucceeds || open) return false;
    open = true;
    last = p;
    ++starts;
    return true;
  }
  // Stop without an open recording returns false and leaves stops unchanged.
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
  // Returns the assigned value, so it always reports true and marks streaming.
  bool StartStreaming() override { return streaming = true; }
  void StopStreaming() override { streaming = false; }
  void WaitStreamEnded() override {}
  bool setUpSucceeds = true;
  bool streaming = false;
};

}  // namespace vigilorix::control::test
