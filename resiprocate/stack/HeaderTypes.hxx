#pragma once

#include <array>

#include "rutil/Data.hxx"
#include "rutil/ParseBuffer.hxx"

namespace resip {

class ParseBuffer;

// The header-name table: every header the stack parses into a typed category,
// with its canonical name, compact form and whether a message may carry it
// several times.
class Headers {
 public:
  enum Type {
    UNKNOWN = -1,
    To = 0,
    From,
    CallID,
    CSeq,
    Via,
    MaxForwards,
    Contact,
    Route,
    RecordRoute,
    ContentLength,
    ContentType,
    Expires,
    MinExpires,
    Subject,
    UserAgent,
    Server,
    Organization,
    Date,
    Timestamp,
    RetryAfter,
    ContentDisposition,
    ContentEncoding,
    ContentLanguage,
    ContentTransferEncoding,
    MIMEVersion,
    Accept,
    AcceptEncoding,
    AcceptLanguage,
    Allow,
    AllowEvents,
    Supported,
    Require,
    ProxyRequire,
    Unsupported,
    Warning,
    WWWAuthenticate,
    ProxyAuthenticate,
    Authorization,
    ProxyAuthorization,
    AuthenticationInfo,
    AlertInfo,
    CallInfo,
    ErrorInfo,
    InReplyTo,
    ReplyTo,
    Priority,
    Event,
    SubscriptionState,
    ReferTo,
    ReferredBy,
    ReferSub,
    Replaces,
    Join,
    TargetDialog,
    RSeq,
    RAck,
    SessionExpires,
    MinSE,
    PAssertedIdentity,
    PPreferredIdentity,
    Privacy,
    Path,
    ServiceRoute,
    Reason,
    SIPETag,
    SIPIfMatch,
    Identity,
    FlowTimer,
    HistoryInfo,
    AnswerMode,
    PrivAnswerMode,
    SecurityClient,
    SecurityServer,
    SecurityVerify,
    MAX_HEADERS
  };

  // Properties of a header type, as isMulti and isCommaTokenizing report them.
  enum Flag : unsigned char { Single = 0, Multi = 1, Comma = 2 };

  // Type of a header name (full or compact, any case); UNKNOWN for others.
  static Type getType(const char* name, int length);
  static Type getType(const Data& name) {
    return getType(name.data(), static_cast<int>(name.size()));
  }
  // Inline, with the table built once: every parse names its header for the
  // error context.
  static const Data& getHeaderName(int type) {
    static const Data* const names = buildHeaderNames();
    return (type >= 0 && type < MAX_HEADERS) ? names[type] : Data::Empty;
  }
  // May the message carry several values of this header? Inline, as the
  // next one: asked once per header line.
  static bool isMulti(int type) { return hasFlag(type, Multi); }
  // Are several values of this header allowed in one comma-separated line?
  // (Not for the authentication headers, whose values contain commas.)
  static bool isCommaTokenizing(int type) { return hasFlag(type, Comma); }

 private:
  static bool hasFlag(int type, Flag flag) {
    return type >= 0 && type < MAX_HEADERS && (sFlags[type] & flag) != 0;
  }
  static const Data* buildHeaderNames();

  // The flags of each type, taken from the name table at compile time.
  static const std::array<unsigned char, MAX_HEADERS> sFlags;
};

// RFC 3261 section 25.1 token characters.
inline constexpr ParseBuffer::CharSet kTokenChars(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.!%*_+`'~");

// True for a non-empty RFC 3261 token (header names, methods, parameter names).
bool isToken(const Data& text);
// True for "SIP/" 1*DIGIT "." 1*DIGIT (RFC 3261 section 25.1).
bool isSipVersion(const Data& text);
// The first control character other than a tab in [p, end) (RFC 3261
// section 25.1 allows none in a line); null when there is none.
const char* findControlCharacter(const char* p, const char* end);
// Fails the parse at the first control character other than a tab: a start
// line holds none (RFC 3261 section 25.1).
void checkStartLineCharacters(ParseBuffer& pb);
// True when the text carries no CR, LF or NUL, so it cannot end a header line.
bool isSafeHeaderText(const Data& text);

}  // namespace resip
