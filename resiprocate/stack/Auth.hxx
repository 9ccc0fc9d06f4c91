#pragma once

#include "stack/ParserCategory.hxx"

namespace resip {

// Authorization, Proxy-Authorization, WWW-Authenticate, Proxy-Authenticate and
// Authentication-Info: a scheme followed by comma-separated parameters
// (Digest), or by a single token68 value (Basic).
class Auth : public ParserCategory {
 public:
  Auth(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool = nullptr);
  explicit Auth(Pool* pool = nullptr);
  Auth(const Auth&) = default;
  Auth& operator=(const Auth&) = default;

  ParserCategory* clone() const override { return new Auth(*this); }

  Data& scheme();
  const Data& scheme() const;
  // The credentials of schemes without parameters (Basic).
  Data& token68();
  const Data& token68() const;

 protected:
  void parse(ParseBuffer& pb) override;
  void encodeParsed(Data& out) const override;

 private:
  Data mScheme;
  Data mToken68;
};

}  // namespace resip
