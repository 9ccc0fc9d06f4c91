/*
 * Declares a text body held as a single Data, to be reached through text() so that the parse check
 * comes first.
 */
#pragma once

#include "stack/Contents.hxx"

namespace resip {

// text/plain.
class PlainContents : public Contents {
 public:
  PlainContents(const HeaderFieldValue& hfv, const Mime& type);
  // A text given without a type gets text/plain.
  explicit PlainContents(const Data& text, const Mime& type = getStaticType());

  static const Mime& getStaticType();
  std::unique_ptr<Contents> clone() const override;

  const Data& text() const;
  Data& text();

 protected:
  void parse(ParseBuffer& pb) override;
  std::ostream& encodeParsed(std::ostream& str) const override;

 private:
  Data mText;
};

}  // namespace resip
