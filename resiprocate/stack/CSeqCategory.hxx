/*
 * Declares a header value that holds a sequence number and a method, filled by parse() from the
 * header text and written out again by encodeParsed().
 */
#pragma once

#include "stack/MethodTypes.hxx"
#include "stack/ParserCategory.hxx"

namespace resip {

// CSeq: sequence number and method.
class CSeqCategory : public ParserCategory {
 public:
  CSeqCategory(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool = nullptr);
  explicit CSeqCategory(Pool* pool = nullptr);
  CSeqCategory(const CSeqCategory&) = default;
  CSeqCategory& operator=(const CSeqCategory&) = default;

  ParserCategory* clone() const override { return new CSeqCategory(*this); }

  uint32_t& sequence();
  uint32_t sequence() const;
  MethodTypes& method();
  MethodTypes method() const;
  // The method's name, also for methods the stack does not know.
  Data& unknownMethodName();
  const Data& unknownMethodName() const;

  bool operator==(const CSeqCategory& other) const;

 protected:
  void parse(ParseBuffer& pb) override;
  void encodeParsed(Data& out) const override;

 private:
  uint32_t mSequence = 0;
  MethodTypes mMethod = UNKNOWN;
  // Encoding and comparison use this only while mMethod is UNKNOWN, so changing it has no effect
  // on the output for a known method.
  Data mUnknownMethodName;
};

}  // namespace resip
