#include "stack/MethodTypes.hxx"

#include <cstring>

namespace resip {

namespace {

const Data kMethodNames[MAX_METHODS] = {"UNKNOWN", "ACK",     "BYE",      "CANCEL",  "INFO",
                                        "INVITE",  "MESSAGE", "NOTIFY",   "OPTIONS", "PRACK",
                                        "PUBLISH", "REFER",   "REGISTER", "SERVICE", "SUBSCRIBE",
                                        "UPDATE",  "RESPONSE"};

}  // namespace

MethodTypes getMethodType(const Data& name) {
  return getMethodType(name.data(), static_cast<int>(name.size()));
}

MethodTypes getMethodType(const char* name, int length) {
  for (int i = ACK; i < RESPONSE; ++i) {
    const Data& candidate = kMethodNames[i];
    if (static_cast<int>(candidate.size()) == length &&
        memcmp(candidate.data(), name, static_cast<size_t>(length)) == 0) {
      return static_cast<MethodTypes>(i);
    }
  }
  return UNKNOWN;
}

const Data& getMethodName(MethodTypes type) {
  return (type >= 0 && type < MAX_METHODS) ? kMethodNames[type] : kMethodNames[UNKNOWN];
}

}  // namespace resip
