#include "rutil/RecycledBlocks.hxx"

#include <malloc.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <new>

#include "velto/vlto_rtc/mutex.h"

namespace resip {

namespace {

// Half steps up to 1 KB keep the spare room of the many short buffers
// (header values, encoded messages) under a third of their blocks.
constexpr size_t kClassSizes[] = {32,  48,  64,   96,   128,  192,  256,  384,
                                  512, 768, 1024, 2048, 4096, 8192, 16384};
constexpr size_t kSizeClasses = sizeof(kClassSizes) / sizeof(kClassSizes[0]);
constexpr size_t kLargestHalfStep = 1024;
constexpr size_t kBlocksPerClass = 16;
// Blocks move between a thread and the depot this many at a time.
constexpr size_t kBlocksPerMove = kBlocksPerClass / 2;
// The depot keeps up to 2 MB of each class, and no more than 2048 blocks:
// bursts of a few hundred messages in flight between two threads still
// find their blocks.
constexpr size_t kDepotBytesPerClass = 2 * 1024 * 1024;
constexpr size_t kDepotMostBlocks = 2048;

size_t log2Ceil(size_t size) {
  return size <= 1 ? 0 : 64 - static_cast<size_t>(__builtin_clzll(size - 1));
}

// The smallest class that holds size, or kSizeClasses when none does.
size_t sizeClassOf(size_t size) {
  if (size <= kClassSizes[0]) {
    return 0;
  }
  if (size > kClassSizes[kSizeClasses - 1]) {
    return kSizeClasses;
  }
  const size_t log = log2Ceil(size);  // 6 for 33..64
  if (size > kLargestHalfStep) {
    return log;  // 2 KB is class 11
  }
  // Two classes per power of two: three quarters of it, and the whole.
  const size_t whole = 2 * (log - 5);
  return size <= (size_t{3} << (log - 2)) ? whole - 1 : whole;
}

// Kept blocks are poisoned (see give) until they leave.
void freeKeptBlocks(void* const* blocks, size_t count, size_t sizeClass) {
  for (size_t i = 0; i < count; ++i) {
    ASAN_UNPOISON_MEMORY_REGION(blocks[i], kClassSizes[sizeClass]);
    ::operator delete(blocks[i]);
  }
}

// The blocks this thread keeps. Plain values, so that a block given back
// while the thread ends still finds them; the releaser frees the blocks when
// the thread ends and closes the shelves. Only this thread touches them.
thread_local void* tBlocks[kSizeClasses][kBlocksPerClass];
thread_local size_t tCounts[kSizeClasses];
thread_local bool tClosed = false;

// What this thread's loop knows of its idleness (see releaseWhenIdle):
// whether a block was taken or given, or one moved to the depot, since it
// last looked; whether a release is due once idle; since when it is idle.
thread_local bool tUsed = false;
thread_local bool tFedDepot = false;
thread_local bool tReleaseDue = false;
thread_local std::chrono::steady_clock::time_point tIdleSince;

void freeShelves() {
  for (size_t sizeClass = 0; sizeClass < kSizeClasses; ++sizeClass) {
    freeKeptBlocks(tBlocks[sizeClass], tCounts[sizeClass], sizeClass);
    tCounts[sizeClass] = 0;
  }
}

class BlockReleaser {
 public:
  void arm() {}
  ~BlockReleaser() {
    tClosed = true;
    freeShelves();
  }
};
thread_local BlockReleaser tReleaser;

// Where one thread's surplus waits for a thread that runs short. Messages
// mostly flow one way between two threads (the stack's thread makes a
// request, the dialog layer's frees it), so without it one thread's
// shelves overflow into the allocator while the other's stay empty.
class Depot {
 public:
  // Moves up to kBlocksPerMove blocks of the class onto shelf; returns how
  // many.
  size_t takeInto(size_t sizeClass, void** shelf) {
    Class& kept = mClasses[sizeClass];
    vlto_rtc::MutexLock lock(kept.mutex);
    size_t moved = 0;
    while (moved < kBlocksPerMove && kept.count > 0) {
      shelf[moved++] = kept.blocks[--kept.count];
    }
    return moved;
  }
  // Keeps the count blocks of the class from blocks it has room for;
  // returns how many it kept, the first ones.
  size_t keep(size_t sizeClass, void* const* blocks, size_t count) {
    Class& kept = mClasses[sizeClass];
    vlto_rtc::MutexLock lock(kept.mutex);
    size_t taken = 0;
    const size_t room = std::min(kDepotMostBlocks, kDepotBytesPerClass / kClassSizes[sizeClass]);
    while (taken < count && kept.count < room) {
      kept.blocks[kept.count++] = blocks[taken++];
    }
    return taken;
  }
  // Frees every block kept, a class at a time.
  void release() {
    for (size_t sizeClass = 0; sizeClass < kSizeClasses; ++sizeClass) {
      Class& kept = mClasses[sizeClass];
      vlto_rtc::MutexLock lock(kept.mutex);
      freeKeptBlocks(kept.blocks, kept.count, sizeClass);
      kept.count = 0;
    }
  }
  size_t bytes() {
    size_t total = 0;
    for (size_t sizeClass = 0; sizeClass < kSizeClasses; ++sizeClass) {
      Class& kept = mClasses[sizeClass];
      vlto_rtc::MutexLock lock(kept.mutex);
      total += kept.count * kClassSizes[sizeClass];
    }
    return total;
  }

