/*
 * Waits on an epoll set and passes each ready descriptor's events to the item registered for it.
 * Registration stores the item in a slot indexed by descriptor number and gives the kernel a
 * cookie made of that number and the slot's generation. waitAndProcess takes a batch of events,
 * and dispatch uses the cookie to find the slot and drop events whose registration has ended.
 * Removal raises the generation, which lets items remove themselves or others while a batch is
 * being handed out.
 */
#include "rutil/FdPollGrp.hxx"

#include <errno.h>
#include <string.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <system_error>

#include "rutil/Logger.hxx"

namespace resip {

namespace {

// Limits one batch, not the number of descriptors; with level-triggered epoll, those left out are
// reported by a later wait.
constexpr int kMaxEventsPerWait = 64;

// Error and hang-up need no bit here, since epoll reports them whatever was asked for.
uint32_t toEpollEvents(FdPollEventMask mask) {
  uint32_t events = 0;
  if (mask & FPEM_Read) {
    events |= EPOLLIN;
  }
  if (mask & FPEM_Write) {
    events |= EPOLLOUT;
  }
  return events;
}

// A hang-up still leaves data to read; the reader sees the end of the stream
// after it, so it is handed out as readable, not as an error.
FdPollEventMask toMask(uint32_t events) {
  FdPollEventMask mask = 0;
  if (events & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) {
    mask |= FPEM_Read;
  }
  if (events & EPOLLOUT) {
    mask |= FPEM_Write;
  }
  if (events & EPOLLERR) {
    mask |= FPEM_Error;
  }
  return mask;
}

// Generation in the upper half, descriptor in the lower: fd 7 in generation 2 gives
// 0x0000000200000007.
uint64_t makeCookie(Socket fd, uint32_t generation) {
  return (uint64_t{generation} << 32) | static_cast<uint32_t>(fd);
}

}  // namespace

FdPollGrp::FdPollGrp() : mEpollFd(epoll_create1(EPOLL_CLOEXEC)) {
  if (mEpollFd < 0) {
    throw std::system_error(errno, std::generic_category(), "epoll_create1");
  }
}

FdPollGrp::~FdPollGrp() {
  close(mEpollFd);
}

// Grows the table on demand, which can move every slot, so a returned pointer holds only until the
// next call. Null for a negative descriptor.
FdPollGrp::Slot* FdPollGrp::slotFor(Socket fd) {
  if (fd < 0) {
    return nullptr;
  }
  if (static_cast<size_t>(fd) >= mSlots.size()) {
    mSlots.resize(static_cast<size_t>(fd) + 1);
  }
  return &mSlots[static_cast<size_t>(fd)];
}

bool FdPollGrp::isOwningThread(const char* operation) const {
#ifdef NDEBUG
  (void)operation;
  return true;
#else
  if (mLoopThread == std::thread::id() || mLoopThread == std::this_thread::get_id()) {
    return true;
  }
  ErrLog(<< "FdPollGrp::" << operation << " refused on a thread that does not run the poll");
  return false;
#endif
}

// The slot is filled only after epoll accepted the descriptor, so a failed add leaves it free for
// another try.
FdPollItemHandle FdPollGrp::addPollItem(Socket fd, FdPollEventMask mask, FdPollItemIf* item) {
  if (!isOwningThread("addPollItem")) {
    return FdPollItemHandle();
  }
  Slot* slot = slotFor(fd);
  if (slot == nullptr || item == nullptr || slot->item != nullptr) {
    ErrLog(<< "Refused poll item for fd " << fd);
    return FdPollItemHandle();
  }
  epoll_event event{};
  event.events = toEpollEvents(mask);
  event.data.u64 = makeCookie(fd, slot->generation);
  if (epoll_ctl(mEpollFd, EPOLL_CTL_ADD, fd, &event) != 0) {
    ErrLog(<< "epoll_ctl(ADD) failed for fd " << fd << ": " << strerror(errno));
    return FdPollItemHandle();
  }
  slot->item = item;
  return FdPollItemHandle(fd);
}

void FdPollGrp::modPollItem(FdPollItemHandle handle, FdPollEventMask mask) {
  if (!isOwningThread("modPollItem")) {
    return;
  }
  Slot* slot = slotFor(handle.getFd());
  if (slot == nullptr || slot->item == nullptr) {
    return;
  }
  epoll_event event{};
  event.events = toEpollEvents(mask);
  // EPOLL_CTL_MOD replaces the stored data along with the events, so the same cookie has to be
  // given again.
  event.data.u64 = makeCookie(handle.getFd(), slot->generation);
  if (epoll_ctl(mEpollFd, EPOLL_CTL_MOD, handle.getFd(), &event) != 0) {
    ErrLog(<< "epoll_ctl(MOD) failed for fd " << handle.getFd() << ": " << strerror(errno));
  }
}

void FdPollGrp::delPollItem(FdPollItemHandle handle) {
  Slot* slot = slotFor(handle.getFd());
  if (slot == nullptr || slot->item == nullptr) {
    return;
  }
  // Fails harmlessly when the descriptor was closed first: the kernel has
  // then dropped it from the set already.
  epoll_ctl(mEpollFd, EPOLL_CTL_DEL, handle.getFd(), nullptr);
  slot->item = nullptr;
  // If the number is registered again during the same batch, events already fetched still carry
  // the old generation and don't reach the new item.
  ++slot->generation;
}

bool FdPollGrp::waitAndProcess(int ms) {
  if (mLoopThread == std::thread::id()) {
    mLoopThread = std::this_thread::get_id();
  }
  epoll_event events[kMaxEventsPerWait];
  // epoll_wait takes a negative timeout as endless, so negative values are turned into a mere
  // look.
  const int count = epoll_wait(mEpollFd, events, kMaxEventsPerWait, ms < 0 ? 0 : ms);
  if (count < 0) {
    // A signal that interrupts the wait is no error; the caller simply sees that nothing was
    // handled.
    if (errno != EINTR) {
      ErrLog(<< "epoll_wait failed: " << strerror(errno));
    }
    return false;
  }
  for (int i = 0; i < count; ++i) {
    dispatch(events[i].data.u64, events[i].events);
  }
  return count > 0;
}

void FdPollGrp::dispatch(uint64_t cookie, uint32_t events) {
  const Socket fd = static_cast<Socket>(cookie & 0xffffffffu);
  const uint32_t generation = static_cast<uint32_t>(cookie >> 32);
  Slot* slot = slotFor(fd);
  if (slot->item == nullptr || slot->generation != generation) {
    return;  // removed earlier in this batch
  }
  // The slot is not touched after this call: the item may add descriptors, which can move the
  // table, or delete itself.
  slot->item->processPollEvent(toMask(events));
}

}  // namespace resip
