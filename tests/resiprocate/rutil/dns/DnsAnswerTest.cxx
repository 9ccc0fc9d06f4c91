/*
 * Feeds hand-built DNS messages to DnsAnswer::parse and checks the records, the negative TTL and
 * the refusal of malformed input. goodAnswer() supplies the sound message, which is read as it is
 * in one test and damaged in a single way per case in another.
 */
#include "rutil/dns/DnsAnswer.hxx"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "resiprocate/rutil/dns/DnsTestServers.hxx"

namespace resip {
namespace {

using test::Bytes;
using test::DnsReplyBuilder;

Bytes naptrRdata() {
  // Order 10 and preference 50 as 16-bit values, then three strings with a length byte each: "s",
  // "SIP+D2T" and an empty one. The replacement name follows.
  Bytes rdata = {0, 10, 0, 50, 1, 's', 7, 'S', 'I', 'P', '+', 'D', '2', 'T', 0};
  DnsReplyBuilder::putName(rdata, "_sip._tcp.example.test");
  return rdata;
}

Bytes goodAnswer() {
  // The type 16 record must stay last with its four data bytes: the damage cases count from the
  // end, where its length field is at size - 6 and size - 5.
  return DnsReplyBuilder(test::makeQuery("example.test", RRType::NAPTR))
      .record("example.test", RRType::NAPTR, 300, naptrRdata())
      .srv("_sip._tcp.example.test", 1, 2, 5062, "a.example.test", 60)
      .record("example.test", 16, 60, {3, 'a', 'b', 'c'})
      .bytes();
}

TEST(DnsAnswerTest, ReadsKnownRecordsAndSkipsOthers) {
  const Bytes message = goodAnswer();
  DnsAnswer answer;
  ASSERT_TRUE(answer.parse(message.data(), message.size()));
  std::ostringstream text;
  for (const DnsRecordPtr& record : answer.answers()) {
    text << *record << '\n';
  }
  EXPECT_EQ(text.str(),
            "example.test NAPTR 10 50 \"s\" \"SIP+D2T\" \"\" _sip._tcp.example.test ttl=300\n"
            "_sip._tcp.example.test SRV 1 2 5062 a.example.test ttl=60\n");
}

TEST(DnsAnswerTest, NegativeTtlIsTheSmallerOfSoaTtlAndMinimum) {
  const auto negativeTtl = [](uint32_t ttl, uint32_t minimum) {
    const Bytes message = DnsReplyBuilder(test::makeQuery("x.test", RRType::A))
                              .rcode(3)
                              .soa("test", ttl, minimum)
                              .bytes();
    DnsAnswer answer;
    EXPECT_TRUE(answer.parse(message.data(), message.size()));
    return answer.negativeTtl();
  };
  EXPECT_EQ(negativeTtl(300, 60), 60);
  EXPECT_EQ(negativeTtl(30, 60), 30);
  const Bytes withoutSoa = DnsReplyBuilder(test::makeQuery("x.test", RRType::A)).rcode(3).bytes();
  DnsAnswer answer;
  ASSERT_TRUE(answer.parse(withoutSoa.data(), withoutSoa.size()));
  // With no SOA there is no time to report, hence -1, while the rcode is still read.
  EXPECT_EQ(answer.negativeTtl(), -1);
  EXPECT_EQ(answer.rcode(), 3);
}

TEST(DnsAnswerTest, MalformedMessagesAreRefusedWhole) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
  };
  // Byte 7 is the low byte of the answer count, so 9 claims more than the three records present.
  // Byte 12 is the first length byte of the question name.
  const Case cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }},
      {"header only half", [](Bytes& b) { b.resize(6); }},
      {"more answers than present", [](Bytes& b) { b[7] = 9; }},
      {"last record cut", [](Bytes& b) { b.resize(b.size() - 2); }},
      {"rdlength beyond the end", [](Bytes& b) { b[b.size() - 5] = 0xff; }},
      {"question name runs off", [](Bytes& b) { b[12] = 0x3f; }},
      {"pointer to itself",
       [](Bytes& b) {
         b.resize(12);
         b[5] = 1;
         // 0xc0, 12 is a compression pointer to offset 12, its own position, so a reader that
         // simply followed it would never finish.
         b.insert(b.end(), {0xc0, 12, 0, 1, 0, 1});
       }},
      {"pointer past the end",
       [](Bytes& b) {
         b.resize(12);
         b[5] = 1;
         // 0xff, 0xff points to offset 16383 in a message of 18 bytes.
         b.insert(b.end(), {0xff, 0xff, 0, 1, 0, 1});
       }},
  };
  for (const Case& c : cases) {
    Bytes message = goodAnswer();
    c.damage(message);
    DnsAnswer answer;
    EXPECT_FALSE(answer.parse(message.data(), message.size())) << c.name;
    // Records read before the damaged spot must not remain either.
    EXPECT_TRUE(answer.answers().empty()) << c.name;
  }
}

TEST(DnsAnswerTest, RdataMustHoldExactlyItsFields) {
  Bytes padded = naptrRdata();
  // record() takes the length from the padded data, so the message is framed correctly and only
  // the check of the NAPTR fields can refuse it.
  padded.push_back(0);
  const Bytes message = DnsReplyBuilder(test::makeQuery("example.test", RRType::NAPTR))
                            .record("example.test", RRType::NAPTR, 300, padded)
                            .bytes();
  DnsAnswer answer;
  EXPECT_FALSE(answer.parse(message.data(), message.size()));
}

}  // namespace
}  // namespace resip
