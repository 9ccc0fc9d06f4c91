#ifndef SDPCONTAINER_SDPCODEC_HXX
#define SDPCONTAINER_SDPCODEC_HXX

// One payload format of a media line in the SDP object model.
//
// Plain copyable value; used by one thread at a time (the SIP processing
// thread in this system).

#include <cstdint>
#include <ostream>

#include "rutil/Data.hxx"

namespace sdpcontainer {

class SdpCodec {
 public:
  SdpCodec(int32_t payloadId, const char* mimeType, const char* mimeSubtype, uint32_t rate,
           uint32_t packetTime, uint32_t numCh, const char* fmtParam);
  SdpCodec(const SdpCodec& rhs) = default;
  SdpCodec& operator=(const SdpCodec& rhs) = default;
  virtual ~SdpCodec() = default;

  int32_t getPayloadId() const { return mPayloadId; }
  void setPayloadId(int32_t payloadId) { mPayloadId = payloadId; }
  const resip::Data& getMimeType() const { return mMimeType; }
  void setMimeType(const char* mimeType);
  const resip::Data& getMimeSubtype() const { return mMimeSubtype; }
  void setMimeSubtype(const char* mimeSubtype);
  uint32_t getRate() const { return mRate; }
  void setRate(uint32_t rate) { mRate = rate; }
  // Microseconds.
  uint32_t getPacketTime() const { return mPacketTime; }
  void setPacketTime(uint32_t packetTime) { mPacketTime = packetTime; }
  uint32_t getNumChannels() const { return mNumCh; }
  void setNumChannels(uint32_t numCh) { mNumCh = numCh; }
  const resip::Data& getFormatParameters() const { return mFmtParam; }
  void setFormatParameters(const char* fmtParam);

 private:
  int32_t mPayloadId;
  resip::Data mMimeType;
  resip::Data mMimeSubtype;
  uint32_t mRate;
  uint32_t mPacketTime;
  uint32_t mNumCh;
  resip::Data mFmtParam;
};

std::ostream& operator<<(std::ostream& strm, const SdpCodec& codec);

}  // namespace sdpcontainer

#endif
