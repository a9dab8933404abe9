/*
 * Runs a body function on a thread of its own for each Start, keeping every run in runs_ until it
 * is reaped or joined. Each Run pairs a thread with a Control; the Control's mutex guards stop_
 * and finished_. The body checks stopRequested or sleeps in WaitUntil, and RequestStop cuts that
 * sleep short. A run that has been asked to stop but is still ending does not block a new Start.
 */
#include "capture/stream_thread.h"

namespace vigilorix::capture {

bool StreamThread::Control::stopRequested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

bool StreamThread::Control::WaitUntil(std::chrono::steady_clock::time_point when) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate catches a stop that came before the wait; the result is true when the time came
  // without a stop.
  wake_.wait_until(lock, when, [this] { return stop_; });
  return !stop_;
}

StreamThread::~StreamThread() {
  RequestStop();
  Join();
}

bool StreamThread::Start(std::function<void(Control&)> body) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& run : runs_) {
    std::lock_guard<std::mutex> runLock(run->control.mutex_);
    // Refuses while a run is neither asked to stop nor finished.
    if (!run->control.stop_ && !run->control.finished_) return false;
  }
  ReapFinished();
  auto run = std::make_unique<Run>();
  Run* raw = run.get();
  runs_.push_back(std::move(run));
  // `raw` stays valid: a Run is erased only after its thread is joined.
  raw->thread = std::thread([raw, body = std::move(body)] {
    body(raw->control);
    std::lock_guard<std::mutex> runLock(raw->control.mutex_);
    raw->control.finished_ = true;
  });
  return true;
}

void StreamThread::RequestStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& run : runs_) {
    {
      std::lock_guard<std::mutex> runLock(run->control.mutex_);
      run->control.stop_ = true;
    }
    run->control.wake_.notify_all();
  }
}

bool StreamThread::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& run : runs_) {
    std::lock_guard<std::mutex> runLock(run->control.mutex_);
    if (!run->control.stop_ && !run->control.finished_) return true;
  }
  return false;
}

// Unlike running(), this also counts runs that were asked to stop but whose body has not yet
// returned.
bool StreamThread::busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& run : runs_) {
    std::lock_guard<std::mutex> runLock(run->control.mutex_);
    if (!run->control.finished_) return true;
  }
  return false;
}

void StreamThread::ReapFinished() {
  // Only threads whose body has returned: joining them cannot block for long.
  for (auto it = runs_.begin(); it != runs_.end();) {
    bool finished;
    {
      std::lock_guard<std::mutex> runLock((*it)->control.mutex_);
      finished = (*it)->control.finished_;
    }
    if (finished) {
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = runs_.erase(it);
    } else {
      ++it;
    }
  }
}

void StreamThread::Join() {
  std::vector<std::unique_ptr<Run>> runs;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Joining outside mutex_ keeps running() and busy() from waiting behind a long body.
    runs.swap(runs_);
  }
  for (auto& run : runs)
    if (run->thread.joinable()) run->thread.join();
}

}  // namespace vigilorix::capture
