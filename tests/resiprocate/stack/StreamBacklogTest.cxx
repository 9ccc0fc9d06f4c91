#include "stack/StreamBacklog.hxx"

#include <gtest/gtest.h>

namespace resip {
namespace {

// A stream's bytes read while its socket has held more than was read are
// as old as that backlog; once a read empties the socket, the kernel's
// stamp holds again.
TEST(StreamBacklogTest, BytesReadWhileBehindAreAsOldAsTheBacklog) {
  StreamBacklog backlog;
  EXPECT_EQ(backlog.arrivalOf(2000), 2000u);
  EXPECT_EQ(backlog.arrivalOf(0), 0u);
  backlog.noteBehind(1500);
  backlog.noteBehind(1900);  // still behind since 1500
  EXPECT_EQ(backlog.arrivalOf(2000), 1500u);
  EXPECT_EQ(backlog.arrivalOf(1400), 1400u) << "a stamp older still holds";
  EXPECT_EQ(backlog.arrivalOf(0), 1500u) << "no stamp, as over TLS";
  backlog.noteCaughtUp();
  EXPECT_EQ(backlog.arrivalOf(2000), 2000u);
  backlog.noteBehind(2500);
  EXPECT_EQ(backlog.arrivalOf(3000), 2500u);
}

}  // namespace
}  // namespace resip
