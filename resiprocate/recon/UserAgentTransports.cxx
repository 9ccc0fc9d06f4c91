/*
 * Adds SIP transports to the stack and keeps the settings of each, so that it can be made again
 * under the same id. For a re-add, markForReAdd or markForReAddAsIs notes the wanted IP version,
 * removeTransportImpl takes the old transport out, and reAddIfMarked then feeds the record back
 * into addTransportImpl. The record outlives that removal; retireTransport is what erases it. A
 * stack exception while adding is logged and not passed on to the caller.
 */
#include "recon/UserAgentTransports.hxx"

#include "dum/DialogUsageManager.hxx"
#include "recon/UserAgent.hxx"
#include "recon/UserAgentCmds.hxx"
#include "rutil/Logger.hxx"
#include "stack/BaseSecurity.hxx"
#include "stack/Security.hxx"
#include "stack/SipStack.hxx"
#include "stack/Transport.hxx"

namespace recon {

namespace {

void loadTlsMaterial(resip::BaseSecurity& security, const TransportInfo& info) {
  const resip::Data domain(info.sipDomainName);
  if (!info.certificateFile.empty()) {
    const resip::Data pem = resip::Security::readIntoData(resip::Data(info.certificateFile));
    // With a domain the file is that domain's own certificate; without one it is added as a root
    // certificate, against which peers are checked.
    if (!domain.empty()) {
      security.addDomainCertPEM(domain, pem);
    } else {
      security.addRootCertPEM(pem);
    }
  }
  if (!info.privateKeyFile.empty()) {
    security.addDomainPrivateKeyPEM(domain,
                                    resip::Security::readIntoData(resip::Data(info.privateKeyFile)),
                                    resip::Data(info.privateKeyPassPhrase));
  }
}

}  // namespace

UserAgentTransports::UserAgentTransports(UserAgent& userAgent)
    : mUserAgent(userAgent), mSipThread(userAgent.getDialogUsageManager().ownerThread()) {}

void UserAgentTransports::tryBindPort(TransportInfo& info) {
  resip::SipStack::tryBindPort(info.protocol, info.port, info.ipVersion,
                               resip::Data(info.ipInterface), resip::Data(info.sipDomainName),
                               info.transportFlags);
}

void UserAgentTransports::addTransportImpl(resip::TransportKey id, const TransportInfo& info) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  InfoLog(<< "addTransportImpl: " << resip::toData(info.protocol) << "/"
          << (info.ipVersion == resip::V6 ? "V6" : "V4") << " port:" << info.port << " key:" << id);
  resip::SipStack& stack = mUserAgent.getSipStack();
  try {
    // Roots, certificate and key go into the stack's shared security object first, so that they
    // are there when addTransport makes the TLS transport.
    if (resip::isSecure(info.protocol)) {
      loadTrustedRoots();
      loadTlsMaterial(*stack.getSecurity(), info);
    }
    // Port -1 stands for whatever port is noted as bound. If a transport with port -1 got 50612,
    // its record keeps -1 and boundPort 50612, and a re-add asks for 50612 again. A fixed port
    // such as 5060 is taken as it is.
    const int port = info.port == -1 ? info.boundPort : info.port;
    resip::Transport* transport = stack.addTransport(
        info.protocol, port, info.ipVersion, resip::SipStack::StunEnabled,
        resip::Data(info.ipInterface), resip::Data(info.sipDomainName),
        resip::Data(info.privateKeyPassPhrase),
        static_cast<resip::BaseSecurity::SSLType>(info.sslType), info.transportFlags,
        resip::Data(info.certificateFile), resip::Data(info.privateKeyFile),
        static_cast<resip::BaseSecurity::TlsClientVerificationMode>(info.clientVerificationMode),
        info.useEmailAsSip, id);
    // The record is written further down, after success. A failed first add therefore leaves none,
    // while a failed re-add leaves the earlier one.
    if (transport == nullptr) {
      return;
    }
    if (info.receiveBufferSize > 0) {
      transport->setRcvBufLen(info.receiveBufferSize);
    }
    transport->setBindListenPortFirstOnly(info.bindListenPortFirstOnly);
    // Stored before onTransportCreated, so that findTransport already knows the id when the user
    // agent reacts.
    TransportInfo& stored = mTransports[id];
    stored = info;
    stored.boundPort = transport->port();
    mUserAgent.onTransportCreated(id, stored.boundPort, stored);
  } catch (const resip::BaseException& e) {
    WarningLog(<< "Caught: " << e);
    WarningLog(<< "Failed to add " << resip::toData(info.protocol) << " transport on "
               << info.port);
  }
}

