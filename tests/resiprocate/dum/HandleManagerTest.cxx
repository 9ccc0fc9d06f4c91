/*
 * Checks that a handle turns invalid once its object leaves the registry or is destroyed, for
 * copies too, and that ids are not handed out again.
 */
#include "dum/HandleManager.hxx"

#include <gtest/gtest.h>

#include <string>

#include "dum/Handle.hxx"

namespace resip {
namespace {

class Thing : public Handled {
 public:
  explicit Thing(HandleManager& ham) : Handled(ham) {}
  ~Thing() override = default;
  void leave() { forgetHandle(); }
  int value = 7;
};

TEST(HandleManagerTest, AHandleKnowsWhenItsObjectIsGone) {
  vlto_rtc::ThreadChecker ownerThread;
  HandleManager ham(ownerThread);
  auto thing = std::make_unique<Thing>(ham);
  Handle<Thing> handle(ham, thing->getId());
  Handle<Thing> copy = handle;
  ASSERT_TRUE(handle.isValid());
  EXPECT_EQ(copy->value, 7);

  thing->leave();  // gone from the registry while it still runs
  EXPECT_FALSE(copy.isValid());
  // The destructor now runs on an object that has already left; the registry must still end up
  // empty.
  thing.reset();
  EXPECT_FALSE(handle.isValid());
  EXPECT_EQ(ham.size(), 0u);
  try {
    handle->value = 1;
    FAIL() << "no exception";
  } catch (const HandleException& e) {
    EXPECT_EQ(std::string(e.what()), "Reference to unitialized handle.");
  }
  EXPECT_THROW(Handle<Thing>::NotValid().get(), HandleException);
}

TEST(HandleManagerTest, IdsAreNeverReused) {
  vlto_rtc::ThreadChecker ownerThread;
  HandleManager ham(ownerThread);
  auto first = std::make_unique<Thing>(ham);
  const Handled::Id firstId = first->getId();
  first.reset();
  Thing second(ham);
  // If the id came back, a handle kept from the first object would silently reach the second one.
  EXPECT_NE(second.getId(), firstId);
  EXPECT_FALSE(Handle<Thing>(ham, firstId).isValid());
}

}  // namespace
}  // namespace resip
