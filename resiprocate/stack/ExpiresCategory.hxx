/*
 * Pairs one 32-bit number with the parameter handling of ParserCategory, which calls back into
 * parse and encodeParsed.
 */
#pragma once

#include "stack/ParserCategory.hxx"

namespace resip {

// Expires, Session-Expires, Min-SE: delta-seconds with parameters.
class ExpiresCategory : public ParserCategory {
 public:
  ExpiresCategory(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool = nullptr);
  explicit ExpiresCategory(Pool* pool = nullptr);
  ExpiresCategory(const ExpiresCategory&) = default;
  ExpiresCategory& operator=(const ExpiresCategory&) = default;

  // The caller takes over the new object.
  ParserCategory* clone() const override { return new ExpiresCategory(*this); }

  uint32_t& value();
  const uint32_t& value() const;

 protected:
  void parse(ParseBuffer& pb) override;
  void encodeParsed(Data& out) const override;

 private:
  // Stays 0 until parse stores a number or a caller writes one through value().
  uint32_t mValue = 0;
};

}  // namespace resip
