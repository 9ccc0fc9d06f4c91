/*
 * Declares a request's start line as a parsed category whose const accessors read and whose
 * non-const ones give references for changing it in place.
 */
#pragma once

#include "stack/MethodTypes.hxx"
#include "stack/ParserCategory.hxx"
#include "stack/Uri.hxx"

namespace resip {

// Method SP Request-URI SP SIP-Version.
class RequestLine : public ParserCategory {
 public:
  RequestLine(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool = nullptr);
  // Starts with the version already set to SIP/2.0, so only the URI is left to fill in.
  explicit RequestLine(MethodTypes method = UNKNOWN, Pool* pool = nullptr);
  RequestLine(const RequestLine&) = default;
  RequestLine& operator=(const RequestLine&) = default;

  ParserCategory* clone() const override { return new RequestLine(*this); }

  Uri& uri();
  const Uri& uri() const;
  MethodTypes& method();
  MethodTypes method() const;
  Data& unknownMethodName();
  const Data& unknownMethodName() const;
  // "SIP/2.0" as received.
  const Data& getSipVersion() const;

 protected:
  void parse(ParseBuffer& pb) override;
  void encodeParsed(Data& out) const override;

 private:
  void parseSipVersion(ParseBuffer& pb);

  Uri mUri;
  MethodTypes mMethod;
  // Written out only while mMethod is UNKNOWN.
  Data mUnknownMethodName;
  Data mSipVersion;
};

}  // namespace resip
