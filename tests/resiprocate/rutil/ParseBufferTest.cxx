/*
 * The tests move a ParseBuffer's cursor over short texts and check where it stops, what it
 * extracts or converts, and that it throws ParseException when the text runs out or a value does
 * not fit. Extraction follows one pattern: keep position() as a start, skip forward, then ask for
 * the data between the start and the cursor. Expected positions are offsets from the start of the
 * text.
 */
#include "rutil/ParseBuffer.hxx"

#include <gtest/gtest.h>

#include <string>

using resip::Data;
using resip::ParseBuffer;
using resip::ParseException;

TEST(ParseBufferTest, SkipsAndExtractsSharedData) {
  Data text("Via: SIP/2.0/UDP host;branch=z9");
  ParseBuffer pb(text, "Via");
  const char* start = pb.position();
  pb.skipToChar(':');
  EXPECT_EQ(pb.data(start), "Via");
  pb.skipChar(':');
  pb.skipWhitespace();
  pb.skipChars("SIP/2.0/");
  start = pb.position();
  pb.skipNonWhitespace();
  EXPECT_EQ(pb.data(start), "UDP");
  pb.skipToOneOf(ParseBuffer::ParamTerm);
  EXPECT_EQ(*pb.position(), ';');
  // Stops in front of the match, so the skipChar that follows is needed to step over '=' before
  // the value starts.
  pb.skipToChars("=");
  pb.skipChar();
  start = pb.position();
  pb.skipToEnd();
  EXPECT_EQ(pb.data(start), "z9");
  EXPECT_TRUE(pb.eof());
  // At the end the position can still be taken and compared, but reading the character through it
  // throws.
  EXPECT_THROW(*pb.position(), ParseException);
  EXPECT_THROW(pb.skipChar(), ParseException);
}

TEST(ParseBufferTest, NumbersRefuseOverflowAndMissingDigits) {
  // The value decides, not the number of digits: 4294967295 passes and 4294967296 throws, with or
  // without a long run of leading zeros. Parsing ends at the first non-digit, so "42;tag" gives 42
  // and leaves the cursor on ';', while text with no leading digit throws.
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {{"0", true, 0},
               {"4294967295", true, UINT32_MAX},
               {"4294967296", false, 0},
               {"99999999999999999999999", false, 0},
               {"", false, 0},
               {"x1", false, 0},
               {"999999999", true, 999999999},
               {"1234567890", true, 1234567890},
               {"42;tag", true, 42},
               {"000000000000000000000004294967295", true, UINT32_MAX},
               {"00000000000000000000000000000", true, 0},
               {"000000000000000000000004294967296", false, 0}};
  for (const Case& c : cases) {
    ParseBuffer pb(c.text, strlen(c.text));
    if (c.ok) {
      EXPECT_EQ(pb.uInt32(), c.value) << c.text;
      EXPECT_TRUE(pb.eof() || *pb.position() == ';') << c.text;
    } else {
      EXPECT_THROW(pb.uInt32(), ParseException) << c.text;
    }
  }
  // The magnitude 2147483648 is one more than INT32_MAX, so the negative limit needs its own
  // check: it must pass here although its digits alone would not fit.
  const char* minimum = "-2147483648";
  EXPECT_EQ(ParseBuffer(minimum, strlen(minimum)).integer(), INT32_MIN);
  const char* below = "-2147483649";
  EXPECT_THROW(ParseBuffer(below, strlen(below)).integer(), ParseException);
  const char* big = "18446744073709551615";
  EXPECT_EQ(ParseBuffer(big, strlen(big)).uInt64(), UINT64_MAX);
  const char* bigger = "18446744073709551616";
  EXPECT_THROW(ParseBuffer(bigger, strlen(bigger)).uInt64(), ParseException);
}

// The scan looks at four characters a step: a stop at every offset of the
// step and in the tail, and a range that ends before any stop.
TEST(ParseBufferTest, CharSetScansStopAtEveryOffset) {
  static constexpr ParseBuffer::CharSet kDigits("0123456789");
  const std::string letters = "abcdefghij";
  for (size_t length = 0; length <= letters.size(); ++length) {
    // When stop equals length no stop character is placed, and both scans must return the end of
    // the range. With length 6 and stop 5 the text is "abcde7": the scan passes one full step of
    // four and finds the digit in the tail.
    for (size_t stop = 0; stop <= length; ++stop) {
      std::string text = letters.substr(0, length);
      if (stop < length) {
        text[stop] = '7';
      }
      SCOPED_TRACE(text);
      const char* begin = text.data();
      const char* end = begin + text.size();
      EXPECT_EQ(kDigits.findMember(begin, end) - begin, static_cast<ptrdiff_t>(stop));
      std::string digits(length, '1');
      if (stop < length) {
        digits[stop] = 'x';
      }
      EXPECT_EQ(kDigits.skipMembers(digits.data(), digits.data() + length) - digits.data(),
                static_cast<ptrdiff_t>(stop));
    }
  }
}

