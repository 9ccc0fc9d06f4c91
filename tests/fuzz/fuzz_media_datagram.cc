// What a media path takes from the network, over arbitrary bytes: the
// datagram classification, DTLS records into a listening handshake, SRTP
// and SRTCP checks, and the candidate and ICE server texts of an SDP.

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "candidate_attribute.h"
#include "dtls_certificate.h"
#include "ice_server_uri.h"
#include "packet_kind.h"
#include "secure_channel.h"

namespace {

using libwebrtc::MediaSecurity;

// Swallows what the channel would send.
class NullLink : public libwebrtc::SecureChannel::Link {
 public:
  bool sendDatagram(int, const uint8_t*, size_t) override { return true; }
  void onSecureChannelReady() override {}
  void onSecureChannelFailed(const std::string&) override {}
};

// A fresh channel for every input, so that one input's failed handshake
// does not hide the next; the certificate is made once.
std::unique_ptr<libwebrtc::SecureChannel> channel(MediaSecurity security, NullLink& link) {
  static GMainContext* context = g_main_context_new();
  static const auto certificate = libwebrtc::DtlsCertificate::Generate();
  libwebrtc::MediaTransportRemote remote;
  remote.sdes_local_key = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
  remote.sdes_remote_key = remote.sdes_local_key;
  remote.dtls_fingerprint = certificate->fingerprint();
  remote.dtls_role = libwebrtc::DtlsRole::kServer;
  auto secured = std::make_unique<libwebrtc::SecureChannel>(security, certificate, context, &link);
  secured->configure(remote, 1);
  secured->onPathSelected();
  return secured;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NullLink link;
  std::vector<uint8_t> datagram(data, data + size);
  const libwebrtc::PacketKind kind = libwebrtc::classifyPacket(datagram.data(), datagram.size());
  if (kind == libwebrtc::PacketKind::kDtls) {
    channel(MediaSecurity::kDtls, link)->onDtlsRecord(1, datagram.data(), datagram.size());
  } else if (kind == libwebrtc::PacketKind::kRtp || kind == libwebrtc::PacketKind::kRtcp) {
    size_t length = datagram.size();
    channel(MediaSecurity::kSdes, link)
        ->unprotect(datagram.data(), length, kind == libwebrtc::PacketKind::kRtcp);
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  libwebrtc::CandidateAttribute::parse(text);
  libwebrtc::IceServerUri::parse(text);
  return 0;
}
