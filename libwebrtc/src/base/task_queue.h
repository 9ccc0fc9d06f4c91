#ifndef LIBWEBRTC_SRC_BASE_TASK_QUEUE_H_
#define LIBWEBRTC_SRC_BASE_TASK_QUEUE_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace libwebrtc {

// One library thread that runs posted tasks in order: immediate tasks in
// posting order, delayed tasks when due (equal due times in posting order).
// Tasks that capture an object keep it alive with a reference; stop() drops
// the tasks not yet run, which releases those references.
class TaskQueue {
 public:
  using Task = std::function<void()>;

  explicit TaskQueue(std::string name);
  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Posts after stop() are dropped: then false.
  bool post(Task task);
  // Queues the task in posting order without waking the thread: it runs
  // once the thread wakes for another task (a later post, a delayed task
  // falling due). For work that can wait for what follows it, which the
  // poster makes sure comes.
  void postWithoutWakeup(Task task);
  void postDelayed(Task task, int delay_ms);
  // Runs the task at `when` (at once when that has passed).
  void postAt(std::chrono::steady_clock::time_point when, Task task);
  // Waits until every task posted before the call has run. Returns at once
  // when called on the queue's own thread or after stop().
  void flush();
  // Ends the thread and drops the pending tasks. From another thread it
  // waits for a running task to finish; from a task on the queue itself it
  // lets the thread end after that task. Whoever owns the thread stops it
  // from outside, so that it is joined before that owner is gone.
  void stop();
  bool isCurrent() const;

 private:
  struct State;
  static void run(const std::shared_ptr<State>& state);

  // Shared with the thread, so a thread that outlives the queue object
  // (stopped from inside a task) still has its state.
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_BASE_TASK_QUEUE_H_
