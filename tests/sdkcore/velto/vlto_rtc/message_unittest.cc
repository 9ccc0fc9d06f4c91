/*
 * Tests the small value types that the queues rely on: source locations, the handler and id
 * matching that selects messages, and the order of delayed messages.
 */
#include "velto/vlto_rtc/message.h"

#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"
#include "velto/vlto_rtc/delayed_message.h"
#include "velto/vlto_rtc/location.h"

namespace vlto_rtc_test {
namespace {

using vlto_rtc::AnyMessageId;
using vlto_rtc::DelayedMessage;
using vlto_rtc::Location;
using vlto_rtc::Message;

TEST(LocationTest, DefaultIsUnknownAndCallSiteNamesFunctionAndLine) {
  const Location unknown;
  EXPECT_STREQ(unknown.functionName(), "Unknown");
  EXPECT_STREQ(unknown.fileLine(), "Unknown");
  const Location here = VLTO_FROM_HERE;
  // gtest places the body of a TEST in a method of this name.
  EXPECT_STREQ(here.functionName(), "TestBody");
  // Leaves the line number out of the comparison, so moving the code does not break the test.
  EXPECT_NE(std::strstr(here.fileLine(), "message_unittest.cc:"), nullptr);
}

TEST(MessageTest, Matches) {
  RecordingHandler mine;
  RecordingHandler other;
  Message message;
  message.handler = &mine;
  message.id = 7;
  struct Case {
    const char* name;
    vlto_rtc::MessageHandler* handler;
    uint32_t id;
    bool matches;
  };
  // A null handler and AnyMessageId are wildcards, and both parts have to agree. With id 7, a null
  // handler and id 8 fail on the id alone.
  const Case cases[] = {
      {"any handler, any id", nullptr, AnyMessageId, true},
      {"its handler, any id", &mine, AnyMessageId, true},
      {"other handler, any id", &other, AnyMessageId, false},
      {"any handler, its id", nullptr, 7, true},
      {"any handler, other id", nullptr, 8, false},
      {"its handler, other id", &mine, 8, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message.Matches(c.handler, c.id), c.matches) << c.name;
  }
}

TEST(DelayedMessageTest, EarlierTriggerFirstThenLowerSequence) {
  DelayedMessage early;
  early.triggerTimeMs = 10;
  // Higher than the sequence of late, so comparing sequences before times would give the wrong
  // order.
  early.sequence = 5;
  DelayedMessage late;
  late.triggerTimeMs = 11;
  late.sequence = 1;
  // Same trigger time of 10 but sequence 6 against 5, so only the tie-break decides.
  DelayedMessage sameTimeLaterPost = early;
  sameTimeLaterPost.sequence = 6;
  EXPECT_TRUE(early.comesBefore(late));
  EXPECT_FALSE(late.comesBefore(early));
  EXPECT_TRUE(early.comesBefore(sameTimeLaterPost));
  EXPECT_FALSE(sameTimeLaterPost.comesBefore(early));
}

}  // namespace
}  // namespace vlto_rtc_test
