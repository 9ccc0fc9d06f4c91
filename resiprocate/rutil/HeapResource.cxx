/*
 * Splits requests by alignment: those plain operator new can satisfy use RecycledBlocks, stricter
 * ones the aligned operator new.
 */
#include "rutil/HeapResource.hxx"

#include <new>

#include "rutil/RecycledBlocks.hxx"

namespace resip {

HeapResource* HeapResource::get() {
  static HeapResource instance;
  return &instance;
}

void* HeapResource::do_allocate(size_t bytes, size_t alignment) {
  if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    return RecycledBlocks::take(bytes);
  }
  return ::operator new(bytes, std::align_val_t(alignment));
}

void HeapResource::do_deallocate(void* memory, size_t bytes, size_t alignment) {
  // This test must match do_allocate's, or a block would go back to an allocator it never came
  // from.
  if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    RecycledBlocks::give(memory, bytes);
    return;
  }
  ::operator delete(memory, std::align_val_t(alignment));
}

}  // namespace resip
