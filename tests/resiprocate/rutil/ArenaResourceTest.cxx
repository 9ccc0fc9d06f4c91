/*
 * Checks an arena that hands out memory from a caller's buffer first and from heap blocks once
 * that is used up. One test fills each piece with its own byte value and reads everything back, so
 * an overlap shows; the other checks that a release rewinds to the buffer.
 */
#include "rutil/ArenaResource.hxx"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace resip {
namespace {

bool isAligned(const void* p, size_t alignment) {
  return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

TEST(ArenaResourceTest, AllocationsAreAlignedAndDisjointAcrossBlocks) {
  alignas(16) char buffer[256];
  ArenaResource arena(buffer, sizeof(buffer));
  std::vector<std::pair<char*, size_t>> pieces;
  // Odd sizes and mixed alignments run past the buffer into heap blocks,
  // and one request is larger than any block.
  for (size_t i = 0; i < 200; ++i) {
    // Alignments cycle through 1, 2, 4 and so on to 64, beyond the buffer's own 16.
    size_t alignment = size_t{1} << (i % 7);
    // Apart from piece 100, sizes stay within 1 to 90: i = 5 gives 1 + 185 % 90 = 6.
    size_t bytes = i == 100 ? 100000 : 1 + (i * 37) % 90;
    auto* p = static_cast<char*>(arena.allocate(bytes, alignment));
    ASSERT_TRUE(isAligned(p, alignment));
    memset(p, static_cast<int>(i), bytes);
    pieces.emplace_back(p, bytes);
  }
  // Read back only after the last write, since a later piece could overwrite an earlier one.
  for (size_t i = 0; i < pieces.size(); ++i) {
    for (size_t b = 0; b < pieces[i].second; ++b) {
      ASSERT_EQ(static_cast<char>(i), pieces[i].first[b]) << "piece " << i << " overwritten";
    }
  }
}

TEST(ArenaResourceTest, ReleaseStartsAgainAtTheBuffer) {
  alignas(16) char buffer[64];
  ArenaResource arena(buffer, sizeof(buffer));
  void* first = arena.allocate(16, 8);
  EXPECT_EQ(static_cast<void*>(buffer), first);
  (void)arena.allocate(1000, 8);  // a heap block
  arena.release();
  EXPECT_EQ(static_cast<void*>(buffer), arena.allocate(16, 8));
}

}  // namespace
}  // namespace resip
