#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dum/MasterProfile.hxx"
#include "recon/TransportInfo.hxx"

namespace recon {

// The one stack-wide profile: the stack's master profile plus what the user
// agent reads when it builds the stack (certificate folder, DNS servers,
// DNS SRV switch, transports, server authentication) and the retry bound of
// client subscriptions.
//
// Threads: filled by the module on the host thread before the user agent is
// made; from then on read on the SIP processing thread (and at construction).
class UserAgentMasterProfile : public resip::MasterProfile {
 public:
  // The certificate folder is $HOME/.sipCerts/ (read once).
  UserAgentMasterProfile();
  ~UserAgentMasterProfile() override;

  // A transport the user agent adds when it starts; bound port 0 and every
  // other field off.
  void addTransport(resip::TransportType protocol, int port, resip::IpVersion version,
                    const std::string& ipInterface, const std::string& sipDomainName,
                    const std::string& privateKeyPassPhrase, int sslType, unsigned transportFlags,
                    const std::string& certificateFile, const std::string& privateKeyFile,
                    int clientVerificationMode, bool useEmailAsSip, int receiveBufferSize);
  const std::vector<TransportInfo>& transports() const { return mTransports; }

  std::string certPath;
  bool statisticsManagerEnabled = false;
  bool serverAuthEnabled = true;
  std::vector<std::string> enumSuffixes;
  // Each server a slash and an address, items separated by a comma (and a
  // blank): "/8.8.8.8, /1.1.1.1". Empty: the system's resolver settings.
  std::string dnsServers;
  bool dnsSrvEnabled = true;
  uint16_t rtpPortRangeMin = 16384;
  uint16_t rtpPortRangeMax = 17385;
  // Seconds; the upper bound of the retry delay of a failed subscription.
  int32_t subscriptionRetryInterval = 60;

 private:
  std::vector<TransportInfo> mTransports;
};

}  // namespace recon
