#include "stack/EventThreadInterruptor.hxx"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

namespace resip {

EventThreadInterruptor::EventThreadInterruptor(FdPollGrp& pollGrp)
    : mPollGrp(pollGrp), mEventFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (mEventFd < 0) {
    throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  mPollItemHandle = mPollGrp.addPollItem(mEventFd, FPEM_Read, this);
}

EventThreadInterruptor::~EventThreadInterruptor() {
  mPollGrp.delPollItem(mPollItemHandle);
  close(mEventFd);
}

void EventThreadInterruptor::interrupt() {
  if (mPending.exchange(true)) {
    return;
  }
  // The counter only saturates after 2^64 - 2 unread wake-ups; a failed
  // write (EAGAIN) then still leaves the descriptor readable.
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(mEventFd, &one, sizeof(one));
}

// Cleared after the read: an interrupt that found the flag still set came
// before the clear, so its queue is looked at after this returns; one after
// the clear writes again. Cleared before the read, a write that fell between
// the two was read away and left the flag set with nothing to read, and every
// later wake-up was lost until the poll timed out.
void EventThreadInterruptor::processPollEvent(FdPollEventMask /*mask*/) {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = read(mEventFd, &count, sizeof(count));
  mPending = false;
}

}  // namespace resip
