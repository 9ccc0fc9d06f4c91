/*
 * The tests draw repeatedly from Random and check what must hold for every draw, such as length,
 * alphabet, sign and fixed UUID digits, and then that the draws differ from one another. No seed
 * is set and no particular value is expected, so the checks on variety rest on probability.
 */
#include "rutil/Random.hxx"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace resip {
namespace {

bool isLowerHex(const Data& text) {
  // Empty text passes, which the request for zero bytes below relies on.
  for (Data::size_type i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

TEST(RandomTest, Version4UuidHasFixedShapeOverManyDraws) {
  std::set<std::string> seen;
  for (int draw = 0; draw < 2000; ++draw) {
    const Data uuid = Random::getVersion4Uuid();
    ASSERT_EQ(uuid.size(), 36u) << uuid;
    std::string digits;
    for (Data::size_type i = 0; i < uuid.size(); ++i) {
      const bool dashPosition = i == 8 || i == 13 || i == 18 || i == 23;
      ASSERT_EQ(uuid[i] == '-', dashPosition) << uuid;
      if (!dashPosition) {
        digits += uuid[i];
      }
    }
    ASSERT_TRUE(isLowerHex(Data(digits))) << uuid;
    ASSERT_EQ(uuid[14], '4') << uuid;
    // The top two bits of this digit are fixed at binary 10, which leaves 8, 9, a and b.
    ASSERT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
    seen.insert(uuid.c_str());
  }
  EXPECT_EQ(seen.size(), 2000u);
}

TEST(RandomTest, VariantDigitTakesAllFourValues) {
  std::set<char> variants;
  // Stops once all four digits were seen. If they are equally likely, 400 draws miss one with a
  // chance of about 4 × 0.75^400, which is practically zero.
  for (int draw = 0; draw < 400 && variants.size() < 4; ++draw) {
    variants.insert(Random::getVersion4Uuid()[19]);
  }
  EXPECT_EQ(variants, (std::set<char>{'8', '9', 'a', 'b'}));
}

TEST(RandomTest, TextFormsHaveTheirLengthAndAlphabet) {
  for (unsigned int bytes : {0u, 1u, 8u, 16u, 33u}) {
    EXPECT_EQ(Random::getRandom(bytes).size(), bytes);
    EXPECT_EQ(Random::getCryptoRandom(bytes).size(), bytes);
    const Data hex = Random::getRandomHex(bytes);
    EXPECT_EQ(hex.size(), 2 * bytes);
    EXPECT_TRUE(isLowerHex(hex)) << hex;
    EXPECT_TRUE(isLowerHex(Random::getCryptoRandomHex(bytes)));
  }
  // ICE credentials: 3 bytes give a 4-character ufrag, 7 bytes a 12-character
  // password ending in "==".
  EXPECT_EQ(Random::getRandomBase64(3).size(), 4u);
  const Data password = Random::getRandomBase64(7);
  ASSERT_EQ(password.size(), 12u);
  EXPECT_EQ(password[10], '=');
  EXPECT_EQ(password[11], '=');
  // 30 bytes are ten groups of three, each giving four characters, so no padding is needed.
  EXPECT_EQ(Random::getCryptoRandomBase64(30).size(), 40u);
}

TEST(RandomTest, IntegersAreNonNegativeAndVary) {
  std::set<int> values;
  for (int draw = 0; draw < 100; ++draw) {
    const int fast = Random::getRandom();
    const int crypto = Random::getCryptoRandom();
    ASSERT_GE(fast, 0);
    ASSERT_GE(crypto, 0);
    values.insert(fast);
  }
  // Leaves room for up to nine repeats among the 100 draws.
  EXPECT_GT(values.size(), 90u);
}

}  // namespace
}  // namespace resip
