// The streaming thread of a capture driver. StopStreaming must not wait for
// the thread (it runs under stateLock, which a callback in progress may be
// waiting for), so stopping only raises a flag; the thread leaves after the
// callback in progress, and Join collects it later, outside the lock. A new
// start while an old thread is still finishing gets a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vigilorix::capture {

class StreamThread {
 public:
  // What the body gets to pace itself and to notice a stop.
  class Control {
   public:
    bool stopRequested() const;
    // Sleeps until `when`; false (at once) when a stop is requested meanwhile.
    bool WaitUntil(std::chrono::steady_clock::time_point when);

   private:
    friend class StreamThread;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool finished_ = false;
  };

  StreamThread() = default;
  ~StreamThread();  // stops and joins
  StreamThread(const StreamThread&) = delete;
  StreamThread& operator=(const StreamThread&) = delete;

  // Runs body on a new thread. False when a stream is already running.
  bool Start(std::function<void(Control&)> body);
  // Asks the running stream to stop; returns at once.
  void RequestStop();
  // A stream was started, has not been asked to stop and has not ended.
  bool running() const;
  // Some stream thread, stopped or not, has not yet left its body.
  bool busy() const;
  // Waits for every stream thread started so far to end.
  void Join();

 private:
  struct Run {
    std::thread thread;
    Control control;
  };
  void ReapFinished();

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Run>> runs_;
};

}  // namespace vigilorix::capture
