/*
 * Exercises the portable string, vector and function types as plain value types. Strings and
 * vectors go to and from their std counterparts without loss, copies share nothing with their
 * source, and moved-from objects end up empty. The function tests pass a callable from one wrapper
 * to another and watch its capture, so that ownership shows in a future or a reference count.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "portable_function.h"
#include "portable_string.h"
#include "portable_vector.h"

namespace {

TEST(PortableStringTest, RoundTripsThroughStdString) {
  // The explicit length 10 keeps the embedded NUL; built from the bare literal, the text would end
  // after "nul".
  const std::vector<std::string> texts = {"", "a", "sip:alice@127.0.0.1",
                                          std::string("nul\0inside", 10), std::string(5000, 'x')};
  for (const std::string& text : texts) {
    portable::string converted(text);
    EXPECT_EQ(converted.size(), text.size());
    EXPECT_EQ(converted.std_string(), text);
    EXPECT_EQ(converted.c_str()[converted.size()], '\0');
  }
}

TEST(PortableStringTest, NullAndEmptyGiveTheEmptyText) {
  const portable::string from_null(static_cast<const char*>(nullptr));
  const portable::string from_default;
  // A null pointer wins over the length beside it: 4 is ignored and the text is empty.
  const portable::string from_sized_null(nullptr, 4);
  for (const auto* text : {&from_null, &from_default, &from_sized_null}) {
    EXPECT_TRUE(text->empty());
    ASSERT_NE(text->c_str(), nullptr);
    EXPECT_STREQ(text->c_str(), "");
  }
  EXPECT_EQ(from_null, from_default);
}

TEST(PortableStringTest, CopiesAreIndependentAndMovesEmptyTheSource) {
  portable::string original("offer");
  portable::string copy(original);
  original = "answer";
  EXPECT_EQ(copy.std_string(), "offer");

  portable::string moved(std::move(copy));
  EXPECT_EQ(moved.std_string(), "offer");
  EXPECT_TRUE(copy.empty());  // NOLINT: the moved-from state is specified

  // Through the reference both assignments below are self-assignments. An implementation that
  // released its own buffer before reading the source would lose "offer" here.
  portable::string& same = moved;
  moved = same;
  EXPECT_EQ(moved.std_string(), "offer");
  moved = std::move(same);
  EXPECT_EQ(moved.std_string(), "offer");

  EXPECT_NE(moved, original);
  EXPECT_EQ(portable::string("abc"), portable::string(std::string("abc")));
  // The texts differ after the NUL, so comparison must use the full length; strcmp would call them
  // equal.
  EXPECT_NE(portable::string(std::string("a\0b", 3)), portable::string(std::string("a\0c", 3)));
}

TEST(PortableVectorTest, RoundTripsThroughStdVector) {
  const std::vector<int> numbers = {3, 1, 4, 1, 5};
  portable::vector<int> converted(numbers);
  EXPECT_EQ(converted.size(), numbers.size());
  EXPECT_EQ(converted.std_vector(), numbers);

  const portable::vector<int> empty{std::vector<int>()};
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.begin(), empty.end());
}

TEST(PortableVectorTest, HoldsPortableStringsByValue) {
  portable::vector<portable::string> ids{"audio", "video"};
  portable::vector<portable::string> copy(ids);
  ids[0] = "changed";
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[0].std_string(), "audio");
  EXPECT_EQ(copy[1].std_string(), "video");

  portable::vector<portable::string> moved(std::move(copy));
  EXPECT_EQ(moved.size(), 2u);
  EXPECT_TRUE(copy.empty());  // NOLINT: the moved-from state is specified
  moved = ids;
  EXPECT_EQ(moved[0].std_string(), "changed");
  // The const reference selects copy assignment, again onto the object itself.
  const auto& same = moved;
  moved = same;
  EXPECT_EQ(moved.size(), 2u);
}

TEST(PortableFunctionTest, CallsAndOwnsAMoveOnlyCapture) {
  std::promise<int> promise;
  // The future must be taken before the promise moves into the lambda, since a moved-from promise
  // has no shared state left.
  auto result = promise.get_future();
  portable::function<void(int)> set_value = [promise = std::move(promise)](int value) mutable {
    promise.set_value(value);
  };
  portable::function<void(int)> moved = std::move(set_value);
  EXPECT_FALSE(set_value);
  ASSERT_TRUE(moved);
  moved(42);
  EXPECT_EQ(result.get(), 42);
}

TEST(PortableFunctionTest, DestroysItsCaptureOnceAndReturnsValues) {
  auto tracker = std::make_shared<int>(7);
  {
    portable::function<int(const portable::string&)> length =
        [tracker](const portable::string& text) {
          return static_cast<int>(text.size()) + *tracker;
        };
    // The literal becomes a temporary portable::string of size 3, and the captured 7 makes it 10.
    EXPECT_EQ(length("abc"), 10);
    EXPECT_EQ(tracker.use_count(), 2);
    portable::function<int(const portable::string&)> other;
    // The count staying at 2 means the move handed the capture over and left no second copy in
    // length.
    other = std::move(length);
    EXPECT_EQ(tracker.use_count(), 2);
    // Assigning nullptr destroys the capture at once, not at the end of the scope.
    other = nullptr;
    EXPECT_EQ(tracker.use_count(), 1);
  }
  EXPECT_EQ(tracker.use_count(), 1);
}

}  // namespace
