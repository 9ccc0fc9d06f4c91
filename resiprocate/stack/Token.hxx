#pragma once

#include "stack/ParserCategory.hxx"

namespace resip {

// A token with parameters (Event, Supported, Allow, Content-Disposition ...).
class Token : public ParserCategory {
 public:
  // Inline: a received list (Allow, Supported) builds one per item.
  Token(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool = nullptr)
      : ParserCategory(hfv, type, pool) {}
  explicit Token(Pool* pool = nullptr);
  Token(const Token&) = default;
  Token& operator=(const Token&) = default;

  ParserCategory* clone() const override { return new Token(*this); }

  Data& value();
  const Data& value() const;

 protected:
  void parse(ParseBuffer& pb) override;
  void encodeParsed(Data& out) const override;

 private:
  Data mValue;
};

}  // namespace resip
