#include "stack/ParserCategory.hxx"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "rutil/ArenaResource.hxx"
#include "stack/Token.hxx"

using namespace resip;

namespace {

std::vector<std::string> parameterNames(const ParserCategory& value) {
  std::vector<std::string> names;
  for (const Parameter& parameter : value.getParameters()) {
    names.push_back(parameter.getName().toString());
  }
  return names;
}

}  // namespace

// A value's parameter list lives in the value's pool: it must keep its order
// while it grows past its first room, survive copies into another pool and
// assignment, and close up when parameters are removed.
TEST(ParserCategoryTest, ParameterListKeepsOrderThroughGrowthCopiesAndRemovals) {
  alignas(std::max_align_t) char buffer[4096];
  ArenaResource arena(buffer, sizeof(buffer));
  const std::string text = "presence;tag=a;X-One=1;lr;expires=60;x-two;q=0.5;id=7";
  Token parsed(HeaderFieldValue(text.data(), static_cast<uint32_t>(text.size())), Headers::Event,
               &arena);
  const std::vector<std::string> all = {"tag", "X-One", "lr", "expires", "x-two", "q", "id"};
  EXPECT_EQ(parameterNames(parsed), all);

  Token copy(parsed);
  Token assigned(&arena);
  assigned = parsed;
  EXPECT_EQ(parameterNames(copy), all);
  EXPECT_EQ(parameterNames(assigned), all);

  copy.remove(p_tag);
  copy.remove(ExtensionParameter("x-one"));
  EXPECT_EQ(copy.toData(), "presence;lr;expires=60;x-two;q=0.5;id=7");
  copy.clearUnknownParameters();
  copy.param(ExtensionParameter("x-three")) = "3";
  copy.param(p_expires) = 30;
  EXPECT_EQ(copy.toData(), "presence;lr;expires=30;q=0.5;id=7;x-three=3");

  assigned = copy;
  EXPECT_EQ(assigned.toData(), copy.toData());
  EXPECT_EQ(parsed.toData(), text.c_str());
  EXPECT_EQ(parsed.param(p_tag), "a");
}
