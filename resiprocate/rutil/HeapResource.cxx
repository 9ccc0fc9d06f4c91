#include "rutil/HeapResource.hxx"

#include <new>

namespace resip {

HeapResource* HeapResource::get() {
  static HeapResource instance;
  return &instance;
}

void* HeapResource::do_allocate(size_t bytes, size_t alignment) {
  if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    return ::operator new(bytes);
  }
  return ::operator new(bytes, std::align_val_t(alignment));
}

void HeapResource::do_deallocate(void* memory, size_t /*bytes*/, size_t alignment) {
  if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    ::operator delete(memory);
    return;
  }
  ::operator delete(memory, std::align_val_t(alignment));
}

}  // namespace resip
