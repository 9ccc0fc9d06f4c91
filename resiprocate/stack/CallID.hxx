#pragma once

#include "stack/ParserCategory.hxx"

namespace resip {

// Call-ID (and the dialog id of Replaces, Join, Target-Dialog, In-Reply-To).
class CallID : public ParserCategory {
 public:
  CallID(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool = nullptr);
  explicit CallID(Pool* pool = nullptr);
  CallID(const CallID&) = default;
  CallID& operator=(const CallID&) = default;

  ParserCategory* clone() const override { return new CallID(*this); }

  Data& value();
  const Data& value() const;

 protected:
  void parse(ParseBuffer& pb) override;
  void encodeParsed(Data& out) const override;

 private:
  Data mValue;
};

}  // namespace resip
