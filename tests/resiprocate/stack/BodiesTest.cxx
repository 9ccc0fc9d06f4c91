/*
 * Checks the body classes a SIP message can carry: sipfrag, multipart, PIDF, DTMF relay and media
 * control. Most tests wrap a body in a NOTIFY with withBody(), fetch it as its class with bodyAs()
 * and read it through accessors. A malformed body still yields a message, and the ParseException
 * comes from the first accessor used. Round trips write a body with encoded() and construct a
 * second object from that text.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "stack/DtmfPayloadContents.hxx"
#include "stack/GenericPidfContents.hxx"
#include "stack/MediaControlContents.hxx"
#include "stack/MultipartMixedContents.hxx"
#include "stack/PlainContents.hxx"
#include "stack/SipFrag.hxx"
#include "stack/SipMessage.hxx"

using namespace resip;

namespace {

// The Content-Length is computed from the body, so a test can change its text without counting
// bytes.
std::unique_ptr<SipMessage> withBody(const char* type, const Data& body) {
  Data text = Data("NOTIFY sip:a@example.com SIP/2.0\r\nContent-Type: ") + type +
              "\r\nContent-Length: " + Data(static_cast<unsigned long>(body.size())) + "\r\n\r\n" +
              body;
  return SipMessage::make(text, true);
}

template <class T>
const T& bodyAs(const SipMessage& msg) {
  // A missing body and one of another class both end as null here. The error is a runtime_error,
  // so a test that expects ParseException cannot pass because of a wrong class. The reference is
  // to the object held through msg, so callers keep the message in a local variable.
  const T* body = dynamic_cast<const T*>(msg.getContents());
  if (body == nullptr) {
    throw std::runtime_error("wrong body class");
  }
  return *body;
}

Data encoded(const Contents& contents) {
  std::ostringstream os;
  contents.encode(os);
  return Data(os.str());
}

}  // namespace

TEST(BodiesTest, SipFragFromAStatusLineAlone) {
  // The fragment has no line end after its status line and still has to parse.
  auto msg = withBody("message/sipfrag;version=2.0", "SIP/2.0 180 Ringing");
  ASSERT_NE(msg, nullptr);
  const SipFrag& frag = bodyAs<SipFrag>(*msg);
  EXPECT_EQ(frag.message().header(h_StatusLine).statusCode(), 180);
  // The bad fragment is only noticed by message(); building the NOTIFY around it succeeds.
  auto bad = withBody("message/sipfrag", "not a start line");
  ASSERT_NE(bad, nullptr);
  EXPECT_THROW(bodyAs<SipFrag>(*bad).message(), ParseException);
}

TEST(BodiesTest, MultipartSplitsPartsAndEncodesThemAgain) {
  // The preamble is no part, so two parts are expected. The CRLF before a delimiter belongs to the
  // delimiter, which is why the first text is "first part" with no line end.
  Data body(
      "preamble\r\n"
      "--xyz\r\n"
      "Content-Type: text/plain\r\n"
      "Content-ID: <one@example.com>\r\n"
      "\r\n"
      "first part\r\n"
      "--xyz\r\n"
      "Content-Type: application/dtmf-relay\r\n"
      "\r\n"
      "Signal=5\r\nDuration=160\r\n"
      "--xyz--\r\n");
  auto msg = withBody("multipart/mixed;boundary=xyz", body);
  ASSERT_NE(msg, nullptr);
  const auto& multipart = bodyAs<MultipartMixedContents>(*msg);
  ASSERT_EQ(multipart.parts().size(), 2u);
  const auto* plain = dynamic_cast<const PlainContents*>(multipart.parts()[0].get());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->text(), "first part");
  // Part headers are found without regard to case, and the value keeps its angle brackets.
  EXPECT_EQ(*plain->findPartHeader("content-id"), "<one@example.com>");
  const auto* dtmf = dynamic_cast<const DtmfPayloadContents*>(multipart.parts()[1].get());
  ASSERT_NE(dtmf, nullptr);
  EXPECT_EQ(dtmf->button(), '5');

  // The parsed body is const, so the third part is added to a copy.
  MultipartMixedContents copy(multipart);
  copy.parts().push_back(std::make_unique<PlainContents>(Data("third")));
  Data text = encoded(copy);
  HeaderFieldValue hfv(text.data(), text.size());
  Mime type("multipart", "mixed");
  // The encoded text holds no Content-Type of its own, so the boundary is given again; it has to
  // be the one the copy was written with or the parts would not be found.
  type.param(p_boundary) = "xyz";
  MultipartMixedContents reparsed(hfv, type);
  ASSERT_EQ(reparsed.parts().size(), 3u);
  EXPECT_EQ(dynamic_cast<const PlainContents&>(*reparsed.parts()[2]).text(), "third");

  // An opening delimiter with no closing "--xyz--" is refused, not read as one part up to the end.
  auto unterminated = withBody("multipart/mixed;boundary=xyz", "--xyz\r\n\r\nbody");
  ASSERT_NE(unterminated, nullptr);
  EXPECT_THROW(bodyAs<MultipartMixedContents>(*unterminated).parts(), ParseException);
}

TEST(BodiesTest, PidfReadsAndWritesPresence) {
  Data body(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"pres:someone@example.com\">\n"
      "  <tuple id=\"sg89ae\">\n"
      "    <status><basic>open</basic></status>\n"
      "    <contact priority=\"0.8\">tel:+09012345678</contact>\n"
      "  </tuple>\n"
      "  <x:extra xmlns:x=\"urn:example\">kept</x:extra>\n"
      "</presence>\n");
  auto msg = withBody("application/pidf+xml", body);
  ASSERT_NE(msg, nullptr);
  const auto& pidf = bodyAs<GenericPidfContents>(*msg);
  EXPECT_EQ(pidf.getEntity(), "pres:someone@example.com");
  ASSERT_EQ(pidf.getTuples().size(), 1u);
  EXPECT_EQ(pidf.getTuples()[0].id, "sg89ae");
  EXPECT_EQ(pidf.getTuples()[0].contact, "tel:+09012345678");
  EXPECT_TRUE(pidf.isOnline());

  // The copy keeps the tuple and the unknown x:extra element; the new status closes the tuple and
  // stores "away" as its note.
  GenericPidfContents changed(pidf);
  changed.setSimpleStatus(false, "away");
  Data text = encoded(changed);
  EXPECT_NE(text.find("kept"), Data::npos) << "unknown elements survive";
  // The parser is given a pointer and a length, so text is a named variable that outlives
  // reparsed.
  GenericPidfContents reparsed(HeaderFieldValue(text.data(), text.size()),
                               GenericPidfContents::getStaticType());
  EXPECT_FALSE(reparsed.isOnline());
  EXPECT_EQ(reparsed.getTuples()[0].note, "away");

  auto broken = withBody("application/pidf+xml", "<presence><tuple>");
  ASSERT_NE(broken, nullptr);
  EXPECT_THROW(bodyAs<GenericPidfContents>(*broken).getEntity(), ParseException);
}

TEST(BodiesTest, DtmfRelayValues) {
  // For rows with ok false the last two fields are unused. Spaces after "=", bare LF and a missing
  // final line end are accepted, and "a" is read as 'A'. Signal is required and must be one
  // character, while a missing Duration gives 0. 99999999999 is above 2147483647, the largest
  // 32-bit int, and is refused.
  struct Case {
    const char* text;
    bool ok;
    char button;
    int duration;
  } cases[] = {
      {"Signal=5\r\nDuration=160\r\n", true, '5', 160},
      {"Signal= #\nDuration= 250", true, '#', 250},
      {"signal=a\r\n", true, 'A', 0},
      {"Signal=55\r\n", false, 0, 0},
      {"Duration=100\r\n", false, 0, 0},
      {"Signal=1\r\nDuration=99999999999\r\n", false, 0, 0},
  };
  for (const Case& c : cases) {
    Data text(c.text);
    DtmfPayloadContents dtmf(HeaderFieldValue(text.data(), text.size()),
                             DtmfPayloadContents::getStaticType());
    if (!c.ok) {
      EXPECT_THROW(dtmf.button(), ParseException) << c.text;
      // Nothing more can be read from a body whose accessor throws.
      continue;
    }
    EXPECT_EQ(dtmf.button(), c.button) << c.text;
    EXPECT_EQ(dtmf.duration(), c.duration) << c.text;
  }
  // Written bodies use CRLF after both lines, whatever line ends the reader accepts.
  EXPECT_EQ(encoded(DtmfPayloadContents('9', 100)), "Signal=9\r\nDuration=100\r\n");
}

TEST(BodiesTest, MediaControlPictureFastUpdate) {
  Data body(
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
      "<media_control>\n"
      "  <vc_primitive>\n"
      "    <to_encoder>\n"
      "      <picture_fast_update/>\n"
      "    </to_encoder>\n"
      "    <stream_id>11</stream_id>\n"
      "  </vc_primitive>\n"
      "</media_control>\n");
  auto msg = withBody("application/media_control+xml", body);
  ASSERT_NE(msg, nullptr);
  const auto& control = bodyAs<MediaControlContents>(*msg);
  EXPECT_TRUE(control.hasPictureFastUpdate());
  ASSERT_EQ(control.primitives().size(), 1u);
  // at() throws if no stream id was read, where an index would be undefined behaviour.
  EXPECT_EQ(control.primitives()[0].streamIds.at(0), "11");

  MediaControlContents request;
  // A primitive with no stream ids and the fast update set: the request has to survive the round
  // trip without naming a stream.
  request.primitives().push_back({{}, true});
  Data text = encoded(request);
  MediaControlContents reparsed(HeaderFieldValue(text.data(), text.size()),
                                MediaControlContents::getStaticType());
  EXPECT_TRUE(reparsed.hasPictureFastUpdate());
  MediaControlContents error;
  error.generalError() = "bad";
  Data errorText = encoded(error);
  EXPECT_NE(errorText.find("<general_error>bad</general_error>"), Data::npos);
}
