#pragma once

#include <optional>

#include "stack/ParserCategory.hxx"

namespace resip {

// A URI. sip and sips URIs are parsed into user, password, host (IPv6
// references without their brackets), port, parameters and embedded headers;
// tel URIs into the number (as user) and parameters; any other scheme is kept
// as opaque text after the colon.
class Uri : public ParserCategory {
 public:
  Uri(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool = nullptr);
  explicit Uri(Pool* pool = nullptr);
  // Parses text now; throws ParseException when it is not a URI.
  explicit Uri(const Data& text);
  Uri(const Uri&) = default;
  Uri& operator=(const Uri&) = default;

  ParserCategory* clone() const override { return new Uri(*this); }

  Data& scheme();
  const Data& scheme() const;
  Data& user();
  const Data& user() const;
  Data& password();
  const Data& password() const;
  Data& host();
  const Data& host() const;
  // 0 when the URI names no port.
  int& port();
  int port() const;
  // The text after '?' (embedded headers), without the '?'.
  Data& embeddedHeadersText();
  const Data& embeddedHeadersText() const;
  bool hasEmbedded() const;
  // Everything after "scheme:" for schemes other than sip, sips and tel.
  const Data& opaque() const;
  bool isSipScheme() const;

  // user@host[:port] (host alone without a user).
  Data getAor() const;
  Data getAorNoPort() const;
  // Same user, host (without regard to case) and port.
  bool aorEqual(const Uri& other) const;

  // RFC 3261 section 19.1.4 comparison.
  bool operator==(const Uri& other) const;
  bool operator!=(const Uri& other) const { return !(*this == other); }
  bool operator<(const Uri& other) const;

 protected:
  void parse(ParseBuffer& pb) override;
  void encodeParsed(Data& out) const override;

 private:
  // What few URIs carry (password, embedded headers, opaque text), kept
  // apart so that the usual URI neither builds nor destroys them.
  struct RareParts {
    Data password;
    Data embeddedHeadersText;
    Data opaque;
  };

  void resetParts();
  // Returns whether the scheme is sip or sips.
  bool parseScheme(ParseBuffer& pb);
  void parseSip(ParseBuffer& pb);
  void parseUserAndHost(ParseBuffer& pb);
  void parseUserInfo(ParseBuffer& pb, const char* at);
  void parseHost(ParseBuffer& pb);
  void parsePortAndHostEnd(ParseBuffer& pb);
  void parseTel(ParseBuffer& pb);
  void parseOpaque(ParseBuffer& pb);
  void encodeHostPort(Data& out) const;
  RareParts& rare();
  const Data& passwordPart() const { return mRare ? mRare->password : Data::Empty; }
  const Data& embeddedPart() const { return mRare ? mRare->embeddedHeadersText : Data::Empty; }
  const Data& opaquePart() const { return mRare ? mRare->opaque : Data::Empty; }

  Data mScheme;
  Data mUser;
  Data mHost;
  int mPort = 0;
  bool mHasEmbedded = false;
  std::optional<RareParts> mRare;
};

std::ostream& operator<<(std::ostream& os, const Uri& uri);

// The host at the cursor as URIs and Vias write it (RFC 3261 section 25.1):
// an IPv6 reference in brackets (kept without them) or a host name or IPv4
// address. Throws ParseException for a bad reference or no host at all
// (missing: what the error then names).
void readHost(ParseBuffer& pb, Data& host, const char* missing);
// The host as readHost reads it: an IPv6 address in brackets.
void encodeHost(Data& out, const Data& host);

// ":port" after a host, read from just past the colon: 0 to 65535; throws
// ParseException for anything else.
int readPort(ParseBuffer& pb);

}  // namespace resip
