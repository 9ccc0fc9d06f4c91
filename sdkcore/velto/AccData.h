#ifndef VELTO_ACCDATA_H
#define VELTO_ACCDATA_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "velto/Settable.h"
#include "velto_settings.h"

namespace Velto {

using HeaderMap = std::map<std::string, std::string>;
using CodecList = std::vector<uint8_t>;  // VeltoCodecId values, most preferred first

// Settings of Account_Add and Account_Update. Every field remembers whether the
// host set it; the stored defaults below hold while it did not.
struct AccData {
  Settable<std::string> sipServer;
  Settable<std::string> sipExtension;
  Settable<std::string> sipAuthId;
  Settable<std::string> sipPassword;
  Settable<int32_t> expireTime{300};  // seconds
  Settable<std::string> sipProxyServer;
  Settable<std::string> stunServer;
  Settable<std::string> turnServer;
  Settable<std::string> turnUser;
  Settable<std::string> turnPassword;
  Settable<std::string> userAgent;  // User-Agent header
  Settable<std::string> displayName;
  Settable<std::string> instanceId;
  Settable<std::string> ringToneFile;
  Settable<VeltoSecureMediaMode> secureMediaMode{VELTO_SECURE_MEDIA_DISABLED};
  Settable<uint8_t> upgradeToVideoMode{1};  // 0 to 3
  Settable<bool> rtcpMuxEnabled;
  Settable<bool> useSipSchemeForTls;
  Settable<bool> iceEnabled;
  Settable<bool> rewriteContactIp;
  Settable<bool> verifyIncomingCall;
  Settable<bool> forceSipProxy;
  Settable<bool> inviteWithoutOffer;    // outgoing INVITEs carry no SDP offer
  Settable<int32_t> keepAliveTime{30};  // seconds
  Settable<VeltoTransportProtocol> transpProtocol{VELTO_TRANSPORT_UDP};
  Settable<bool> transpPreferIPv6;
  Settable<uint16_t> transpPort;          // 0: the module chooses
  Settable<std::string> transpTlsCaCert;  // CA certificate file path
  Settable<std::string> transpBindAddr;
  Settable<HeaderMap> xHeaders;           // extra REGISTER headers
  Settable<HeaderMap> xContactUriParams;  // extra Contact URI parameters
  Settable<CodecList> audioCodecs{
      {VELTO_CODEC_OPUS, VELTO_CODEC_PCMU, VELTO_CODEC_PCMA, VELTO_CODEC_TELEPHONE_EVENT}};
  Settable<CodecList> videoCodecs{{VELTO_CODEC_VP8, VELTO_CODEC_H264}};
};

// An outbound instance id as accounts carry it: "<urn:uuid:" + a 36-character
// UUID + ">".
inline bool isValidInstanceId(const std::string& id) {
  constexpr size_t kInstanceIdLength = 47;
  return id.size() == kInstanceIdLength && id.compare(0, 10, "<urn:uuid:") == 0;
}

}  // namespace Velto

#endif
