/*
 * Hands out memory by moving mNext towards mEnd, starting in the caller's buffer and continuing in
 * heap blocks chained through mBlocks. When bump() finds no room, allocateFromNewBlock() adds a
 * block and retries there. release() returns the blocks and rewinds to the buffer, which ends the
 * life of everything handed out.
 */
#include "rutil/ArenaResource.hxx"

#include <algorithm>
#include <new>

#include "rutil/RecycledBlocks.hxx"

namespace resip {

ArenaResource::ArenaResource(void* buffer, size_t size)
    : mBuffer(static_cast<char*>(buffer)),
      mBufferSize(size),
      mNext(mBuffer),
      mEnd(mBuffer + size),
      mNextBlockSize(std::max<size_t>(size, 1024)) {}

ArenaResource::~ArenaResource() {
  release();
}

void ArenaResource::release() {
  while (mBlocks != nullptr) {
    // Read before the block is given back, because the link is stored inside it.
    Block* next = mBlocks->next;
    RecycledBlocks::give(mBlocks, mBlocks->size);
    mBlocks = next;
  }
  mNext = mBuffer;
  mEnd = mBuffer + mBufferSize;
  mNextBlockSize = std::max<size_t>(mBufferSize, 1024);
}

void* ArenaResource::allocateFromNewBlock(size_t bytes, size_t alignment) {
  // Room for the link, the worst alignment padding and the request itself.
  size_t needed = sizeof(Block) + alignment + bytes;
  if (needed < bytes) {
    throw std::bad_alloc();
  }
  size_t size = std::max(mNextBlockSize, needed);
  auto* block = static_cast<Block*>(RecycledBlocks::take(size));
  block->next = mBlocks;
  block->size = size;
  mBlocks = block;
  mNext = reinterpret_cast<char*>(block) + sizeof(Block);
  mEnd = reinterpret_cast<char*>(block) + size;
  // Growing blocks keep the number of heap allocations logarithmic.
  mNextBlockSize = size * 2;
  // Cannot come back null: needed covered the header, the padding and the request.
  return bump(bytes, alignment);
}

}  // namespace resip
