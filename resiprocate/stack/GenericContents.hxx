#pragma once

#include "stack/Contents.hxx"

namespace resip {

// A body of a type nobody registered: kept and printed as its bytes.
class GenericContents : public Contents {
 public:
  GenericContents(const HeaderFieldValue& hfv, const Mime& type);
  GenericContents(const Data& text, const Mime& type);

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
