#pragma once

#include <cstddef>

namespace resip {

// Heap blocks of up to 16 KB, kept by the thread that gives them back for
// its next take of the same size class. Messages and their byte strings are
// made and freed thousands of times a second, mostly on different threads
// (a request is built on the dialog layer's thread and freed on the
// stack's, an answer the other way round). The allocator serves that flow
// from the other thread's arena under its lock, and the two threads then
// wait on each other's locks; that and its path for the larger sizes (bin
// search, consolidation) cost more than the parsing that fills the blocks.
// Each thread keeps at most 16 blocks of each class (about half a
// megabyte); what it keeps is freed when it ends. What a thread has no room
// for waits in a depot all threads share (at most 2 MB or 2048 blocks of
// each class) for a thread that runs short.
class RecycledBlocks {
 public:
  // A block of at least size bytes; size becomes what the block holds.
  static void* take(size_t& size);
  // Gives back a block from take, with the size asked for or the one take
  // reported.
  static void give(void* block, size_t size);
};

// A base for classes whose objects take their memory from RecycledBlocks.
class RecycledObject {
 public:
  static void* operator new(size_t size) { return RecycledBlocks::take(size); }
  static void operator delete(void* memory, size_t size) { RecycledBlocks::give(memory, size); }
};

}  // namespace resip
