// The module's account and subscription operations: a host record becomes
// an account profile, a transport and a registry entry; everything on the
// SIP side is posted to the user agent, whose results come back as events.

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "recon/ConversationProfile.hxx"
#include "recon/TransportInfo.hxx"
#include "recon/UserAgentMasterProfile.hxx"
#include "rutil/Random.hxx"
#include "stack/Mime.hxx"
#include "stack/NameAddr.hxx"
#include "stack/Uri.hxx"
#include "velto/AccData.h"
#include "velto/DestinationText.h"
#include "velto/FileUtil.h"
#include "velto/LogLine.h"
#include "velto/SubscrData.h"
#include "velto/VeltoModule.h"
#include "velto/VeltoUserAgent.h"

namespace Velto {

namespace {

// Both constants feed setupAccTransport's draw. It adds a remainder of 0 to 59999 to 5060, so a
// non-negative draw gives a port from 5060 to 65059, which still fits in 16 bits.
constexpr int kRegistrationRetrySeconds = 120;
constexpr int kFirstRandomPort = 5060;
constexpr int kRandomPortRange = 60000;
constexpr int kSslTypeOfAccounts = 0;              // the stack's SSLv23: TLS 1.2 or newer
constexpr unsigned kTransportFlagsOfAccounts = 1;  // no listening socket

// The whole text has to be a number: "5061" gives 5061, while "", "5061x" and "70000" give 0. An
// overflowing number fails the upper bound as well. 0 stands for no port, and a resip Uri leaves
// the port out then.
int portNumber(const std::string& text) {
  char* end = nullptr;
  const long port = std::strtol(text.c_str(), &end, 10);
  return end != text.c_str() && *end == '\0' && port > 0 && port <= 65535 ? int(port) : 0;
}

// scheme:[user@]host[:port];transport=...
resip::Uri makeUri(const AccData& acc, const HostPort& server, const std::string& user) {
  resip::Uri uri;
  uri.scheme() = Validator::schemeName(acc);
  // Empty for a proxy, which leaves the user@ part out of the URI.
  uri.user() = user;
  uri.host() = server.host;
  uri.port() = portNumber(server.port);
  uri.param(resip::p_transport) = Validator::transportName(acc);
  return uri;
}

resip::TransportType transportTypeOf(VeltoTransportProtocol protocol) {
  switch (protocol) {
    case VELTO_TRANSPORT_TCP:
      return resip::TCP;
    case VELTO_TRANSPORT_TLS:
      return resip::TLS;
    // Every value but TCP and TLS lands here, so unknown protocols must be turned away beforehand,
    // as setupAccTransport does for values above VELTO_TRANSPORT_TLS.
    default:
      return resip::UDP;
  }
}

}  // namespace

// Accounts ---------------------------------------------------------------

ErrorCode VeltoModule::accAdd(AccData* acc, uint32_t* accId) {
  // Ownership passes here before any test, so the record is freed on the error returns too and the
  // host must not use it after the call.
  std::unique_ptr<AccData> record(acc);
  if (record == nullptr || accId == nullptr) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  return whenInitialized([&]() VLTO_REQUIRES(mutex) { return addAccount(*record, *accId); });
}

// Runs with the mutex held from the check to the last registry entry, so another operation that
// takes the mutex finds either no account or a complete one.
ErrorCode VeltoModule::addAccount(AccData& acc, uint32_t& accId) {
  const ErrorCode checked = registry->checkAccount(acc, accId);
  if (checked != VELTO_SUCCESS) {
    return checked;
  }
  // Must come before setupAccTransport: building the profile may switch on acc.transpPreferIPv6,
  // which the transport setup reads to choose its IP version.
  std::shared_ptr<recon::ConversationProfile> profile = makeAccountProfile(acc);
  uint32_t transportId = 0;
  const ErrorCode transport = setupAccTransport(acc, transportId);
  // The protocol test that fails here runs before any transport is made, so there is nothing to
  // undo and the profile is simply dropped.
  if (transport != VELTO_SUCCESS) {
    return transport;
  }
  // The transport fields are filled in before the profile is handed over; the move below leaves
  // this pointer null.
  profile->transportId = transportId;
  profile->udpTransport = acc.transpProtocol.value == VELTO_TRANSPORT_UDP;
  profile->tlsTransport = acc.transpProtocol.value == VELTO_TRANSPORT_TLS;
  accId = userAgent->addConversationProfile(std::move(profile), true);
  registry->addAccount(acc, accId, transportId);
  registry->setAccountRingTone(accId, acc.ringToneFile.value);
  VELTO_LOG_INFO(<< "Added account: " << acc.sipExtension.value << "@" << acc.sipServer.value << "/"
                 << acc.sipProxyServer.value << "|" << acc.transpPort.value << " id:" << accId
                 << " expire:" << acc.expireTime.value
                 << " rewriteIP:" << acc.rewriteContactIp.value);
  return VELTO_SUCCESS;
}

// Changes acc as well as reading it: it may turn on the IPv6 preference, and it moves the codec
// lists out.
std::shared_ptr<recon::ConversationProfile> VeltoModule::makeAccountProfile(AccData& acc) {
  // What is not set on this profile falls back to the master profile.
  auto profile = std::make_shared<recon::ConversationProfile>(masterProfile);
  profile->setDefaultRegistrationTime(static_cast<uint32_t>(acc.expireTime.value));
  profile->setDefaultRegistrationRetryTime(kRegistrationRetrySeconds);
  // The authentication id is optional. With extension "100" and no id, the login name is "100";
  // with id "u7" it is "u7", while the From address keeps "100".
  const std::string& authUser =
      acc.sipAuthId.value.empty() ? acc.sipExtension.value : acc.sipAuthId.value;
  profile->setDigestCredential(resip::Data(acc.sipServer.value), resip::Data(authUser),
                               resip::Data(acc.sipPassword.value));
  const HostPort server = splitHostPort(acc.sipServer.value);
  resip::NameAddr from(makeUri(acc, server, acc.sipExtension.value));
  if (!acc.displayName.value.empty()) {
    // Encoded so that special characters in the name go out escaped and not raw.
    from.displayName() = resip::Data(acc.displayName.value).urlEncoded();
  }
  profile->setDefaultFrom(from);
  bool ipv6Server = server.ipv6;
  if (!acc.sipProxyServer.value.empty()) {
    const HostPort proxy = splitHostPort(acc.sipProxyServer.value);
    profile->setOutboundProxy(makeUri(acc, proxy, std::string()));
    // Normally the stack sends only requests outside a dialog to the outbound proxy; this flag
    // sends those inside a dialog there too. It matters only with a proxy, hence its place in this
    // branch.
    profile->setForceOutboundProxyOnAllRequestsEnabled(acc.forceSipProxy.value);
    ipv6Server = ipv6Server || proxy.ipv6;
  }
  // An IPv6 server or an IPv6 proxy is enough. With an IPv4 server, an IPv6 proxy and the
  // preference off, the preference goes on here, and setupAccTransport then picks V6 if the
  // machine has IPv6.
  if (ipv6Server && !acc.transpPreferIPv6.value) {
    VELTO_LOG_INFO(<< "Specified server or proxy IPv6 - prefer local IPv6");
    acc.transpPreferIPv6.set(true);
  }
  profile->stunServer = acc.stunServer.value;
  profile->turnServer = acc.turnServer.value;
  profile->turnUser = acc.turnUser.value;
  profile->turnPassword = acc.turnPassword.value;
  profile->iceEnabled = acc.iceEnabled.value;
  profile->setKeepAliveTimeForDatagram(acc.keepAliveTime.value);
  profile->setKeepAliveTimeForStream(acc.keepAliveTime.value);
  profile->setSecureMediaMode(acc.secureMediaMode.value);
  profile->setUpgradeToVideoMode(acc.upgradeToVideoMode.value);
  // ICE needs RTP and RTCP on one port.
  profile->rtcpMuxEnabled = acc.rtcpMuxEnabled.value || acc.iceEnabled.value;
  profile->inviteWithoutOffer = acc.inviteWithoutOffer.value;
  // The instance id and the reg-id belong together in SIP outbound registration (RFC 5626), so
  // either both are set or neither. setupAccTransport applies the same test for
  // bindListenPortFirstOnly, and the two should stay alike.
  if (isValidInstanceId(acc.instanceId.value)) {
    profile->setInstanceId(resip::Data(acc.instanceId.value));
    profile->setRegId(1);
  }
  profile->rewriteContactIp = acc.rewriteContactIp.value;
  profile->setUserAgent(
      resip::Data(acc.userAgent.value.empty() ? settings->brandName : acc.userAgent.value));
  profile->setExtraHeaders(acc.xHeaders.value);
  profile->setContactUriParams(acc.xContactUriParams.value);
  removeDuplicateChars(acc.audioCodecs.value);
  removeDuplicateChars(acc.videoCodecs.value);
  acc.audioCodecs.isSet = true;
  acc.videoCodecs.isSet = true;
  // The lists move into the profile after their duplicates are gone; later code must not rely on
  // their text in acc.
  profile->audioCodecs = std::move(acc.audioCodecs.value);
  profile->videoCodecs = std::move(acc.videoCodecs.value);
  return profile;
}

// TCP and TLS ports are probed here, on the host thread, so that the port
// the registry records was free a moment ago; the port really bound comes
// later with the transport-created event.
ErrorCode VeltoModule::setupAccTransport(AccData& acc, uint32_t& transportId) {
  if (static_cast<int>(acc.transpProtocol.value) > VELTO_TRANSPORT_TLS) {
    return VELTO_ERR_BAD_TRANSPORT_PROTOCOL;
  }
  const bool udp = acc.transpProtocol.value == VELTO_TRANSPORT_UDP;
  // Also covers 0, a port left open by the host. A draw of 60001 leaves remainder 1 and gives port
  // 5061.
  if (acc.transpPort.value < 1024) {
    acc.transpPort.set(
        static_cast<uint16_t>(kFirstRandomPort + resip::Random::getRandom() % kRandomPortRange));
  }
  // With sharing on, the first UDP account finds no transport and goes on to create one, without
  // adjustPort; later ones take over its id and return. All other accounts get a transport of
  // their own.
  if (settings->shareUdpTransport && udp) {
    if (registry->findUdpTransport(transportId)) {
      return VELTO_SUCCESS;
    }
  } else {
    acc.transpPort.isSet = true;
    // Has to precede the filling of info, so that the port bound and the port recorded both follow
    // any change made here.
    registry->adjustPort(acc.transpProtocol.value, acc.transpPort.value);
  }
  recon::TransportInfo info;
  info.protocol = transportTypeOf(acc.transpProtocol.value);
  info.port = acc.transpPort.value;
  // A path that names no existing file is dropped and not passed on to the stack.
  info.certificateFile = fileExists(acc.transpTlsCaCert.value) ? acc.transpTlsCaCert.value : "";
  info.preferIPv6 = acc.transpPreferIPv6.value;
  info.sslType = kSslTypeOfAccounts;
  info.transportFlags = kTransportFlagsOfAccounts;
  info.bindListenPortFirstOnly = isValidInstanceId(acc.instanceId.value);
  const bool v6 = netMonitor->hasIPv6() && acc.transpPreferIPv6.value;
  // V6 is taken if it is both present and preferred, or if there is no IPv4. With both present and
  // no preference the result is V4; with IPv6 alone it is V6 whatever the preference.
  info.ipVersion = v6 || !netMonitor->hasIPv4() ? resip::V6 : resip::V4;
  if (!acc.transpBindAddr.value.empty()) {
    info.ipInterface = acc.transpBindAddr.value;
    // An explicit bind address overrides the choice above: its own notation decides, a dot meaning
    // IPv4.
    info.ipVersion =
        acc.transpBindAddr.value.find('.') == std::string::npos ? resip::V6 : resip::V4;
  }
  recon::UserAgent::tryBindPort(info);
  transportId = userAgent->addTransport(info);
  registry->addTransport(transportId, acc.transpProtocol.value, acc.transpPort.value);
  return VELTO_SUCCESS;
}

ErrorCode VeltoModule::accUpdate(AccData* acc, uint32_t accId) {
  std::unique_ptr<AccData> record(acc);
  if (record == nullptr || accId == 0) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    if (!registry->hasAccount(accId)) {
      return VELTO_ERR_ACCOUNT_NOT_FOUND;
    }
    if (registry->accountHasCalls(accId)) {
      return VELTO_ERR_ACCOUNT_HAS_CALLS;
    }
    VELTO_LOG_INFO(<< "accUpdate accId:" << accId);
    if (record->audioCodecs.isSet) {
      removeDuplicateChars(record->audioCodecs.value);
    }
    if (record->videoCodecs.isSet) {
      removeDuplicateChars(record->videoCodecs.value);
    }
    registry->setAccountRingTone(accId, record->ringToneFile.value);
    // The isSet flags mark what the host wants changed; a field without its flag leaves the
    // registry's value alone. admitIncomingCall asks the registry for this one at each incoming
    // call.
    if (record->verifyIncomingCall.isSet) {
      registry->setVerifiesIncomingCalls(accId, record->verifyIncomingCall.value);
    }
    if (record->upgradeToVideoMode.isSet) {
      registry->setUpgradeToVideoMode(accId, record->upgradeToVideoMode.value);
    }
    // Must come before makeUri, which takes the scheme and transport from the record: whatever the
    // registry fills in has to be there by then.
    registry->getAccountSettings(accId, *record);
    // Stays a default Uri if the update names no proxy or an empty one.
    resip::Uri proxy;
    if (record->sipProxyServer.isSet && !record->sipProxyServer.value.empty()) {
      proxy = makeUri(*record, splitHostPort(record->sipProxyServer.value), std::string());
    }
    // The record's last use: ownership goes to the update object, and record is null afterwards.
    // The proxy URI therefore has to be built earlier.
    userAgent->updateConversationProfile(accId, std::make_unique<AccDataUpdate>(std::move(record)),
                                         proxy);
    return VELTO_SUCCESS;
  });
}

