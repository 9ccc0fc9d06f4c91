/*
 * Starts, stops and joins one std::thread that runs the subclass's thread(). Shutdown only raises
 * a flag and wakes waiters. The loop has to notice the flag itself, and join() then waits for it
 * to return.
 */
#include "rutil/ThreadIf.hxx"

#include <chrono>
#include <exception>

#include "rutil/BaseException.hxx"
#include "rutil/Logger.hxx"

namespace resip {

ThreadIf::~ThreadIf() {
  shutdown();
  join();
}

void ThreadIf::run() {
  // joinable() stays true after thread() has returned, so a restart needs join() first.
  if (mThread.joinable()) {
    return;
  }
  // Cleared before the new thread exists, so a restarted loop does not see the earlier request; a
  // shutdown() made before run() is forgotten too.
  mShutdown = false;
  mThread = std::thread([this] { thread(); });
}

void ThreadIf::runPassesUntilShutdown(const char* who, const std::function<void()>& pass) {
  while (!isShutdown()) {
    try {
      pass();
    } catch (const BaseException& e) {
      ErrLog(<< who << " caught: " << e);
    } catch (const std::exception& e) {
      ErrLog(<< who << " caught: " << e.what());
    }
  }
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
    vlto_rtc::MutexLock lock(mShutdownMutex);
    mShutdown = true;
  }
  mShutdownCondition.notify_all();
}

bool ThreadIf::waitForShutdown(int ms) const {
  vlto_rtc::MutexLock lock(mShutdownMutex);
  return lock.waitFor(mShutdownCondition, std::chrono::milliseconds(ms),
                      [this] { return mShutdown.load(); });
}

}  // namespace resip
