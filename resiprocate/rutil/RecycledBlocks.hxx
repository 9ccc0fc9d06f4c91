#pragma once

#include <cstddef>

namespace resip {

// Heap blocks of 1 to 16 KB, kept by the thread that gives them back for its
// next take of the same size. Messages take and give such blocks thousands
// of times a second, mostly on different threads (a request is built on the
// dialog layer's thread and freed on the stack's, an answer the other way
// round), and the allocator's path for chunks that size (bin search,
// consolidation, the lock of the other thread's arena) cost more than the
// parsing that fills them. Each thread keeps at most half a megabyte;
// what it keeps is freed when it ends. What a thread has no room for waits
// in a depot all threads share (at most 2 MB of each size) for a thread that
// runs short.
class RecycledBlocks {
 public:
  // A block of at least size bytes; size becomes what the block holds.
  static void* take(size_t& size);
  // Gives back a block from take, with the size asked for or the one take
  // reported.
  static void give(void* block, size_t size);
};

}  // namespace resip