ErrorCode VeltoModule::accGetRegState(uint32_t accId, RegState* state) {
  if (state == nullptr) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  OperationLock lock(*this);
  if (!lock.ownsLock() || registry == nullptr) {
    return VELTO_ERR_NOT_INITIALIZED;
  }
  const ErrorCode result = registry->getRegState(accId, *state);
  VELTO_LOG_INFO(<< "accGetRegState accId:" << accId << " state:" << static_cast<int>(*state));
  return result;
}

// A register request within a second of the previous one is answered 0
// without another REGISTER.
ErrorCode VeltoModule::accRegister(uint32_t accId, int32_t expireTime) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    bool exists = false;
    // One call answers two questions. exists is tested before skip, so an unknown account gets an
    // error and not a silent success.
    const bool skip = registry->markRegisterTime(accId, exists);
    VELTO_LOG_INFO(<< "accRegister accId:" << accId << " expireTime:" << expireTime
                   << " exist:" << exists << " skip:" << skip);
    if (!exists) {
      return VELTO_ERR_ACCOUNT_NOT_FOUND;
    }
    if (!skip) {
      // A negative time becomes 0, which ends the registration just as accUnRegister does. Without
      // the clamp, -1 would turn into 4294967295 seconds.
      userAgent->updateRegistration(accId, static_cast<uint32_t>(std::max(expireTime, 0)));
    }
    return VELTO_SUCCESS;
  });
}