void UserAgentTransports::loadTrustedRoots() {
  if (mTrustedRootsLoaded) {
    return;
  }
  // Set before the load, so a preload that throws is not repeated for the next TLS transport.
  mTrustedRootsLoaded = true;
  static_cast<resip::Security*>(mUserAgent.getSipStack().getSecurity())->preload();
}

void UserAgentTransports::removeTransportImpl(resip::TransportKey key) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  try {
    // The record stays in mTransports, because reAddIfMarked needs it after the stack reports the
    // removal with this command.
    mUserAgent.getSipStack().removeTransport(
        key, std::make_unique<UserAgentRemoveTransportCmd>(mUserAgent, key));
  } catch (const resip::BaseException& e) {
    WarningLog(<< "Failed to remove transp:" << key << " Caught: " << e);
  }
}

void UserAgentTransports::retireTransport(resip::TransportKey key) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  // A removal still under way from removeTransportImpl then finds no record in reAddIfMarked and
  // ends there.
  mTransports.erase(key);
  mUserAgent.getSipStack().removeTransport(key);
}

// The pointer holds until retireTransport erases the record, but a re-add changes what it points
// to. Null for an unknown id.
const TransportInfo* UserAgentTransports::findTransport(resip::TransportKey id) const {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  const auto found = mTransports.find(id);
  return found != mTransports.end() ? &found->second : nullptr;
}

std::vector<resip::TransportKey> UserAgentTransports::transportIds() const {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  // Being a copy, the list stays usable while the caller retires or re-adds transports in a loop
  // over it.
  std::vector<resip::TransportKey> ids;
  ids.reserve(mTransports.size());
  for (const auto& [id, info] : mTransports) {
    ids.push_back(id);
  }
  return ids;
}

bool UserAgentTransports::markForReAdd(resip::TransportKey id, bool ipv4, bool ipv6) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  const auto found = mTransports.find(id);
  if (found == mTransports.end()) {
    return false;
  }
  TransportInfo& info = found->second;
  if (ipv4) {
    // A V4 transport stays as long as the network has IPv4. A V6 one becomes V4 on an IPv4-only
    // network; where both exist, preferIPv6 decides.
    if (info.ipVersion == resip::V4) {
      return false;
    }
    info.reAddIpVersion = ipv6 && info.preferIPv6 ? resip::V6 : resip::V4;
  } else {
    // Without IPv4, a V6 transport stays if there is IPv6, and a V4 one is to come back as V6.
    if (ipv6 && info.ipVersion == resip::V6) {
      return false;
    }
    info.reAddIpVersion = resip::V6;
  }
  info.reAddPending = true;
  return true;
}

void UserAgentTransports::markForReAddAsIs(resip::TransportKey id) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  const auto found = mTransports.find(id);
  if (found != mTransports.end()) {
    found->second.reAddPending = true;
    // Noting the present version replaces one left by an earlier markForReAdd.
    found->second.reAddIpVersion = found->second.ipVersion;
  }
}

void UserAgentTransports::reAddIfMarked(resip::TransportKey id) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  const auto found = mTransports.find(id);
  if (found == mTransports.end() || !found->second.reAddPending) {
    return;
  }
  // Works on a copy, as addTransportImpl writes to the same record it would otherwise read from.
  // The mark is cleared in the record before the attempt, so a failed add is not repeated by the
  // next call. A V4 record marked for V6 goes in as V6 with its other settings unchanged.
  TransportInfo info = found->second;
  info.reAddPending = false;
  info.ipVersion = info.reAddIpVersion;
  found->second = info;
  addTransportImpl(id, info);
}

}  // namespace recon
