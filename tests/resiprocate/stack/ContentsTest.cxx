/*
 * Checks how bodies and MIME types move between received text and parsed objects. The factory
 * picks a class by MIME type, and parsing waits until a field is read. Received text is written
 * back unchanged until something is modified, after which the output is encoded from the parsed
 * fields.
 */
#include "stack/Contents.hxx"

#include <gtest/gtest.h>

#include <sstream>

#include "stack/ContentsFactory.hxx"
#include "stack/GenericContents.hxx"
#include "stack/PlainContents.hxx"

using namespace resip;

TEST(ContentsTest, FactoryBuildsRegisteredClassOrGeneric) {
  auto plain = Contents::createContents(Mime("TEXT", "Plain"), "hello");
  ASSERT_NE(dynamic_cast<PlainContents*>(plain.get()), nullptr);
  EXPECT_EQ(dynamic_cast<PlainContents*>(plain.get())->text(), "hello");
  // A type with no registered class still yields an object, which holds the bytes as they came.
  auto other = Contents::createContents(Mime("application", "x-unknown"), "\x01\x02");
  ASSERT_NE(dynamic_cast<GenericContents*>(other.get()), nullptr);
  EXPECT_EQ(other->getBodyData(), "\x01\x02");
}

TEST(ContentsTest, UnchangedBodyKeepsTextChangedBodyReencodes) {
  Data text("original");
  PlainContents lazy(HeaderFieldValue(text.data(), text.size()), PlainContents::getStaticType());
  EXPECT_FALSE(lazy.isParsed());
  std::unique_ptr<Contents> copy = lazy.clone();
  EXPECT_EQ(copy->getBodyData(), "original");
  // Writing through the accessor changes the clone alone; the source still returns its own text
  // below.
  static_cast<PlainContents&>(*copy).text() = "changed";
  std::ostringstream os;
  os << *copy;
  EXPECT_EQ(os.str(), "changed");
  EXPECT_EQ(lazy.getBodyData(), "original");
}

TEST(ContentsTest, PartHeadersRefuseInjection) {
  PlainContents body("x");
  EXPECT_TRUE(body.setPartHeader("Content-ID", "<a@b>"));
  EXPECT_FALSE(body.setPartHeader("Bad Name", "v"));
  EXPECT_FALSE(body.setPartHeader("X-Ok", "v\r\nInjected: 1"));
  // Refused headers leave nothing behind: of three calls one entry remains, found whatever the
  // case of its name.
  ASSERT_NE(body.findPartHeader("content-id"), nullptr);
  EXPECT_EQ(*body.findPartHeader("content-id"), "<a@b>");
  EXPECT_EQ(body.getPartHeaders().size(), 1u);
}

TEST(MimeTest, ParsesAndComparesWithoutCase) {
  Data text("Application/SDP ; charset=utf-8");
  const Mime mime(HeaderFieldValue(text.data(), text.size()), Headers::ContentType);
  EXPECT_EQ(mime.type(), "Application");
  EXPECT_EQ(mime.subType(), "SDP");
  EXPECT_EQ(mime.param(p_charset), "utf-8");
  EXPECT_TRUE(mime == Mime("application", "sdp"));
  // Read access keeps the received text; a write re-encodes.
  EXPECT_EQ(mime.toData(), "Application/SDP ; charset=utf-8");
  Mime changed(mime);
  // The space before the semicolon goes, but the case of the type stays.
  changed.param(p_charset) = "latin1";
  EXPECT_EQ(changed.toData(), "Application/SDP;charset=latin1");
  Data bad("nosubtype");
  Mime broken(HeaderFieldValue(bad.data(), bad.size()), Headers::ContentType);
  EXPECT_THROW(broken.type(), ParseException);
  // A failed parse is not remembered as done, so a second read throws again.
  EXPECT_THROW(broken.type(), ParseException);
}
