#pragma once

#include <cstdint>
#include <string>

#include "stack/TransportType.hxx"

namespace recon {

// The user agent's record of one SIP transport: what to bind and, once the
// stack has made it, the port it really bound. A plain value; the user agent
// keeps one per transport id (which is also the stack's transport key) until
// the transport goes for good with its account, so that a removed transport
// can be added again.
struct TransportInfo {
  resip::TransportType protocol = resip::UDP;
  int port = 0;       // 0: any free port; -1: boundPort again
  int boundPort = 0;  // written once the stack has made the transport
  resip::IpVersion ipVersion = resip::V4;
  std::string ipInterface;  // empty: every address of the version
  // TLS only.
  std::string sipDomainName;  // whose certificate and key are loaded
  std::string privateKeyPassPhrase;
  int sslType = 0;  // the stack's BaseSecurity::SSLType
  unsigned transportFlags = 0;
  // A domain certificate when sipDomainName is set, else trusted CAs.
  std::string certificateFile;
  std::string privateKeyFile;
  int clientVerificationMode = 0;  // the stack's BaseSecurity::TlsClientVerificationMode
  bool useEmailAsSip = false;
  int receiveBufferSize = 0;  // applied only when above 0
  bool preferIPv6 = false;    // the account prefers IPv6 after a network switch
  // A network switch or a failing socket re-adds the transport when its
  // removal completes, with this IP version.
  bool reAddPending = false;
  resip::IpVersion reAddIpVersion = resip::V4;
  // Only the first outgoing stream connection binds the transport's port.
  bool bindListenPortFirstOnly = false;
};

}  // namespace recon
