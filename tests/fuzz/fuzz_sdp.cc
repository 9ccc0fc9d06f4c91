// The SDP body parser, printer and converter over arbitrary bytes, as a peer
// may send them: ParseException is the only way to refuse input.

#include <cstddef>
#include <cstdint>

#include "rutil/Data.hxx"
#include "rutil/ParseException.hxx"
#include "sdpcontainer/SdpCandidate.hxx"
#include "sdpcontainer/SdpContentsConverter.hxx"
#include "stack/HeaderFieldValue.hxx"
#include "stack/SdpContents.hxx"

namespace {

void convertBody(const resip::Data& text) {
  resip::SdpContents body(resip::HeaderFieldValue(text.data(), text.size()),
                          resip::SdpContents::getStaticType());
  try {
    const resip::SdpContents& readOnly = body;
    sdpcontainer::SdpContentsConverter::convert(readOnly);
    // Write access: the body now prints from its model.
    body.session();
    body.getBodyData();
  } catch (const resip::ParseException&) {
  }
}

void parseSingleLines(const resip::Data& text) {
  try {
    sdpcontainer::SdpCandidate candidate;
    sdpcontainer::SdpContentsConverter::parseCandidateAttribute(text.data(), text.size(),
                                                                candidate);
  } catch (const resip::ParseException&) {
  }
  try {
    sdpcontainer::SdpContentsConverter::parseCryptoAttribute(text);
  } catch (const resip::ParseException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) {
    return 0;
  }
  const resip::Data text(reinterpret_cast<const char*>(data),
                         static_cast<resip::Data::size_type>(size));
  convertBody(text);
  parseSingleLines(text);
  return 0;
}
