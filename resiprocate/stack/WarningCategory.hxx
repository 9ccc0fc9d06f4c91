/*
 * Holds a Warning header value as a number and two texts that callers may read or change in place.
 * The base class drives parse and encodeParsed.
 */
#pragma once

#include "stack/ParserCategory.hxx"

namespace resip {

// Warning: code agent "text" (RFC 3261 section 20.43).
class WarningCategory : public ParserCategory {
 public:
  WarningCategory(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool = nullptr);
  explicit WarningCategory(Pool* pool = nullptr);
  WarningCategory(const WarningCategory&) = default;
  WarningCategory& operator=(const WarningCategory&) = default;

  ParserCategory* clone() const override { return new WarningCategory(*this); }

  int& code();
  int code() const;
  Data& hostname();
  const Data& hostname() const;
  Data& text();
  const Data& text() const;

 protected:
  void parse(ParseBuffer& pb) override;
  void encodeParsed(Data& out) const override;

 private:
  // Stays 0 until parsed or set; encodeParsed writes it without padding it to three digits.
  int mCode = 0;
  Data mHostname;
  Data mText;
};

}  // namespace resip
