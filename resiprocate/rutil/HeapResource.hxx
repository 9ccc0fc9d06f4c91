#pragma once

#include <cstddef>
#include <memory_resource>

namespace resip {

// The heap as a memory resource, for values that live outside a message.
// The standard library's new_delete_resource asks the aligned operator new
// for every request, which glibc serves through its memalign path even for
// an alignment of one: several times the cost of a plain allocation, paid
// for every text and parameter list of such a value. Alignments that plain
// operator new guarantees take recycled blocks instead: such values are
// mostly made on one thread and freed on another (see RecycledBlocks).
// Thread-safe.
class HeapResource final : public std::pmr::memory_resource {
 public:
  // The one instance; it lives as long as the program.
  static HeapResource* get();

 private:
  HeapResource() = default;

  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void* memory, size_t bytes, size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

}  // namespace resip
