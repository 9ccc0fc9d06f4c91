/*
 * Reads and writes a DTMF key press as "Signal=" and "Duration=" lines. The accessors run the base
 * class's parse check before they touch the fields, and parse() accepts the lines in either order.
 */
#include "stack/DtmfPayloadContents.hxx"

#include <cctype>
#include <cstring>
#include <ostream>

namespace resip {

namespace {

bool isDtmfKey(char c) {
  return (c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D');
}

}  // namespace

DtmfPayloadContents::DtmfPayloadContents(const HeaderFieldValue& hfv, const Mime& type)
    : Contents(hfv, type) {}

// Stores both values as given; the key check and the upper-casing belong to parse().
DtmfPayloadContents::DtmfPayloadContents(char button, int duration)
    : Contents(getStaticType()), mButton(button), mDuration(duration) {}

const Mime& DtmfPayloadContents::getStaticType() {
  static const Mime type("application", "dtmf-relay");
  return type;
}

std::unique_ptr<Contents> DtmfPayloadContents::clone() const {
  return std::make_unique<DtmfPayloadContents>(*this);
}

char& DtmfPayloadContents::button() {
  checkParsedForWrite();
  return mButton;
}
char DtmfPayloadContents::button() const {
  checkParsed();
  return mButton;
}
int& DtmfPayloadContents::duration() {
  checkParsedForWrite();
  return mDuration;
}
int DtmfPayloadContents::duration() const {
  checkParsed();
  return mDuration;
}

void DtmfPayloadContents::parse(ParseBuffer& pb) {
  // No valid key is 0, so 0 after the loop means that no Signal line was seen. A missing Duration
  // simply stays 0.
  mButton = 0;
  mDuration = 0;
  for (pb.skipWhitespace(); !pb.eof(); pb.skipWhitespace()) {
    const char* start = pb.position();
    pb.skipToOneOf("= \t\r\n");
    Data key = pb.data(start);
    pb.skipWhitespace();
    pb.skipChar('=');
    // Skips blanks and tabs only: skipWhitespace() would cross the line end and take the next line
    // as the value of an empty one.
    while (!pb.eof() && (*pb.position() == ' ' || *pb.position() == '\t')) {
      pb.skipChar();
    }
    start = pb.position();
    pb.skipToOneOf("\r\n");
    Data value = pb.data(start);
    value.trim();
    if (isEqualNoCase(key, "Signal")) {
      // An empty or longer value becomes 0, which isDtmfKey() refuses; "a" is accepted as 'A'.
      char key0 = value.size() == 1 ? static_cast<char>(std::toupper(value[0])) : 0;
      if (!isDtmfKey(key0)) {
        pb.fail(__FILE__, __LINE__, "bad DTMF signal");
      }
      mButton = key0;
    } else if (isEqualNoCase(key, "Duration")) {
      ParseBuffer number(value, "Duration");
      uint32_t duration = number.uInt32();
      // Checked before the cast, since 2147483648 fits uint32_t but not int. Lines with other keys
      // are ignored.
      if (duration > INT32_MAX) {
        number.fail(__FILE__, __LINE__, "duration too large");
      }
      mDuration = static_cast<int>(duration);
    }
  }
  if (mButton == 0) {
    pb.fail(__FILE__, __LINE__, "missing Signal");
  }
}

std::ostream& DtmfPayloadContents::encodeParsed(std::ostream& str) const {
  return str << "Signal=" << mButton << "\r\nDuration=" << mDuration << "\r\n";
}

}  // namespace resip
