#pragma once

#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

#include "rutil/Data.hxx"
#include "rutil/ParseBuffer.hxx"
#include "rutil/RecycledBlocks.hxx"
#include "stack/HeaderFieldValue.hxx"
#include "stack/Mime.hxx"

namespace resip {

// Base of message bodies. A body arriving in a message is kept as text and
// parsed on first access to its parsed form; an unchanged body encodes as the
// text it arrived as. Subclasses register with ContentsFactory under their
// media type so that a message builds the right class for its Content-Type.
//
// A subclass provides:
//   Sub(const HeaderFieldValue& hfv, const Mime& type)  - lazy, from text
//   static const Mime& getStaticType();
//   std::unique_ptr<Contents> clone() const override;
//   void parse(ParseBuffer& pb) override;
//   std::ostream& encodeParsed(std::ostream& str) const override;
// and calls checkParsed() (const access) or checkParsedForWrite() (changing
// access) at the top of each accessor of its parsed fields.
// A body is built on one thread and freed on another, as its message is.
class Contents : public RecycledObject {
 public:
  // A body to parse lazily; the bytes of hfv must outlive this object (a
  // message keeps its buffer; a copy of the Contents owns its text).
  Contents(const HeaderFieldValue& hfv, const Mime& contentType);
  // An empty body of the given type, built by hand.
  explicit Contents(const Mime& contentType);
  Contents(const Contents& other);
  Contents& operator=(const Contents& other);
  virtual ~Contents() = default;

  virtual std::unique_ptr<Contents> clone() const = 0;

  // Builds the registered class for type (GenericContents when none is
  // registered) over a copy of text.
  static std::unique_ptr<Contents> createContents(const Mime& type, const Data& text);

  const Mime& getType() const { return mType; }
  // Parses now when not yet parsed; throws ParseException on malformed text.
  void checkParsed() const;
  void checkParsedForWrite();
  bool isParsed() const { return mIsParsed; }
  // True once changed through a writing accessor (or built by hand).
  bool isChanged() const { return mIsParsed && mIsDirty; }

  std::ostream& encode(std::ostream& str) const;
  // The body as it goes on the wire.
  Data getBodyData() const;
  // The text the body was made from (empty for hand-built bodies).
  const Data& getRawText() const { return mRawText; }

  // Headers of a MIME part other than Content-Type (Content-Disposition,
  // Content-ID, Content-Transfer-Encoding, ...), in order. Setting refuses
  // names that are not tokens and values with CR, LF or NUL.
  using PartHeaders = std::vector<std::pair<Data, Data>>;
  const PartHeaders& getPartHeaders() const { return mPartHeaders; }
  const Data* findPartHeader(const Data& name) const;
  bool setPartHeader(const Data& name, const Data& value);

 protected:
  virtual void parse(ParseBuffer& pb) = 0;
  virtual std::ostream& encodeParsed(std::ostream& str) const = 0;

  Mime mType;

 private:
  Data mRawText;
  PartHeaders mPartHeaders;
  bool mIsParsed;
  bool mIsDirty;
};

std::ostream& operator<<(std::ostream& str, const Contents& contents);

}  // namespace resip
