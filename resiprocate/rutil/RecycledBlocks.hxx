#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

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
//
// A library in a host's process gives that memory back once it is idle: a
// thread whose loop calls releaseWhenIdle (the stack's threads before they
// poll, a queue's consumer as it waits with a limit, as the dialog layer's
// loop does) frees what it keeps, and what the depot keeps, once it has
// taken and given no block for kIdleAfter. Up to 10 MB wait in the depot
// after a burst, and half a megabyte on each busy thread's shelves.
class RecycledBlocks {
 public:
  static constexpr std::chrono::milliseconds kIdleAfter{10000};
  // What a thread may keep while idle without asking to be woken to give
  // it back: a few messages' worth, as a timer or a keep-alive leaves.
  static constexpr size_t kKeptWhileIdle = 64 * 1024;

  // A block of at least size bytes; size becomes what the block holds.
  static void* take(size_t& size);
  // Gives back a block from take, with the size asked for or the one take
  // reported.
  static void give(void* block, size_t size);

  // Called by a thread's loop before it waits, now being the time: once
  // this thread has been idle for kIdleAfter, frees what it and the depot
  // keep and asks the heap to return its free pages to the system. Returns
  // the milliseconds until the loop should call again, UINT32_MAX when
  // nothing is due (what the thread keeps is worth no wake-up).
  static uint32_t releaseWhenIdle(std::chrono::steady_clock::time_point now);

  // The bytes in this thread's blocks, and in the depot's.
  static size_t shelfBytes();
  static size_t depotBytes();
};

// A base for classes whose objects take their memory from RecycledBlocks.
class RecycledObject {
 public:
  static void* operator new(size_t size) { return RecycledBlocks::take(size); }
  static void operator delete(void* memory, size_t size) { RecycledBlocks::give(memory, size); }
};

}  // namespace resip
