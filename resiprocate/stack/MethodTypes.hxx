#pragma once

#include "rutil/Data.hxx"
#include "rutil/ParseBuffer.hxx"

namespace resip {

// SIP methods the stack knows by name; any other token is UNKNOWN and kept as
// text by whoever holds it.
enum MethodTypes {
  UNKNOWN = 0,
  ACK,
  BYE,
  CANCEL,
  INFO,
  INVITE,
  MESSAGE,
  NOTIFY,
  OPTIONS,
  PRACK,
  PUBLISH,
  REFER,
  REGISTER,
  SERVICE,
  SUBSCRIBE,
  UPDATE,
  RESPONSE,
  MAX_METHODS
};

// Method names are case-sensitive (RFC 3261 section 7.1).
MethodTypes getMethodType(const char* name, int length);
inline MethodTypes getMethodType(const Data& name) {
  return getMethodType(name.data(), static_cast<int>(name.size()));
}
const Data& getMethodName(MethodTypes type);
// Reads a method name (request line, CSeq) up to a character of end into
// name, as a view of the parsed text; throws ParseException when the name is
// not a token.
MethodTypes readMethod(ParseBuffer& pb, const ParseBuffer::CharSet& end, Data& name);

}  // namespace resip
