/*
 * Checks the lookup that turns the bytes and length of a parameter name into a type. One test uses
 * picked names, one takes the types below MAX_PARAMETER through getName and back through getType,
 * one tries near misses, and the last changes known names a byte at a time. A name that matches
 * nothing must give UNKNOWN.
 */
#include "stack/ParameterTypes.hxx"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

using namespace resip;

TEST(ParameterTypesTest, NamesMatchInAnyCaseAndOnlyWhole) {
  struct Case {
    const char* name;
    ParameterTypes::Type type;
  } cases[] = {
      {"tag", ParameterTypes::tag},      {"TAG", ParameterTypes::tag},
      {"tAg", ParameterTypes::tag},      {"lr", ParameterTypes::lr},
      {"LR", ParameterTypes::lr},        {"q", ParameterTypes::q},
      {"Q", ParameterTypes::q},          {"Transport", ParameterTypes::transport},
      {"tagx", ParameterTypes::UNKNOWN}, {"ta", ParameterTypes::UNKNOWN},
      {"xag", ParameterTypes::UNKNOWN},  {"", ParameterTypes::UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The length goes in apart from the pointer, so "ta" is looked up as two bytes and "" as none.
    EXPECT_EQ(ParameterTypes::getType(c.name, static_cast<int>(strlen(c.name))), c.type);
  }
}

TEST(ParameterTypesTest, EveryKnownNameMapsBackToItsType) {
  for (int type = 0; type < ParameterTypes::MAX_PARAMETER; ++type) {
    const Data& name = ParameterTypes::getName(type);
    SCOPED_TRACE(name.c_str());
    EXPECT_EQ(ParameterTypes::getType(name.data(), static_cast<int>(name.size())), type);
    std::string upper = name.toString();
    for (char& c : upper) {
      // toupper is defined for unsigned char values and EOF only, so a char that may be negative
      // is cast first.
      c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(ParameterTypes::getType(upper.data(), static_cast<int>(upper.size())), type);
  }
}

TEST(ParameterTypesTest, NamesSharingLengthAndEndsStayApart) {
  // Same length, first and last letter as a known name, or far longer.
  std::string longName = "t" + std::string(70000, 'a') + "g";
  // longName has 70002 bytes and starts and ends like "tag". A length cut to 16 bits would come
  // out as 4466.
  struct Case {
    std::string name;
    ParameterTypes::Type type;
  } cases[] = {
      {"txg", ParameterTypes::UNKNOWN},
      {"tag", ParameterTypes::tag},
      {"ttl", ParameterTypes::ttl},
      {"branch", ParameterTypes::branch},
      {"brunch", ParameterTypes::UNKNOWN},
      {"+sip.instance", ParameterTypes::instance},
      {"+sip\x0einstance", ParameterTypes::UNKNOWN},
      {longName, ParameterTypes::UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    EXPECT_EQ(ParameterTypes::getType(c.name.data(), static_cast<int>(c.name.size())), c.type);
  }
}

// Every byte of a known name counts, wherever it falls in the words the
// lookup compares: a letter may change its case, any other change (also the
// case bit of a '-', '.' or '+') makes an extension name.
TEST(ParameterTypesTest, EveryByteOfAKnownNameCounts) {
  for (int type = 0; type < ParameterTypes::MAX_PARAMETER; ++type) {
    const std::string name = ParameterTypes::getName(type).toString();
    for (size_t i = 0; i < name.size(); ++i) {
      SCOPED_TRACE(name + " at " + std::to_string(i));
      std::string changed = name;
      // 0x20 is the bit that tells ASCII cases apart: 't' (0x74) becomes 'T' (0x54), still the
      // same name, but '-' (0x2d) becomes a carriage return (0x0d).
      changed[i] = static_cast<char>(changed[i] ^ 0x20);
      bool isLetter = isalpha(static_cast<unsigned char>(name[i])) != 0;
      EXPECT_EQ(ParameterTypes::getType(changed.data(), static_cast<int>(changed.size())),
                isLetter ? type : ParameterTypes::UNKNOWN);
      // Overwrites the same byte, so the string still differs from the name in one place, and now
      // letters must fail too.
      changed[i] = '!';
      EXPECT_EQ(ParameterTypes::getType(changed.data(), static_cast<int>(changed.size())),
                ParameterTypes::UNKNOWN);
    }
  }
}
