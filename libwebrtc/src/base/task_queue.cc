#include "base/task_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <utility>

#include "base/mutex.h"

namespace libwebrtc {

using Clock = std::chrono::steady_clock;

struct TaskQueue::State {
  explicit State(std::string queue_name) : name(std::move(queue_name)) {}

  // The next task to run, waiting until one is due; an empty one once the
  // queue stops.
  Task next();

  const std::string name;
  Mutex mutex;
  std::condition_variable wakeup;
  std::deque<Task> ready WEBRTC_GUARDED_BY(mutex);
  std::multimap<Clock::time_point, Task> due WEBRTC_GUARDED_BY(mutex);
  bool stopping WEBRTC_GUARDED_BY(mutex) = false;
  std::thread::id thread_id;  // written once before the first task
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
  MutexLock lock(state_->mutex);
  if (state_->stopping) {
    return false;
  }
  state_->ready.push_back(std::move(task));
  state_->wakeup.notify_one();
  return true;
}

void TaskQueue::postWithoutWakeup(Task task) {
  MutexLock lock(state_->mutex);
  if (!state_->stopping) {
    state_->ready.push_back(std::move(task));
  }
}

void TaskQueue::postDelayed(Task task, int delay_ms) {
  postAt(Clock::now() + std::chrono::milliseconds(delay_ms < 0 ? 0 : delay_ms), std::move(task));
}

void TaskQueue::postAt(Clock::time_point when, Task task) {
  MutexLock lock(state_->mutex);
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
    MutexLock lock(state_->mutex);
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
    MutexLock lock(state_->mutex);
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

TaskQueue::Task TaskQueue::State::next() {
  MutexLock lock(mutex);
  while (!stopping) {
    const auto now = Clock::now();
    while (!due.empty() && due.begin()->first <= now) {
      ready.push_back(std::move(due.begin()->second));
      due.erase(due.begin());
    }
    if (!ready.empty()) {
      Task task = std::move(ready.front());
      ready.pop_front();
      return task;
    }
    if (due.empty()) {
      lock.wait(wakeup);
    } else {
      // A copy: stop() may free the entry while this thread waits.
      const Clock::time_point next_due = due.begin()->first;
      lock.waitUntil(wakeup, next_due);
    }
  }
  return nullptr;
}

void TaskQueue::run(const std::shared_ptr<State>& state) {
  // Each task runs without the lock and is released (with its captures)
  // before the next is taken.
  while (Task task = state->next()) {
    task();
  }
}

}  // namespace libwebrtc
