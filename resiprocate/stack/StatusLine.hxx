/*
 * Declares the start line of a SIP response as a value that the base class parses and encodes
 * through the two protected overrides.
 */
#pragma once

#include "stack/ParserCategory.hxx"

namespace resip {

// SIP-Version SP Status-Code SP Reason-Phrase.
class StatusLine : public ParserCategory {
 public:
  StatusLine(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool = nullptr);
  explicit StatusLine(Pool* pool = nullptr);
  StatusLine(const StatusLine&) = default;
  StatusLine& operator=(const StatusLine&) = default;

  // Allocated with plain new; the caller owns the copy.
  ParserCategory* clone() const override { return new StatusLine(*this); }

  // Writes through this reference are not range-checked; parse alone enforces 100 to 699.
  int& statusCode();
  int statusCode() const;
  int responseCode() const { return statusCode(); }
  Data& reason();
  const Data& reason() const;
  const Data& getSipVersion() const;

 protected:
  void parse(ParseBuffer& pb) override;
  void encodeParsed(Data& out) const override;

 private:
  void parseSipVersion(ParseBuffer& pb);
  // Status-Code = 3DIGIT, 100 to 699 (RFC 3261 section 7.2).
  void parseStatusCode(ParseBuffer& pb);

  // 0 is no valid code and stays until a parse or a write sets one.
  int mStatusCode = 0;
  Data mReason;
  Data mSipVersion;
};

}  // namespace resip
