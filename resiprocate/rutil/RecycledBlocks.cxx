#include "rutil/RecycledBlocks.hxx"

#include <sanitizer/asan_interface.h>

#include <new>

namespace resip {

namespace {

constexpr size_t kSmallestBlock = 1024;
constexpr size_t kSizeClasses = 5;  // 1, 2, 4, 8 and 16 KB
constexpr size_t kBlocksPerClass = 16;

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

}  // namespace

void* RecycledBlocks::take(size_t& size) {
  const size_t sizeClass = sizeClassOf(size);
  if (sizeClass == kSizeClasses) {
    return ::operator new(size);
  }
  size = kSmallestBlock << sizeClass;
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
  if (sizeClass == kSizeClasses || tClosed || tCounts[sizeClass] == kBlocksPerClass) {
    ::operator delete(block);
    return;
  }
  tReleaser.arm();  // its first use on a thread schedules the release
  // Poisoned while kept: a use of the freed block is still caught.
  ASAN_POISON_MEMORY_REGION(block, kSmallestBlock << sizeClass);
  tBlocks[sizeClass][tCounts[sizeClass]++] = block;
}

}  // namespace resip
