#include "rutil/FlatHashMap.hxx"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace resip {
namespace flat_hash_map {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

size_t roundedToHugePages(size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

// Maps a huge page more than asked and gives back what lies outside the
// first aligned span.
void* mapAlignedToHugePages(size_t bytes) {
  const size_t span = roundedToHugePages(bytes);
  void* mapped =
      mmap(nullptr, span + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    throw std::bad_alloc();
  }
  const uintptr_t first = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (first + kHugePage - 1) / kHugePage * kHugePage;
  const size_t head = aligned - first;
  if (head != 0) {
    munmap(mapped, head);
  }
  munmap(reinterpret_cast<char*>(aligned) + span, kHugePage - head);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* allocateSlots(size_t bytes) {
  if (bytes < kHugePage) {
    void* slots = std::calloc(1, bytes);
    if (slots == nullptr) {
      throw std::bad_alloc();
    }
    return slots;
  }
  void* slots = mapAlignedToHugePages(bytes);
#ifdef MADV_HUGEPAGE
  // Advice only: where huge pages are not to be had the array works the
  // same on small ones.
  madvise(slots, roundedToHugePages(bytes), MADV_HUGEPAGE);
#endif
  return slots;
}

void freeSlots(void* slots, size_t bytes) {
  if (bytes < kHugePage) {
    std::free(slots);
  } else if (slots != nullptr) {
    munmap(slots, roundedToHugePages(bytes));
  }
}

}  // namespace flat_hash_map
}  // namespace resip
