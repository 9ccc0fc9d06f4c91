#include "rutil/RecycledBlocks.hxx"

#include <sanitizer/asan_interface.h>

#include <new>

#include "velto/vlto_rtc/mutex.h"

namespace resip {

namespace {

constexpr size_t kSmallestBlock = 1024;
constexpr size_t kSizeClasses = 5;  // 1, 2, 4, 8 and 16 KB
constexpr size_t kBlocksPerClass = 16;
// Blocks move between a thread and the depot this many at a time.
constexpr size_t kBlocksPerMove = kBlocksPerClass / 2;
// The depot keeps up to 2 MB of each class: bursts of a few hundred
// messages in flight between two threads still find their blocks.
constexpr size_t kDepotBytesPerClass = 2 * 1024 * 1024;
constexpr size_t kDepotMostBlocks = kDepotBytesPerClass / kSmallestBlock;

// The smallest class that holds size, or kSizeClasses when none does.
size_t sizeClassOf(size_t size) {
  size_t sizeClass = 0;
  while (sizeClass < kSizeClasses && (kSmallestBlock << sizeClass) < size) {
    ++sizeClass;
  }
  return sizeClass;
}

// The blocks this thread keeps. Plain values, so that a block given back
// while the thread ends still finds them; the releaser frees the blocks when
// the thread ends and closes the shelves.
thread_local void* tBlocks[kSizeClasses][kBlocksPerClass];
thread_local size_t tCounts[kSizeClasses];
thread_local bool tClosed = false;

class BlockReleaser {
 public:
  void arm() {}
  ~BlockReleaser() {
    tClosed = true;
    for (size_t sizeClass = 0; sizeClass < kSizeClasses; ++sizeClass) {
      for (size_t i = 0; i < tCounts[sizeClass]; ++i) {
        ASAN_UNPOISON_MEMORY_REGION(tBlocks[sizeClass][i], kSmallestBlock << sizeClass);
        ::operator delete(tBlocks[sizeClass][i]);
      }
      tCounts[sizeClass] = 0;
    }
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
    vlto_rtc::MutexLock lock(mMutex);
    size_t moved = 0;
    while (moved < kBlocksPerMove && mCounts[sizeClass] > 0) {
      shelf[moved++] = mBlocks[sizeClass][--mCounts[sizeClass]];
    }
    return moved;
  }
  // Keeps the count blocks of the class from blocks it has room for;
  // returns how many it kept, the first ones.
  size_t keep(size_t sizeClass, void* const* blocks, size_t count) {
    vlto_rtc::MutexLock lock(mMutex);
    size_t kept = 0;
    const size_t room = kDepotBytesPerClass / (kSmallestBlock << sizeClass);
    while (kept < count && mCounts[sizeClass] < room) {
      mBlocks[sizeClass][mCounts[sizeClass]++] = blocks[kept++];
    }
    return kept;
  }

 private:
  vlto_rtc::Mutex mMutex;
  void* mBlocks[kSizeClasses][kDepotMostBlocks] VLTO_GUARDED_BY(mMutex) = {};
  size_t mCounts[kSizeClasses] VLTO_GUARDED_BY(mMutex) = {};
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
  for (size_t i = kept; i < kBlocksPerMove; ++i) {
    ASAN_UNPOISON_MEMORY_REGION(surplus[i], kSmallestBlock << sizeClass);
    ::operator delete(surplus[i]);
  }
  tCounts[sizeClass] -= kBlocksPerMove;
}

}  // namespace

void* RecycledBlocks::take(size_t& size) {
  const size_t sizeClass = sizeClassOf(size);
  if (sizeClass == kSizeClasses) {
    return ::operator new(size);
  }
  size = kSmallestBlock << sizeClass;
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
  if (tCounts[sizeClass] == kBlocksPerClass) {
    moveSurplus(sizeClass);
  }
  // Poisoned while kept: a use of the freed block is still caught.
  ASAN_POISON_MEMORY_REGION(block, kSmallestBlock << sizeClass);
  tBlocks[sizeClass][tCounts[sizeClass]++] = block;
}

}  // namespace resip