ErrorCode VeltoModule::accUnRegister(uint32_t accId) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    const bool exists = registry->hasAccount(accId);
    VELTO_LOG_INFO(<< "accUnRegister accId:" << accId << " exist:" << exists);
    if (!exists) {
      return VELTO_ERR_ACCOUNT_NOT_FOUND;
    }
    // An expiry of 0 asks the server to remove the binding. markRegisterTime is not consulted, so
    // this goes out even right after a register request.
    userAgent->updateRegistration(accId, 0);
    return VELTO_SUCCESS;
  });
}

// A UDP transport shared with another account stays.
ErrorCode VeltoModule::accDelete(uint32_t accId) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    if (!registry->hasAccount(accId)) {
      VELTO_LOG_INFO(<< "accDelete accId:" << accId << " doesn't exist");
      return VELTO_ERR_ACCOUNT_NOT_FOUND;
    }
    if (registry->accountHasCalls(accId)) {
      return VELTO_ERR_ACCOUNT_HAS_CALLS;
    }
    // Must be worked out before removeAccount, while this account still counts. With sharing on
    // and two UDP accounts, deleting the first keeps the transport and deleting the second removes
    // it. TCP and TLS transports go with their account.
    const bool removeTransport = !(settings->shareUdpTransport && registry->isUdpAccount(accId) &&
                                   registry->hasSeveralUdpAccounts());
    VELTO_LOG_INFO(<< "accDelete accId:" << accId << " delTransport:" << removeTransport);
    // The registry and the user agent get the same decision, so that they agree on which
    // transports exist.
    registry->removeAccount(accId, removeTransport);
    userAgent->destroyConversationProfile(accId, removeTransport);
    return VELTO_SUCCESS;
  });
}

