#pragma once

#include <cstddef>
#include <memory_resource>

namespace resip {

// A bump allocator over a caller's buffer (or none), for objects that all die together
// (the parts of one message). Like std::pmr::monotonic_buffer_resource, but
// with the fast path compiled into our own code: a message makes dozens of
// small allocations, and each one through the library's out-of-line resource
// cost more than the parse step that needed it. Deallocation does nothing;
// release() frees the heap blocks taken once the buffer was full. Not
// thread-safe: owned by one message.
class ArenaResource final : public std::pmr::memory_resource {
 public:
  ArenaResource(void* buffer, size_t size);
  ~ArenaResource() override;
  ArenaResource(const ArenaResource&) = delete;
  ArenaResource& operator=(const ArenaResource&) = delete;

  // Frees every heap block and starts again at the front of the buffer.
  void release();
  // The next block taken from the heap holds at least bytes: a caller that
  // knows how much is coming gets it in one block.
  void expect(size_t bytes) {
    if (bytes > mNextBlockSize) {
      mNextBlockSize = bytes;
    }
  }
  // The allocation itself, for callers that know they hold an arena: no
  // virtual call on the way.
  void* allocateHere(size_t bytes, size_t alignment) {
    void* memory = bump(bytes, alignment);
    return memory != nullptr ? memory : allocateFromNewBlock(bytes, alignment);
  }

 private:
  struct Block {
    Block* next;
    size_t size;
  };

  void* do_allocate(size_t bytes, size_t alignment) override {
    return allocateHere(bytes, alignment);
  }
  void do_deallocate(void*, size_t, size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  // The next aligned piece of the current block, or null when it is full.
  // Alignments are powers of two, so the padding is a mask.
  void* bump(size_t bytes, size_t alignment) {
    size_t pad = (0 - reinterpret_cast<size_t>(mNext)) & (alignment - 1);
    if (pad > static_cast<size_t>(mEnd - mNext) ||
        bytes > static_cast<size_t>(mEnd - mNext) - pad) {
      return nullptr;
    }
    char* memory = mNext + pad;
    mNext = memory + bytes;
    return memory;
  }
  void* allocateFromNewBlock(size_t bytes, size_t alignment);

  char* const mBuffer;
  const size_t mBufferSize;
  char* mNext;
  char* mEnd;
  Block* mBlocks = nullptr;
  size_t mNextBlockSize;
};

}  // namespace resip
