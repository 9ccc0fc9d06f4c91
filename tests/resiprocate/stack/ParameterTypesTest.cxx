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
      c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(ParameterTypes::getType(upper.data(), static_cast<int>(upper.size())), type);
  }
}

TEST(ParameterTypesTest, NamesSharingLengthAndEndsStayApart) {
  // Same length, first and last letter as a known name, or far longer.
  std::string longName = "t" + std::string(70000, 'a') + "g";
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