// Subscriptions ----------------------------------------------------------

ErrorCode VeltoModule::subscrCreate(SubscrData* subscr, uint32_t* subscrId) {
  std::unique_ptr<SubscrData> record(subscr);
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    if (record == nullptr || subscrId == nullptr) {
      return VELTO_ERR_ARGUMENT_NULL;
    }
    resip::NameAddr target;
    const ErrorCode resolved = registry->makeSubscriptionTarget(*record, target, true);
    if (resolved != VELTO_SUCCESS) {
      return resolved;
    }
    VELTO_LOG_INFO(<< "Trying to add subscription: " << record->extension
                   << " accId:" << record->accountId << " eventType:" << record->eventType);
    if (record->mimeSubtype.empty()) {
      return VELTO_ERR_SUBSCR_MIME_SUBTYPE_EMPTY;
    }
    if (record->eventType.empty()) {
      return VELTO_ERR_SUBSCR_EVENT_TYPE_EMPTY;
    }
    // Nothing has been sent up to here, so a duplicate ends without a second SUBSCRIBE.
    if (registry->findSubscription(*record, *subscrId)) {
      return VELTO_ERR_SUBSCR_EXISTS;
    }
    // Hosts give the subtype alone: "pidf+xml" becomes application/pidf+xml.
    const resip::Mime bodyType("application", resip::Data(record->mimeSubtype));
    *subscrId = userAgent->createSubscription(
        target, record->accountId, resip::Data(record->eventType), bodyType,
        static_cast<uint32_t>(std::max(record->expireTime, 0)), resip::Data(record->body));
    VELTO_LOG_INFO(<< "Added subscription: " << record->resolvedTarget << "/" << record->mimeSubtype
                   << " accId:" << record->accountId << " id:" << *subscrId);
    // The entry needs the id createSubscription returned. The mutex is still held, so
    // subscrDestroy cannot look for that id before it is recorded.
    registry->addSubscription(*subscrId, *record);
    return VELTO_SUCCESS;
  });
}

// The registry entry stays until the terminated event removes it.
ErrorCode VeltoModule::subscrDestroy(uint32_t subscrId) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    // An unknown id also counts as success, so destroying a subscription that has already ended is
    // no error for the host.
    if (registry->hasSubscription(subscrId)) {
      userAgent->destroySubscription(subscrId);
    }
    return VELTO_SUCCESS;
  });
}

}  // namespace Velto
