#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "rutil/Socket.hxx"

namespace resip {

// What a descriptor is waited for, and what happened to it.
using FdPollEventMask = unsigned;
constexpr FdPollEventMask FPEM_Read = 0x1;
constexpr FdPollEventMask FPEM_Write = 0x2;
constexpr FdPollEventMask FPEM_Error = 0x4;

// A descriptor's owner; told of the events its descriptor is ready for.
class FdPollItemIf {
 public:
  virtual ~FdPollItemIf() = default;
  // Called on the poll group's thread from waitAndProcess. The item may
  // delete itself or other items (after delPollItem) from inside the call.
  virtual void processPollEvent(FdPollEventMask mask) = 0;
};

// Names one registration of a poll group; invalid when default-made.
class FdPollItemHandle {
 public:
  FdPollItemHandle() = default;
  bool isValid() const { return mFd != INVALID_SOCKET; }
  Socket getFd() const { return mFd; }

 private:
  friend class FdPollGrp;
  explicit FdPollItemHandle(Socket fd) : mFd(fd) {}
  Socket mFd = INVALID_SOCKET;
};

// The wait of a loop whose next work is due in msTillNextProcess (UINT32_MAX:
// nothing due), as waitAndProcess takes it: "nothing due" is the largest wait
// the poll takes (about 24 days).
inline int pollWaitMs(uint32_t msTillNextProcess) {
  return static_cast<int>(std::min<uint32_t>(msTillNextProcess, std::numeric_limits<int>::max()));
}

// The stack thread's wait: an epoll set of descriptors, each with the item to
// tell when it is ready. Every operation belongs to the one thread that runs
// waitAndProcess (items may be added before that thread starts). Other threads
// wake it through a descriptor of their own, the EventThreadInterruptor.
// Non-release builds refuse (and log) registrations and changes from any
// other thread once the loop runs; removal stays open to teardown, which may
// run after the loop has ended.
class FdPollGrp {
 public:
  // Throws std::system_error when the epoll set cannot be made.
  FdPollGrp();
  ~FdPollGrp();
  FdPollGrp(const FdPollGrp&) = delete;
  FdPollGrp& operator=(const FdPollGrp&) = delete;

  static std::unique_ptr<FdPollGrp> create() { return std::make_unique<FdPollGrp>(); }
  const char* getImplName() const { return "epoll"; }

  // item is not owned and must stay alive until delPollItem. Invalid handle
  // (logged) when the descriptor cannot be added, for example twice.
  FdPollItemHandle addPollItem(Socket fd, FdPollEventMask mask, FdPollItemIf* item);
  void modPollItem(FdPollItemHandle handle, FdPollEventMask mask);
  // After this the item gets no further event, not even one already taken
  // from the kernel in the current waitAndProcess. Invalid handles are ignored.
  void delPollItem(FdPollItemHandle handle);

  // Waits at most ms milliseconds (0: only looks) and hands out what is
  // ready. True when at least one item was told of an event.
  bool waitAndProcess(int ms);

  // The epoll descriptor, so another loop can wait on this whole group.
  int getEPollFd() const { return mEpollFd; }

 private:
  // One slot per descriptor number; the generation tells events of a former
  // registration of the same number apart from those of the current one.
  struct Slot {
    FdPollItemIf* item = nullptr;
    uint32_t generation = 0;
  };

  Slot* slotFor(Socket fd);
  void dispatch(uint64_t cookie, uint32_t events);
  // False (logged) on a foreign thread in non-release builds.
  bool isOwningThread(const char* operation) const;

  int mEpollFd;
  std::thread::id mLoopThread;  // set by the first waitAndProcess
  std::vector<Slot> mSlots;
};

}  // namespace resip
