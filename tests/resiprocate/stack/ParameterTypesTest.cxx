#include "stack/ParameterTypes.hxx"

#include <gtest/gtest.h>

#include <cstring>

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
