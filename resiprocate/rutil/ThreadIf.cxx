#include "rutil/ThreadIf.hxx"

#include <chrono>

#include "rutil/Logger.hxx"

namespace resip {

ThreadIf::~ThreadIf() {
  shutdown();
  join();
}

void ThreadIf::run() {
  if (mThread.joinable()) {
    return;
  }
  mShutdown = false;
  mThread = std::thread([this] { thread(); });
}

void ThreadIf::join() {
  if (!mThread.joinable()) {
    return;
  }
  if (mThread.get_id() == std::this_thread::get_id()) {
    ErrLog(<< "A thread cannot join itself");
    return;
  }
  mThread.join();
}

void ThreadIf::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mShutdownMutex);
    mShutdown = true;
  }
  mShutdownCondition.notify_all();
}

bool ThreadIf::waitForShutdown(int ms) const {
  std::unique_lock<std::mutex> lock(mShutdownMutex);
  return mShutdownCondition.wait_for(lock, std::chrono::milliseconds(ms),
                                     [this] { return mShutdown.load(); });
}

}  // namespace resip
