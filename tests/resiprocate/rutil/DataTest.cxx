/*
 * Pins down the behaviour of the byte string Data: construction, number conversion, comparison,
 * editing, ownership of its bytes, encodings and digests. A Data may hold NUL bytes, may view a
 * caller's buffer without copying it, and may take a buffer over, so many checks use an explicit
 * length or look at the original buffer after a change. The tests share no state, and several walk
 * a table of cases, printing the input on failure where it helps.
 */
#include "rutil/Data.hxx"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

using resip::Data;

TEST(DataTest, ConstructsFromTextBytesAndStrings) {
  EXPECT_EQ(Data("abc").size(), 3u);
  // With an explicit length the NUL counts as a byte like the others; from a plain literal the
  // text would end at it.
  EXPECT_EQ(Data("a\0b", 3).size(), 3u);
  EXPECT_EQ(Data(std::string("xyz")), "xyz");
  EXPECT_TRUE(Data().empty());
  EXPECT_STREQ(Data().c_str(), "");
  Data longText("a text longer than the inline buffer of a Data");
  EXPECT_EQ(Data(longText), longText);
}

TEST(DataTest, NumbersToText) {
  EXPECT_EQ(Data(0), "0");
  EXPECT_EQ(Data(-42), "-42");
  // INT64_MIN has no positive counterpart in 64 bits, so a conversion that simply negates the
  // value would overflow.
  EXPECT_EQ(Data(static_cast<long long>(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(Data(static_cast<unsigned long long>(UINT64_MAX)), "18446744073709551615");
  EXPECT_EQ(Data(1.5), "1.5");
  EXPECT_EQ(Data(2.0), "2");
  EXPECT_EQ(Data(0.12345, Data::TwoDigitPrecision), "0.12");
  EXPECT_EQ(Data(true), "true");
  EXPECT_EQ(Data('x'), "x");
  EXPECT_EQ(Data::from(17u), "17");
  EXPECT_EQ(Data::from("text"), "text");
  Data shared(Data::Share, "len=");
  // Appending returns the same Data, so calls can be chained. Zero must still write one digit,
  // which is the 0 in front of 18446744073709551615, and the viewed literal must not be written
  // to.
  EXPECT_EQ(shared.appendDecimal(0).appendDecimal(UINT64_MAX), "len=018446744073709551615");
}

// Leading blanks and a sign are accepted, and reading ends at the first other byte, so "  -17xyz"
// gives -17. Text without digits gives 0. Out of range values stick at the limit: 99999999999
// becomes INT32_MAX as an int but fits 64 bits unsigned. Negative text gives 0 as an unsigned
// number.
TEST(DataTest, TextToNumbersSaturatesAndStopsAtNonDigits) {
  struct Case {
    const char* text;
    int asInt;
    uint64_t asUInt64;
  } cases[] = {
      {"42", 42, 42},
      {"  -17xyz", -17, 0},
      {"+8", 8, 8},
      {"", 0, 0},
      {"abc", 0, 0},
      {"99999999999", INT32_MAX, 99999999999ULL},
      {"-99999999999", INT32_MIN, 0},
      {"999999999999999999999999", INT32_MAX, UINT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Data(c.text).convertInt(), c.asInt) << c.text;
    EXPECT_EQ(Data(c.text).convertUInt64(), c.asUInt64) << c.text;
  }
  EXPECT_DOUBLE_EQ(Data("0.25").convertDouble(), 0.25);
  // A shared view must not convert bytes past its end.
  const char digits[] = "12345";
  // The array goes on with 345 after the view's two bytes, so a conversion that looks for a
  // terminator would return 12345.
  EXPECT_EQ(Data(Data::Share, digits, 2).convertInt(), 12);
  EXPECT_DOUBLE_EQ(Data(Data::Share, digits, 3).convertDouble(), 123.0);
}

TEST(DataTest, ComparesBytewiseAndWithoutCase) {
  EXPECT_TRUE(Data("abc") == "abc");
  EXPECT_TRUE("abc" == Data("abc"));
  EXPECT_TRUE(Data("abc") != Data("abd"));
  EXPECT_TRUE(Data("ab") < Data("abc"));
  EXPECT_TRUE(Data("abc") < "abd");
  // The lengths differ, 3 against 1; a comparison that ended at the NUL would call them equal.
  EXPECT_FALSE(Data("a\0b", 3) == "a");
  EXPECT_TRUE(resip::isEqualNoCase("Via", "vIA"));
  EXPECT_FALSE(resip::isEqualNoCase("Via", "Vi"));
  EXPECT_TRUE(resip::isLessThanNoCase("ALPHA", "beta"));
  // Texts that are equal without regard to case must hash alike, or a hash table that ignores case
  // would miss its entries.
  EXPECT_EQ(Data("Call-ID").caseInsensitiveHash(), Data("call-id").caseInsensitiveHash());
  std::unordered_set<Data> set{"one", "two"};
  EXPECT_EQ(set.count("two"), 1u);
}

TEST(DataTest, AppendsSubstringsAndSearches) {
  Data d("hello");
  d += ' ';
  d += "world";
  d.append(Data(", and more text to leave the inline buffer"));
  EXPECT_EQ(d, "hello world, and more text to leave the inline buffer");
  EXPECT_EQ(Data("ab") + Data("cd") + "ef", "abcdef");
  EXPECT_EQ(d.substr(6, 5), "world");
  EXPECT_EQ(d.substr(6).size(), d.size() - 6);
  // A start equal to the size is still in range; the first position that throws is one past it.
  EXPECT_THROW(d.substr(d.size() + 1), std::out_of_range);
  EXPECT_EQ(d.find("world"), 6u);
  EXPECT_EQ(d.find("absent"), Data::npos);
  // The o at index 4 lies before the start, so the search finds the one in "world" at 7.
  EXPECT_EQ(d.find('o', 5), 7u);
  EXPECT_TRUE(d.prefix("hello"));
  EXPECT_TRUE(d.postfix("buffer"));
  // The suffix is longer than the text, so the lengths have to be compared before any bytes are.
  EXPECT_FALSE(Data("lo").postfix("hello"));
  Data self("abc");
  // Source and target are the same object, so growing the buffer must not lose the bytes still to
  // be copied.
  self += self;
  EXPECT_EQ(self, "abcabc");
  Data r("a-b-c");
  // The replacement contains the pattern itself. The search has to go on behind the inserted text,
  // or it would find the new "-" again and never end. The result is the number of replacements.
  EXPECT_EQ(r.replace("-", "+-+"), 2);
  EXPECT_EQ(r, "a+-+b+-+c");
}

TEST(DataTest, SharedBufferIsCopiedBeforeChange) {
  char buffer[] = "shared bytes";
  Data view(Data::Share, buffer, 6);
  EXPECT_EQ(view, "shared");
  // The byte after the view is a blank, not a NUL, so c_str() has to supply a terminator without
  // changing what the view reads as.
  EXPECT_STREQ(view.c_str(), "shared");
  Data other(Data::Share, buffer, 6);
  other.uppercase();
  EXPECT_EQ(other, "SHARED");
  // The change went to a copy of the bytes; the caller's array keeps its lower case.
  EXPECT_STREQ(buffer, "shared bytes");
  Data appended(Data::Share, buffer, 6);
  appended += "!";
  EXPECT_EQ(appended, "shared!");
  EXPECT_STREQ(buffer, "shared bytes");
}

TEST(DataTest, MovesKeepContents) {
  Data small("tiny");
  Data moved(std::move(small));
  EXPECT_EQ(moved, "tiny");
  Data big("a longer text than sixteen bytes");
  Data target;
  target = std::move(big);
  EXPECT_EQ(target, "a longer text than sixteen bytes");
  const Data& same = target;
  target = same;  // self-assignment keeps the value
  EXPECT_EQ(target, "a longer text than sixteen bytes");
}

// Byte strings are mostly freed, and often grown, on another thread than
// the one that made them (a message's text and the stack's copy of it);
// a buffer shorter than its recycled block claims fails here under ASan.
TEST(DataTest, GrowsAndIsFreedOnAnotherThread) {
  std::vector<Data> made;
  for (Data::size_type length : {17u, 33u, 700u, 1025u, 20000u}) {
    Data text;
    for (Data::size_type i = 0; i < length; ++i) {
      // Growing by single bytes takes the text through each buffer size on the way to its final
      // length.
      text += static_cast<char>('a' + i % 26);
    }
    // Each length goes in twice, as a copy and as the grown text itself. The copy has to come
    // first, because the move gives the contents away.
    made.push_back(text);
    made.push_back(std::move(text));
  }
  std::thread other([&made] {
    for (Data& text : made) {
      // Taken before the append, so that the old last byte and the new "!" can be found by index
      // afterwards.
      const Data::size_type length = text.size();
      text += "!";
      ASSERT_EQ(text.size(), length + 1);
      EXPECT_EQ(text[length - 1], static_cast<char>('a' + (length - 1) % 26));
      EXPECT_STREQ(text.c_str() + length, "!");
    }
    // Cleared inside the thread, so the buffers are freed here and not by the thread that made
    // them.
    made.clear();
  });
  other.join();
}

// A caller's new[] buffer passes to the Data, which keeps its bytes in a
// buffer of its own (under ASan a leak or a mismatched free fails here).
TEST(DataTest, TakesOverACallersBuffer) {
  char* buffer = new char[6];
  std::memcpy(buffer, "taken", 6);
  // The length leaves out the terminator: 5 of the 6 bytes are text.
  Data taken(Data::Take, buffer, 5);
  EXPECT_EQ(taken, "taken");
  taken += " and grown";
  EXPECT_EQ(taken, "taken and grown");
}

TEST(DataTest, CaseAndTrim) {
  EXPECT_EQ(Data("MiXeD").lowercase(), "mixed");
  EXPECT_EQ(Data("MiXeD").uppercase(), "MIXED");
  EXPECT_EQ(Data(" \t a b \r\n").trim(), "a b");
  EXPECT_EQ(Data("   ").trim(), "");
}

TEST(DataTest, Encodings) {
  EXPECT_EQ(Data("a b/c~").charEncoded(), "a%20b%2Fc~");
  // Escapes are read with hex digits of either case. Those that are malformed or cut short, here
  // %zz and %4, stay in the text as they are.
  EXPECT_EQ(Data("a%20b%2fc%zz%4").charUnencoded(), "a b/c%zz%4");
  EXPECT_EQ(Data("a b").urlEncoded(), "a+b");
  EXPECT_EQ(Data("a+b%21").urlDecoded(), "a b!");
  // A caller's own set of kept bytes never keeps a NUL; a range ends an escape.
  Data user("u:");
  EXPECT_EQ(user.appendPercentEncoded(Data("a\0%", 3), [](unsigned char) { return true; }),
            "u:a%00%");
  // Only "%41%4" is passed. The 2 that would complete the second escape lies outside the length,
  // so "%4" stays as text.
  EXPECT_EQ(Data::percentDecoded("%41%42", 5), "A%4");
  struct Case {
    const char* plain;
    const char* base64;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Data(c.plain).base64encode(), c.base64);
    EXPECT_EQ(Data(c.base64).base64decode(), c.plain);
  }
  // The bits of fb ff split into 62, 63 and 60. The URL alphabet writes the first two as - and _
  // where the usual one has + and /, and the padding stays.
  EXPECT_EQ(Data("\xfb\xff", 2).base64encode(true), "-_8=");
  EXPECT_EQ(Data("\x01\xab", 2).hex(), "01ab");
  EXPECT_EQ(Data().hex(), "");
  // Longer than the encoder's buffer of 32 bytes.
  Data bytes;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    bytes += static_cast<char>(i * 7);
    char digits[3];
    // The product outgrows a byte from i = 37 on: 259 & 0xff is 3, the same value the cast to char
    // stores above.
    snprintf(digits, sizeof(digits), "%02x", (i * 7) & 0xff);
    expected += digits;
  }
  EXPECT_EQ(bytes.hex(), expected);
  EXPECT_EQ(Data("01AB").fromHex(), Data("\x01\xab", 2));
}

TEST(DataTest, Digests) {
  EXPECT_EQ(Data("abc").md5(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Data("abc").sha256(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // SHA-512/256 starts from initial values of its own, so a SHA-512 digest cut to 32 bytes would
  // not match.
  EXPECT_EQ(Data("abc").sha512_256(),
            "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23");
  // The raw digest has 16 bytes; the default form writes it as 32 hex digits.
  EXPECT_EQ(Data("abc").md5(Data::BINARY).size(), 16u);
  // The thread's context goes back to MD5 after another algorithm.
  EXPECT_EQ(Data("abc").md5(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(DataTest, StreamsBytes) {
  std::ostringstream os;
  os << Data("a\0b", 3);
  // Output goes by length, so the bytes from the NUL on are written too.
  EXPECT_EQ(os.str(), std::string("a\0b", 3));
}
