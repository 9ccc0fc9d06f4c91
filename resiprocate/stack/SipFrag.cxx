/*
 * Wraps a whole SipMessage as a body, either copied from a message or parsed from received bytes.
 * A received fragment has no message until parse runs, so both accessors call their parse check
 * before dereferencing. Copies clone the message, so no two fragments share one.
 */
#include "stack/SipFrag.hxx"

#include <ostream>

namespace resip {

SipFrag::SipFrag(const HeaderFieldValue& hfv, const Mime& type) : Contents(hfv, type) {}

SipFrag::SipFrag(const SipMessage& message)
    : Contents(getStaticType()), mMessage(std::make_unique<SipMessage>(message)) {}

SipFrag::SipFrag(const SipFrag& other)
    : Contents(other),
      mMessage(other.mMessage ? std::make_unique<SipMessage>(*other.mMessage) : nullptr) {}

SipFrag& SipFrag::operator=(const SipFrag& other) {
  if (this != &other) {
    Contents::operator=(other);
    mMessage = other.mMessage ? std::make_unique<SipMessage>(*other.mMessage) : nullptr;
  }
  return *this;
}

const Mime& SipFrag::getStaticType() {
  static const Mime type("message", "sipfrag");
  return type;
}

std::unique_ptr<Contents> SipFrag::clone() const {
  return std::make_unique<SipFrag>(*this);
}

SipMessage& SipFrag::message() {
  checkParsedForWrite();
  return *mMessage;
}

const SipMessage& SipFrag::message() const {
  checkParsed();
  return *mMessage;
}

void SipFrag::parse(ParseBuffer& pb) {
  // A fragment may stop after its start line or its headers: complete the
  // framing so that it parses as a message.
  Data text(pb.start(), static_cast<Data::size_type>(pb.end() - pb.start()));
  // Without a blank line, "SIP/2.0 200 OK" gains two CRLFs, while text already ending in a line
  // break gains one.
  if (text.find("\r\n\r\n") == Data::npos && text.find("\n\n") == Data::npos) {
    if (!text.postfix("\r\n") && !text.postfix("\n")) {
      text += "\r\n";
    }
    text += "\r\n";
  }
  mMessage = SipMessage::make(text, false);
  if (mMessage == nullptr) {
    pb.fail(__FILE__, __LINE__, "unparsable message fragment");
  }
  // The message was read from the text copy, so pb itself must still be moved past the fragment.
  pb.skipToEnd();
}

std::ostream& SipFrag::encodeParsed(std::ostream& str) const {
  return mMessage->encode(str);
}

}  // namespace resip
