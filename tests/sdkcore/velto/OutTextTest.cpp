/*
 * Pins down copyOutText: the length argument brings in the room there is and takes back the text's
 * full size, even if less or nothing was copied.
 */
#include "velto/OutText.h"

#include <algorithm>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace Velto {
namespace {

TEST(OutTextTest, CopiesWhatFitsWithoutZeroAndReportsTheFullLength) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t capacity;
    bool withBuffer;
    std::string written;  // the buffer's first bytes afterwards
  };
  const Case cases[] = {
      {"fits", "nonce", 8, true, "nonce###"},  {"exactly", "nonce", 5, true, "nonce###"},
      {"cut", "nonce", 3, true, "non#####"},   {"no room", "nonce", 0, true, "########"},
      {"empty text", "", 8, true, "########"}, {"length only", "nonce", 8, false, "########"},
  };
  for (const Case& c : cases) {
    char buffer[8];
    // The filler reveals a terminating zero or a write past the capacity: "cut" allows 3 of 5
    // characters and must leave "non#####".
    std::fill(std::begin(buffer), std::end(buffer), '#');
    uint32_t length = c.capacity;
    copyOutText(c.text, c.withBuffer ? buffer : nullptr, &length);
    EXPECT_EQ(length, c.text.size()) << c.name;
    EXPECT_EQ(std::string(buffer, sizeof buffer), c.written) << c.name;
  }
}

}  // namespace
}  // namespace Velto
