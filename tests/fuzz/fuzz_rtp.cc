// The RTP and RTCP readers over arbitrary bytes, as a peer may send them:
// each packet is checked and taken apart or refused, and an audio channel
// plays whatever it accepted (jitter buffer, Opus and G.711 decoding, DTMF).
// The input is a series of packets, each a kind byte (odd: RTCP), a length
// byte and that many bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/audio_channel.h"
#include "rtp/dtmf_event.h"
#include "rtp/rtcp_packet.h"
#include "rtp/rtp_packet.h"

namespace {

class NoNotices : public libwebrtc::AudioChannelObserver {
 public:
  void onFirstPacketReceived() override {}
  void onDtmfReceived(int) override {}
};

libwebrtc::AudioChannelParameters receiving() {
  libwebrtc::AudioChannelParameters parameters;
  parameters.receiving = true;
  parameters.receive_codecs = {{111, "opus", 48000}, {0, "PCMU", 8000}, {8, "PCMA", 8000}};
  parameters.receive_telephone_event_payload_types = {101, 126};
  return parameters;
}

void readAlone(const uint8_t* data, size_t size) {
  libwebrtc::RtpHeader header;
  if (libwebrtc::parseRtpHeader(data, size, header)) {
    libwebrtc::DtmfEvent event;
    libwebrtc::DtmfEvent::parse(data + header.payload_offset, header.payload_size, event);
  }
  libwebrtc::RtcpCompound compound;
  libwebrtc::parseRtcpCompound(data, size, compound);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readAlone(data, size);
  NoNotices notices;
  libwebrtc::AudioChannel channel(1234, "fuzz", &notices, nullptr);
  channel.configure(receiving(), nullptr);
  size_t offset = 0;
  int64_t now_us = 1000000;
  std::vector<int16_t> frame;
  while (offset + 2 <= size) {
    const bool rtcp = data[offset++] % 2 == 1;
    const size_t length = data[offset++];
    const size_t available = std::min(length, size - offset);
    if (rtcp) {
      channel.deliverRtcp(data + offset, available, now_us);
    } else {
      channel.deliverRtp(data + offset, available, now_us);
    }
    offset += available;
    now_us += 20000;
    channel.receiveFrame(now_us, frame);
  }
  channel.stats();
  return 0;
}
