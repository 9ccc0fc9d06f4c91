#include "base/task_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <utility>

namespace libwebrtc {

using Clock = std::chrono::steady_clock;

struct TaskQueue::State {
  explicit State(std::string queue_name) : name(std::move(queue_name)) {}

  const std::string name;
  std::mutex mutex;
  std::condition_variable wakeup;
  std::deque<Task> ready;                      // guarded by mutex
  std::multimap<Clock::time_point, Task> due;  // guarded by mutex
  bool stopping = false;                       // guarded by mutex
  std::thread::id thread_id;                   // written once before the first task
};

TaskQueue::TaskQueue(std::string name) : state_(std::make_shared<State>(std::move(name))) {
  std::promise<void> started;
  auto started_future = started.get_future();
  thread_ = std::thread([state = state_, &started] {
    state->thread_id = std::this_thread::get_id();
    started.set_value();
    run(state);
  });
  started_future.wait();
}

TaskQueue::~TaskQueue() {
  stop();
}

bool TaskQueue::post(Task task) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->stopping) {
    return false;
  }
  state_->ready.push_back(std::move(task));
  state_->wakeup.notify_one();
  return true;
}

void TaskQueue::postDelayed(Task task, int delay_ms) {
  postAt(Clock::now() + std::chrono::milliseconds(delay_ms < 0 ? 0 : delay_ms), std::move(task));
}

void TaskQueue::postAt(Clock::time_point when, Task task) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->stopping) {
    return;
  }
  state_->due.emplace(when, std::move(task));
  state_->wakeup.notify_one();
}

void TaskQueue::flush() {
  if (isCurrent()) {
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto done_future = done->get_future();
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stopping) {
      return;
    }
    state_->ready.push_back([done] { done->set_value(); });
    state_->wakeup.notify_one();
  }
  // A stop() before the marker runs drops it, which breaks the promise.
  done_future.wait();
}

void TaskQueue::stop() {
  std::deque<Task> dropped_ready;
  std::multimap<Clock::time_point, Task> dropped_due;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    dropped_ready.swap(state_->ready);
    dropped_due.swap(state_->due);
    state_->wakeup.notify_one();
  }
  // Dropped outside the lock: releasing a capture may post to this queue.
  dropped_ready.clear();
  dropped_due.clear();
  if (!thread_.joinable()) {
    return;
  }
  if (isCurrent()) {
    thread_.detach();  // it ends after the running task; the state stays with it
  } else {
    thread_.join();
  }
}

bool TaskQueue::isCurrent() const {
  return std::this_thread::get_id() == state_->thread_id;
}

void TaskQueue::run(const std::shared_ptr<State>& state) {
  std::unique_lock<std::mutex> lock(state->mutex);
  while (!state->stopping) {
    const auto now = Clock::now();
    while (!state->due.empty() && state->due.begin()->first <= now) {
      state->ready.push_back(std::move(state->due.begin()->second));
      state->due.erase(state->due.begin());
    }
    if (state->ready.empty()) {
      if (state->due.empty()) {
        state->wakeup.wait(lock);
      } else {
        // A copy: stop() may free the entry while this thread waits.
        const Clock::time_point next_due = state->due.begin()->first;
        state->wakeup.wait_until(lock, next_due);
      }
      continue;
    }
    Task task = std::move(state->ready.front());
    state->ready.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // release the captures before taking the lock again
    lock.lock();
  }
}

}  // namespace libwebrtc
