#pragma once

#include "stack/ParserCategory.hxx"

namespace resip {

// An unsigned number with an optional comment and parameters (Max-Forwards, Content-Length,
// Retry-After ...).
class UInt32Category : public ParserCategory {
 public:
  UInt32Category(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool = nullptr);
  explicit UInt32Category(Pool* pool = nullptr);
  UInt32Category(const UInt32Category&) = default;
  UInt32Category& operator=(const UInt32Category&) = default;

  ParserCategory* clone() const override { return new UInt32Category(*this); }

  uint32_t& value();
  const uint32_t& value() const;
  // A comment after the number (Retry-After), without parentheses.
  Data& comment();
  const Data& comment() const;

 protected:
  void parse(ParseBuffer& pb) override;
  void encodeParsed(Data& out) const override;

 private:
  uint32_t mValue = 0;
  Data mComment;
};

}  // namespace resip
