#pragma once

#include "stack/ParserCategory.hxx"

namespace resip {

// A media type: type "/" subtype with parameters (Content-Type, Accept).
// Type and subtype compare without regard to case.
class Mime : public ParserCategory {
 public:
  Mime(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool = nullptr);
  explicit Mime(Pool* pool = nullptr);
  Mime(const Data& type, const Data& subType);
  Mime(const Mime&) = default;
  Mime& operator=(const Mime&) = default;

  ParserCategory* clone() const override { return new Mime(*this); }

  Data& type();
  const Data& type() const;
  Data& subType();
  const Data& subType() const;

  bool operator==(const Mime& other) const;
  bool operator!=(const Mime& other) const { return !(*this == other); }
  bool operator<(const Mime& other) const;

 protected:
  void parse(ParseBuffer& pb) override;
  void encodeParsed(Data& out) const override;

 private:
  Data mType;
  Data mSubType;
};

}  // namespace resip
