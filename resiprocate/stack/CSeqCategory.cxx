/*
 * Converts a CSeq value such as "7 INVITE" to a number and a method and back. Accessors run the
 * inherited parse check before touching a field, and the non-const ones use its for-write form
 * because they hand out references.
 */
#include "stack/CSeqCategory.hxx"

namespace resip {

namespace {}  // namespace

CSeqCategory::CSeqCategory(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool)
    : ParserCategory(hfv, type, pool) {}

CSeqCategory::CSeqCategory(Pool* pool) : ParserCategory(pool) {}

uint32_t& CSeqCategory::sequence() {
  checkParsedForWrite();
  return mSequence;
}
uint32_t CSeqCategory::sequence() const {
  checkParsed();
  return mSequence;
}
MethodTypes& CSeqCategory::method() {
  checkParsedForWrite();
  return mMethod;
}
MethodTypes CSeqCategory::method() const {
  checkParsed();
  return mMethod;
}
Data& CSeqCategory::unknownMethodName() {
  checkParsedForWrite();
  return mUnknownMethodName;
}
const Data& CSeqCategory::unknownMethodName() const {
  checkParsed();
  return mUnknownMethodName;
}

// The stored name counts only when both methods are UNKNOWN, since known methods are already told
// apart by their enum value.
bool CSeqCategory::operator==(const CSeqCategory& other) const {
  return sequence() == other.sequence() && method() == other.method() &&
         (method() != UNKNOWN || unknownMethodName() == other.unknownMethodName());
}

void CSeqCategory::parse(ParseBuffer& pb) {
  pb.skipLWS();
  mSequence = pb.uInt32();
  const char* afterNumber = pb.position();
  pb.skipLWS();
  // An unmoved position means no blank was skipped, so "7INVITE" fails here while "7 INVITE" goes
  // on to the method.
  if (pb.position() == afterNumber) {
    pb.fail(__FILE__, __LINE__, "expected blank after sequence number");
  }
  mMethod = readMethod(pb, kBlankChars, mUnknownMethodName);
  pb.skipLWS();
  pb.assertEof();
}

void CSeqCategory::encodeParsed(Data& out) const {
  out.appendDecimal(mSequence);
  out += ' ';
  out += mMethod == UNKNOWN ? mUnknownMethodName : getMethodName(mMethod);
}

}  // namespace resip
