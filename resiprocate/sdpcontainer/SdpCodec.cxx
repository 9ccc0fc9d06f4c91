/*
 * Stores one codec description as given and prints it on a single line. Constructor and text
 * setters pass each C string through textOrEmpty() before storing it, and no value is checked
 * against another.
 */
#include "sdpcontainer/SdpCodec.hxx"

#include "sdpcontainer/TextTable.hxx"

namespace sdpcontainer {

// Payload id, rate, packet time and channel count are taken unchecked; several neighbours share a
// type, so mind the argument order.
SdpCodec::SdpCodec(int32_t payloadId, const char* mimeType, const char* mimeSubtype, uint32_t rate,
                   uint32_t packetTime, uint32_t numCh, const char* fmtParam)
    : mPayloadId(payloadId),
      mMimeType(textOrEmpty(mimeType)),
      mMimeSubtype(textOrEmpty(mimeSubtype)),
      mRate(rate),
      mPacketTime(packetTime),
      mNumCh(numCh),
      mFmtParam(textOrEmpty(fmtParam)) {}

void SdpCodec::setMimeType(const char* mimeType) {
  mMimeType = textOrEmpty(mimeType);
}

void SdpCodec::setMimeSubtype(const char* mimeSubtype) {
  mMimeSubtype = textOrEmpty(mimeSubtype);
}

void SdpCodec::setFormatParameters(const char* fmtParam) {
  mFmtParam = textOrEmpty(fmtParam);
}

std::ostream& operator<<(std::ostream& strm, const SdpCodec& codec) {
  // The cast prints the payload id as unsigned, so -1 would appear as 4294967295.
  strm << "SdpCodec: payloadId=" << static_cast<uint32_t>(codec.getPayloadId())
       << ", mime=" << codec.getMimeType() << "/" << codec.getMimeSubtype()
       << ", rate=" << codec.getRate() << ", packetTime=" << codec.getPacketTime()
       << ", numCh=" << codec.getNumChannels() << ", fmtParam=" << codec.getFormatParameters()
       << std::endl;
  return strm;
}

}  // namespace sdpcontainer
