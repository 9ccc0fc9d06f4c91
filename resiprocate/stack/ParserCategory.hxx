#pragma once

#include <memory_resource>

#include "rutil/Data.hxx"
#include "rutil/HeapResource.hxx"
#include "rutil/ParseBuffer.hxx"
#include "stack/HeaderFieldValue.hxx"
#include "stack/HeaderTypes.hxx"
#include "stack/Parameter.hxx"

namespace resip {

// Base of every parsed header value (and of Uri). The value is parsed on first
// access: until then it is only the raw text, and a malformed value throws
// ParseException at that first access, not when the message arrives. An
// unchanged value encodes as the text it was parsed from.
//
// Objects inside a message draw their memory from the message's pool; the
// text they point into belongs to the message. A copy owns everything it holds.
class ParserCategory {
 public:
  using Pool = std::pmr::memory_resource;
  using Parameters = ParameterList;

  // A value to parse lazily from text that outlives this object. Inline, as
  // is the next: every value of a received message is built through one.
  ParserCategory(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool)
      : mPool(pool ? pool : HeapResource::get()),
        mHeaderField(hfv),
        mHeaderType(type),
        mParameters(mPool),
        mIsParsed(false) {}
  // An empty value, built by hand.
  explicit ParserCategory(Pool* pool = nullptr)
      : mPool(pool ? pool : HeapResource::get()),
        mHeaderType(Headers::UNKNOWN),
        mParameters(mPool),
        mIsParsed(true),
        mIsDirty(true) {}
  ParserCategory(const ParserCategory& other);
  ParserCategory& operator=(const ParserCategory& other);
  virtual ~ParserCategory() { dropOwnedText(); }

  virtual ParserCategory* clone() const = 0;

  // Parses now if not yet done; throws ParseException on malformed text.
  // Inline: every accessor passes here, and nearly always the value is parsed.
  void checkParsed() const {
    if (!mIsParsed) {
      const_cast<ParserCategory*>(this)->runParse();
    }
  }
  bool isParsed() const { return mIsParsed; }
  // True when the value encodes from its parsed form (changed or hand-built).
  bool isChanged() const { return mIsParsed && mIsDirty; }
  // False when everything this value holds came from pool: an unchanged
  // value parsed from text there points into that text and draws its lists
  // from pool, so releasing pool releases it without its destructor.
  bool holdsMemoryBeyond(const Pool* pool) const {
    return mIsDirty || mHoldsOwnMemory || mPool != pool;
  }
  // Parses, and records that the value may change so that it is re-encoded.
  void checkParsedForWrite();

  void encode(Data& out) const;
  Data toData() const;
  // Parses a value nested in a parent's text (a URI inside a name-addr) from
  // the range [start, end), which must outlive this object; unchanged, it
  // encodes as that range.
  void parseFrom(const char* start, const char* end);
  Headers::Type getHeaderType() const { return mHeaderType; }
  const HeaderFieldValue& getHeaderField() const { return mHeaderField; }

  template <class P>
  typename P::Type& param(const P& descriptor);
  // Throws ParseException when the parameter is absent.
  template <class P>
  const typename P::Type& param(const P& descriptor) const;
  Data& param(const ExtensionParameter& extension);
  const Data& param(const ExtensionParameter& extension) const;
  bool exists(const ParamBase& descriptor) const;
  bool exists(const ExtensionParameter& extension) const;
  void remove(const ParamBase& descriptor);
  void remove(const ExtensionParameter& extension);
  void clearUnknownParameters();
  const Parameters& getParameters() const;

 protected:
  virtual void parse(ParseBuffer& pb) = 0;
  virtual void encodeParsed(Data& out) const = 0;

  // ;name[=value] pairs up to the end or a character in terminators. Inline
  // for the many values (tokens, plain URIs) that end with no parameters.
  void parseParameters(ParseBuffer& pb, const char* terminators = "") {
    if (!pb.eof()) {
      parseParameterList(pb, terminators);
    }
  }
  // name[=value] pairs separated by commas (authentication headers).
  void parseCommaParameters(ParseBuffer& pb);
  // A word up to a blank or ';' (a token, a Call-ID) into word, then the
  // value's parameters; an empty word fails with emptyWord as the detail.
  void parseWordAndParameters(ParseBuffer& pb, Data& word, const char* emptyWord);
  void encodeParameters(Data& out, char separator = ';', bool blankAfter = false) const;
  // Owns a copy of text and parses lazily from it.
  void setOwnedText(const Data& text);
  // For a parse that keeps text it made itself (an unescaped display name),
  // which only the destructor frees.
  void noteOwnMemory() { mHoldsOwnMemory = true; }
  [[noreturn]] void fail(const char* file, int line, const Data& detail) const;

  Parameter* findParameter(ParameterTypes::Type type);
  const Parameter* findParameter(ParameterTypes::Type type) const;
  Parameter* findParameter(const Data& name);
  const Parameter* findParameter(const Data& name) const;
  Parameter& addParameter(ParameterTypes::Type type, const Data& name);

  Pool* mPool;
  HeaderFieldValue mHeaderField;
  Headers::Type mHeaderType;
  Parameters mParameters;

 private:
  void parseParameterList(ParseBuffer& pb, const char* terminators);
  void copyTextFrom(const ParserCategory& other);
  void runParse();

  // Replaces the owned text by a copy of [text, text + length) and parses
  // lazily from it.
  void keepOwnedText(const char* text, size_t length);
  void dropOwnedText() {
    if (mOwnedText != nullptr) {
      mPool->deallocate(mOwnedText, mOwnedLength, 1);
      mOwnedText = nullptr;
    }
  }

  // The text of a value that owns it (a copy, or text handed in), from
  // mPool; values in a message point into the message's text instead.
  char* mOwnedText = nullptr;
  size_t mOwnedLength = 0;
  bool mIsParsed;
  bool mIsDirty = false;
  bool mHoldsOwnMemory = false;
};

template <class P>
typename P::Type& ParserCategory::param(const P& descriptor) {
  checkParsedForWrite();
  Parameter* found = findParameter(descriptor.getTypeNum());
  if (found == nullptr) {
    found = &addParameter(descriptor.getTypeNum(), Data::Empty);
    found->setQuoted(descriptor.quotedByDefault());
  }
  P::touch(*found);
  return P::ref(*found);
}

template <class P>
const typename P::Type& ParserCategory::param(const P& descriptor) const {
  checkParsed();
  const Parameter* found = findParameter(descriptor.getTypeNum());
  if (found == nullptr) {
    fail(__FILE__, __LINE__,
         "Missing parameter " + ParameterTypes::getName(descriptor.getTypeNum()));
  }
  return P::ref(const_cast<Parameter&>(*found));
}

}  // namespace resip
