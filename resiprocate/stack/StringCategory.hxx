/*
 * Declares a header value with no structure beyond its text, parsed and encoded through the base
 * class's hooks and read or replaced through value().
 */
#pragma once

#include "stack/ParserCategory.hxx"

namespace resip {

// A header kept as text (Subject, User-Agent, extension headers ...).
class StringCategory : public ParserCategory {
 public:
  StringCategory(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool = nullptr);
  explicit StringCategory(Pool* pool = nullptr);
  StringCategory(const StringCategory&) = default;
  StringCategory& operator=(const StringCategory&) = default;

  // Allocated with plain new; the caller owns the copy.
  ParserCategory* clone() const override { return new StringCategory(*this); }

  Data& value();
  const Data& value() const;

 protected:
  void parse(ParseBuffer& pb) override;
  void encodeParsed(Data& out) const override;

 private:
  Data mValue;
};

}  // namespace resip
