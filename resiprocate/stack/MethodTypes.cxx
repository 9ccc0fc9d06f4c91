#include "stack/MethodTypes.hxx"

#include <cstring>

#include "stack/HeaderTypes.hxx"

namespace resip {

namespace {

const Data kMethodNames[MAX_METHODS] = {"UNKNOWN", "ACK",     "BYE",      "CANCEL",  "INFO",
                                        "INVITE",  "MESSAGE", "NOTIFY",   "OPTIONS", "PRACK",
                                        "PUBLISH", "REFER",   "REGISTER", "SERVICE", "SUBSCRIBE",
                                        "UPDATE",  "RESPONSE"};

// The one method a name of this first letter and length could be; UNKNOWN
// when none. Every known method differs from the others in one or the other.
MethodTypes candidateMethod(char first, int length) {
  switch (first) {
    case 'A':
      return ACK;
    case 'B':
      return BYE;
    case 'C':
      return CANCEL;
    case 'I':
      return length == 4 ? INFO : INVITE;
    case 'M':
      return MESSAGE;
    case 'N':
      return NOTIFY;
    case 'O':
      return OPTIONS;
    case 'P':
      return length == 5 ? PRACK : PUBLISH;
    case 'R':
      return length == 5 ? REFER : REGISTER;
    case 'S':
      return length == 7 ? SERVICE : SUBSCRIBE;
    case 'U':
      return UPDATE;
    default:
      return UNKNOWN;
  }
}

}  // namespace

MethodTypes getMethodType(const char* name, int length) {
  if (length <= 0) {
    return UNKNOWN;
  }
  MethodTypes candidate = candidateMethod(name[0], length);
  const Data& candidateName = kMethodNames[candidate];
  if (candidate != UNKNOWN && static_cast<int>(candidateName.size()) == length &&
      memcmp(candidateName.data(), name, static_cast<size_t>(length)) == 0) {
    return candidate;
  }
  return UNKNOWN;
}

const Data& getMethodName(MethodTypes type) {
  return (type >= 0 && type < MAX_METHODS) ? kMethodNames[type] : kMethodNames[UNKNOWN];
}

MethodTypes readMethod(ParseBuffer& pb, const ParseBuffer::CharSet& end, Data& name) {
  const char* start = pb.position();
  pb.skipToOneOf(end);
  pb.data(name, start);
  // Every known method is a token: only another name needs the check.
  MethodTypes method = getMethodType(name);
  if (method == UNKNOWN && !isToken(name)) {
    pb.fail(__FILE__, __LINE__, "bad method");
  }
  return method;
}

}  // namespace resip
