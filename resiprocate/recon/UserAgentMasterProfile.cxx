/*
 * Works out the default certificate folder once, at construction, and gathers transport
 * descriptions in a list. addTransport opens no socket; it only appends a record that transports()
 * later hands out in call order.
 */
#include "recon/UserAgentMasterProfile.hxx"

#include <cstdlib>

namespace recon {

namespace {

std::string defaultCertPath() {
  // getenv returns null for an unset variable, and a std::string must not be built from null. With
  // HOME=/home/u the result is /home/u/.sipCerts/, and without HOME it is /.sipCerts/ at the root.
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.sipCerts/";
}

}  // namespace

UserAgentMasterProfile::UserAgentMasterProfile() : certPath(defaultCertPath()) {}

UserAgentMasterProfile::~UserAgentMasterProfile() = default;

void UserAgentMasterProfile::addTransport(
    resip::TransportType protocol, int port, resip::IpVersion version,
    const std::string& ipInterface, const std::string& sipDomainName,
    const std::string& privateKeyPassPhrase, int sslType, unsigned transportFlags,
    const std::string& certificateFile, const std::string& privateKeyFile,
    int clientVerificationMode, bool useEmailAsSip, int receiveBufferSize) {
  TransportInfo info;
  info.protocol = protocol;
  info.port = port;
  info.ipVersion = version;
  info.ipInterface = ipInterface;
  info.sipDomainName = sipDomainName;
  info.privateKeyPassPhrase = privateKeyPassPhrase;
  info.sslType = sslType;
  info.transportFlags = transportFlags;
  info.certificateFile = certificateFile;
  info.privateKeyFile = privateKeyFile;
  info.clientVerificationMode = clientVerificationMode;
  info.useEmailAsSip = useEmailAsSip;
  info.receiveBufferSize = receiveBufferSize;
  // Entries are not compared, so two calls with equal arguments leave two entries.
  mTransports.push_back(std::move(info));
}

}  // namespace recon
