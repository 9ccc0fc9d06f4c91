#include "base/task_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace {

using libwebrtc::TaskQueue;

// Tasks queued without a wake-up keep their place among the others: the
// thread runs them when something else wakes it.
TEST(TaskQueueTest, TasksQueuedWithoutWakeupRunInPostingOrderAtTheNextWakeup) {
  TaskQueue queue("test");
  std::vector<int> order;  // the queue's thread's until flush() returns
  queue.postWithoutWakeup([&order] { order.push_back(1); });
  queue.postWithoutWakeup([&order] { order.push_back(2); });
  queue.post([&order] { order.push_back(3); });
  queue.flush();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(TaskQueueTest, ADelayedTaskFallingDueRunsTheTasksQueuedBeforeIt) {
  TaskQueue queue("test");
  std::vector<int> order;
  std::promise<void> done;
  queue.postDelayed(
      [&order, &done] {
        order.push_back(2);
        done.set_value();
      },
      20);
  queue.postWithoutWakeup([&order] { order.push_back(1); });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  queue.flush();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(TaskQueueTest, TasksQueuedAfterStopAreDropped) {
  TaskQueue queue("test");
  queue.stop();
  bool ran = false;
  queue.postWithoutWakeup([&ran] { ran = true; });
  EXPECT_FALSE(queue.post([&ran] { ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
