#include "rutil/FlatHashMap.hxx"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace resip {
namespace flat_hash_map {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}  // namespace

void* allocateSlots(size_t bytes) {
  const size_t alignment = bytes >= kHugePage ? kHugePage : alignof(std::max_align_t);
  const size_t rounded = (bytes + alignment - 1) / alignment * alignment;
  void* slots = std::aligned_alloc(alignment, rounded);
  if (slots == nullptr) {
    throw std::bad_alloc();
  }
#ifdef MADV_HUGEPAGE
  if (alignment == kHugePage) {
    // Advice only: where huge pages are not to be had the array works the
    // same on small ones.
    madvise(slots, rounded, MADV_HUGEPAGE);
  }
#endif
  return slots;
}

void freeSlots(void* slots) {
  std::free(slots);
}

}  // namespace flat_hash_map
}  // namespace resip