TEST(ParseBufferTest, QValues) {
  struct Case {
    const char* text;
    // The value in thousandths: "0.5" gives 500 and "0.123" gives 123. More than three decimals or
    // a value above 1 is refused.
    int value;
  } cases[] = {{"0", 0}, {"1", 1000}, {"0.5", 500}, {"0.123", 123}, {"1.000", 1000}};
  for (const Case& c : cases) {
    ParseBuffer pb(c.text, strlen(c.text));
    EXPECT_EQ(pb.qVal(), c.value) << c.text;
  }
  for (const char* bad : {"2", "1.5", "0.1234", ".", "6666663333333333"}) {
    ParseBuffer pb(bad, strlen(bad));
    EXPECT_THROW(pb.qVal(), ParseException) << bad;
  }
}

TEST(ParseBufferTest, QuotesFoldsAndBoundaries) {
  Data quoted("\"a \\\" b\" rest");
  ParseBuffer pb(quoted);
  pb.skipChar('"');
  pb.skipToEndQuote();
  // Offset 0 is the opening quote and offset 4 the escaped one; the cursor rests on the closing
  // quote at 7, not after it.
  EXPECT_EQ(pb.position() - pb.start(), 7);
  Data open("\"never closed\\");
  ParseBuffer unterminated(open);
  unterminated.skipChar();
  EXPECT_THROW(unterminated.skipToEndQuote(), ParseException);

  // A backslash consumes the character after it. In the second case the two backslashes pair up,
  // so the quote at offset 2 closes; in the last, the third backslash escapes the quote at 4 and
  // the one at 6 closes. With a backslash as the quote itself, escaping wins and no end is found.
  struct QuoteCase {
    const char* text;
    char quote;
    int end;  // -1: no closing quote
  } quoteCases[] = {
      {"plain\" rest", '"', 5}, {"\\\\\"", '"', 2},
      {"a\\\"b\\\"\"", '"', 6}, {"", '"', -1},
      {"\\", '"', -1},          {"ab\\", '"', -1},
      {"a\\)b)", ')', 4},       {"a\\\\b", '\\', -1},
      {"\"", '"', 0},           {"a\\\\\\\"b\"", '"', 6},
  };
  for (const QuoteCase& c : quoteCases) {
    SCOPED_TRACE(c.text);
    Data text(c.text);
    ParseBuffer scan(text);
    if (c.end < 0) {
      EXPECT_THROW(scan.skipToEndQuote(c.quote), ParseException);
    } else {
      scan.skipToEndQuote(c.quote);
      EXPECT_EQ(scan.position() - scan.start(), c.end);
    }
  }

  Data folded("a\r\n b\r\nNext");
  ParseBuffer fold(folded);
  fold.skipToTermCRLF();
  // The CRLF at offset 1 is followed by a space and so continues the line; the one at 5 is
  // followed by 'N' and ends it.
  EXPECT_EQ(fold.position() - fold.start(), 5);
  Data spaces(" \r\n\tx");
  ParseBuffer lws(spaces);
  lws.skipLWS();
  EXPECT_EQ(*lws.position(), 'x');

  Data abc("abc");
  ParseBuffer bounds(abc);
  EXPECT_THROW(bounds.skipN(4), ParseException);
  EXPECT_THROW(bounds.skipBackChar(), ParseException);
  EXPECT_THROW(bounds.reset(bounds.end() + 1), ParseException);
}

TEST(ParseBufferTest, FailureNamesContextAndPosition) {
  Data text("abc\x01");
  ParseBuffer pb(text, "CSeq");
  pb.skipN(2);
  try {
    pb.fail(__FILE__, __LINE__, "bad");
    FAIL();
  } catch (const ParseException& e) {
    Data message = e.getMessage();
    EXPECT_NE(message.find("CSeq"), Data::npos);
    EXPECT_NE(message.find("position 2"), Data::npos);
    // The cursor mark falls after the two skipped characters, and the unprintable last byte is
    // shown as a dot.
    EXPECT_NE(message.find("ab[CURSOR]c."), Data::npos);
    EXPECT_EQ(e.getFileName(), "ParseBufferTest.cxx");
    EXPECT_EQ(e.getContext(), "CSeq");
  }
}

TEST(ParseBufferTest, UnescapesPercentSequences) {
  Data text("a%41b%zz");
  ParseBuffer pb(text);
  const char* start = pb.position();
  pb.skipToEnd();
  Data out;
  pb.dataUnescaped(out, start);
  // %41 is the hex code of 'A'; %zz has no hex digits and is copied unchanged.
  EXPECT_EQ(out, "aAb%zz");
}