 private:
  // A lock for each class: the two directions of a flow between threads
  // mostly move blocks of different sizes.
  struct Class {
    vlto_rtc::Mutex mutex;
    void* blocks[kDepotMostBlocks] VLTO_GUARDED_BY(mutex) = {};
    size_t count VLTO_GUARDED_BY(mutex) = 0;
  };
  Class mClasses[kSizeClasses];
};

// Never destroyed: a thread may give back blocks while the process ends.
Depot& depot() {
  static Depot* const theDepot = new Depot;
  return *theDepot;
}

// Makes room on a full shelf: half of it goes to the depot, or to the
// allocator when the depot is full as well.
void moveSurplus(size_t sizeClass) {
  void** surplus = &tBlocks[sizeClass][kBlocksPerClass - kBlocksPerMove];
  const size_t kept = depot().keep(sizeClass, surplus, kBlocksPerMove);
  freeKeptBlocks(surplus + kept, kBlocksPerMove - kept, sizeClass);
  tCounts[sizeClass] -= kBlocksPerMove;
  tFedDepot = tFedDepot || kept > 0;
}

// Frees what this thread and the depot keep. The heap then holds the freed
// blocks among the rest of its free memory, most of it in pages that
// nothing uses: malloc_trim hands those back to the system.
void releaseKept() {
  freeShelves();
  depot().release();
  ::malloc_trim(0);
}

}  // namespace

void* RecycledBlocks::take(size_t& size) {
  const size_t sizeClass = sizeClassOf(size);
  if (sizeClass == kSizeClasses) {
    return ::operator new(size);
  }
  size = kClassSizes[sizeClass];
  tUsed = true;
  if (tCounts[sizeClass] == 0 && !tClosed) {
    tReleaser.arm();  // what the shelf gets now goes when the thread ends
    tCounts[sizeClass] = depot().takeInto(sizeClass, tBlocks[sizeClass]);
  }
  if (tCounts[sizeClass] == 0) {
    return ::operator new(size);
  }
  void* block = tBlocks[sizeClass][--tCounts[sizeClass]];
  ASAN_UNPOISON_MEMORY_REGION(block, size);
  return block;
}

void RecycledBlocks::give(void* block, size_t size) {
  // A block whose size has a class was taken with the whole class's size.
  const size_t sizeClass = sizeClassOf(size);
  if (sizeClass == kSizeClasses || tClosed) {
    ::operator delete(block);
    return;
  }
  tReleaser.arm();  // its first use on a thread schedules the release
  tUsed = true;
  if (tCounts[sizeClass] == kBlocksPerClass) {
    moveSurplus(sizeClass);
  }
  // Poisoned while kept: a use of the freed block is still caught.
  ASAN_POISON_MEMORY_REGION(block, kClassSizes[sizeClass]);
  tBlocks[sizeClass][tCounts[sizeClass]++] = block;
}

uint32_t RecycledBlocks::releaseWhenIdle(std::chrono::steady_clock::time_point now) {
  if (tUsed) {
    tUsed = false;
    tIdleSince = now;
    tReleaseDue = tReleaseDue || tFedDepot || shelfBytes() > kKeptWhileIdle;
    tFedDepot = false;
  }
  if (!tReleaseDue) {
    return UINT32_MAX;
  }
  const auto idle = now - tIdleSince;
  if (idle < kIdleAfter) {
    return static_cast<uint32_t>(
        std::chrono::ceil<std::chrono::milliseconds>(kIdleAfter - idle).count());
  }
  releaseKept();
  tReleaseDue = false;
  return UINT32_MAX;
}

size_t RecycledBlocks::shelfBytes() {
  size_t total = 0;
  for (size_t sizeClass = 0; sizeClass < kSizeClasses; ++sizeClass) {
    total += tCounts[sizeClass] * kClassSizes[sizeClass];
  }
  return total;
}

size_t RecycledBlocks::depotBytes() {
  return depot().bytes();
}

}  // namespace resip
