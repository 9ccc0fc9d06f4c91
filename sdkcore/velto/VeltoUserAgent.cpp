/*
 * Turns the SIP stack's callbacks into events for the module and applies partial account updates
 * to a live profile. Registration, transport and subscription callbacks each fill a small record
 * and post it through the module; a successful registration may also rewrite the account's Contact
 * from the response's Via. An account update runs through a chain of helpers that change the
 * fields marked as set, and most of them share one log of changes. That log decides at the end
 * whether the registration is refreshed.
 */
#include "velto/VeltoUserAgent.h"

#include <utility>

#include "recon/ConversationProfile.hxx"
#include "rutil/BaseException.hxx"
#include "stack/SipMessage.hxx"
#include "velto/LogLine.h"
#include "velto/VeltoModule.h"
#include "velto/vlto_rtc/location.h"
#include "velto/vlto_rtc/typed_message_data.h"

namespace Velto {

namespace {

// Status code and reason joined by a space: code 200 with reason OK gives "200 OK".
std::string responseText(const resip::SipMessage& response) {
  const resip::StatusLine& status = response.header(resip::h_StatusLine);
  return std::to_string(status.statusCode()) + " " + status.reason().toString();
}

// What an update changed: the items (each followed by a comma) and whether
// the registration must carry it.
struct UpdateLog {
  std::string changed;
  bool modified = false;

  // The flag is sticky: "password," with true followed by "stun," with false leaves
  // "password,stun," and modified still true, so the order of the helpers can't lose a needed
  // refresh.
  void note(const char* item, bool modifies) {
    changed += item;
    modified = modified || modifies;
  }
};

void updateCredentials(recon::ConversationProfile& profile, const AccData& acc, UpdateLog& log) {
  if (!acc.sipPassword.isSet && !acc.sipAuthId.isSet) {
    return;
  }
  // The record's sipServer text is the realm, and the same key serves both the lookup here and the
  // store below.
  const resip::Data realm(acc.sipServer.value);
  const resip::UserProfile::DigestCredential current = profile.getDigestCredential(realm);
  // The store below replaces user and password together, so the half the update leaves unset is
  // filled from the current credential. With just sipPassword set, the user stays as it was.
  const resip::Data password =
      acc.sipPassword.isSet ? resip::Data(acc.sipPassword.value) : current.password;
  const resip::Data user = acc.sipAuthId.isSet ? resip::Data(acc.sipAuthId.value) : current.user;
  const bool newPassword = password != current.password;
  const bool newUser = user != current.user;
  if (newPassword) {
    log.note("password,", true);
  }
  if (newUser) {
    log.note("authId,", true);
  }
  // Resending the stored values changes nothing and causes no refresh.
  if (newPassword || newUser) {
    profile.setDigestCredential(realm, user, password);
  }
}

// Forcing the proxy means something only for an account that had one.
void updateProxy(recon::ConversationProfile& profile, const AccData& acc,
                 const resip::Uri& outboundProxy, UpdateLog& log) {
  // This looks at the proxy the profile held before the update, since a new one is set further
  // down. The step must stay ahead of that one to keep this meaning. It isn't noted in the log, so
  // it causes no refresh by itself.
  if (acc.forceSipProxy.isSet && profile.hasOutboundProxy() &&
      !profile.getOutboundProxy().host().empty()) {
    profile.setForceOutboundProxyOnAllRequestsEnabled(acc.forceSipProxy.value);
  }
  if (acc.displayName.isSet) {
    VELTO_LOG_DEBUG(<< "Updated displayName: " << acc.displayName.value);
    const resip::Data encoded = resip::Data(acc.displayName.value).urlEncoded();
    // The profile holds the name URL-encoded, so the encoded forms are compared; the raw text of a
    // name with characters that need encoding would look changed on every update.
    if (encoded != profile.getDefaultFrom().displayName()) {
      profile.getDefaultFrom().displayName() = encoded;
      log.note("displayName,", true);
    }
  }
  if (acc.sipProxyServer.isSet) {
    VELTO_LOG_DEBUG(<< "Updated proxy: " << acc.sipProxyServer.value);
    // The text only tells removal from replacement: empty drops the proxy, otherwise the URI
    // handed in by the caller is used. The old value isn't compared, so a set proxy field counts
    // as a change even when it is the same.
    if (acc.sipProxyServer.value.empty()) {
      profile.unsetOutboundProxy();
    } else {
      profile.setOutboundProxy(outboundProxy);
    }
    log.note("proxy,", true);
  }
}

// Nothing here is noted as modifying, so these settings land in the profile without refreshing the
// registration. Fields that leave no note are also absent from the list of changes that accUpdate
// logs.
void updateMedia(recon::ConversationProfile& profile, AccData& acc, UpdateLog& log) {
  if (acc.stunServer.isSet) {
    VELTO_LOG_DEBUG(<< "Updated stun: " << acc.stunServer.value);
    profile.stunServer = acc.stunServer.value;
    log.note("stun,", false);
  }
  if (acc.turnServer.isSet) {
    profile.turnServer = acc.turnServer.value;
  }
  if (acc.turnUser.isSet) {
    profile.turnUser = acc.turnUser.value;
  }
  if (acc.turnPassword.isSet) {
    profile.turnPassword = acc.turnPassword.value;
  }
  if (acc.iceEnabled.isSet) {
    profile.iceEnabled = acc.iceEnabled.value;
    log.note("ice,", false);
  }
  if (acc.keepAliveTime.isSet) {
    // One interval serves both connectionless and stream transports.
    profile.setKeepAliveTimeForDatagram(acc.keepAliveTime.value);
    profile.setKeepAliveTimeForStream(acc.keepAliveTime.value);
  }
  if (acc.secureMediaMode.isSet) {
    VELTO_LOG_DEBUG(<< "Updated secure media setting: " << int(acc.secureMediaMode.value));
    profile.setSecureMediaMode(acc.secureMediaMode.value);
  }
  if (acc.upgradeToVideoMode.isSet) {
    VELTO_LOG_DEBUG(<< "Updated upgradeToVideoMode: " << int(acc.upgradeToVideoMode.value));
    profile.setUpgradeToVideoMode(acc.upgradeToVideoMode.value);
  }
  if (acc.rtcpMuxEnabled.isSet) {
    profile.rtcpMuxEnabled = acc.rtcpMuxEnabled.value;
    log.note("rtcpMux,", false);
  }
  if (acc.inviteWithoutOffer.isSet) {
    profile.inviteWithoutOffer = acc.inviteWithoutOffer.value;
  }
}

// A text that is not an instance id clears the profile's, whatever it was.
void updateIdentity(recon::ConversationProfile& profile, const AccData& acc, UpdateLog& log) {
  if (acc.instanceId.isSet) {
    if (!isValidInstanceId(acc.instanceId.value)) {
      profile.setInstanceId(resip::Data::Empty);
      // The reg-id goes with the instance id (RFC 5626), so both are reset together. This branch
      // doesn't compare with the old value and is noted as a change each time.
      profile.setRegId(0);
      log.note("instanceId,", true);
    } else if (profile.getInstanceId() != resip::Data(acc.instanceId.value)) {
      profile.setInstanceId(resip::Data(acc.instanceId.value));
      // A new instance id brings reg-id 1 with it. An id equal to the stored one touches neither
      // and causes no refresh.
      profile.setRegId(1);
      log.note("instanceId,", true);
    }
  }
  if (acc.rewriteContactIp.isSet) {
    profile.rewriteContactIp = acc.rewriteContactIp.value;
  }
  if (acc.userAgent.isSet) {
    // An empty text asks for the default name rather than an empty User-Agent.
    profile.setUserAgent(resip::Data(acc.userAgent.value.empty()
                                         ? VeltoUserAgent::defaultUserAgentName()
                                         : acc.userAgent.value));
  }
}

void updateRegisterExtras(recon::ConversationProfile& profile, const AccData& acc, UpdateLog& log) {
  if (acc.xHeaders.isSet &&
      !VeltoUserAgent::sameParamList(acc.xHeaders.value, profile.getExtraHeaders())) {
    // The old list is cleared first so that none of its entries can survive beside the new ones.
    // Equal lists never get here, which spares a refresh.
    profile.clearExtraHeaders();
    profile.setExtraHeaders(acc.xHeaders.value);
    log.note("xHeaders,", true);
  }
  if (acc.xContactUriParams.isSet &&
      !VeltoUserAgent::sameParamList(acc.xContactUriParams.value, profile.getContactUriParams())) {
    profile.clearContactUriParams();
    profile.setContactUriParams(acc.xContactUriParams.value);
    log.note("xContactUriParams,", true);
  }
}

// Each list element becomes one character of the text.
std::string codecText(const CodecList& codecs) {
  return std::string(codecs.begin(), codecs.end());
}

// Takes no log: a codec change never refreshes the registration. The lists are moved out of the
// record, so the log lines must come before the moves, and nothing may read these two fields
// afterwards.
void updateCodecs(recon::ConversationProfile& profile, AccData& acc) {
  if (acc.audioCodecs.isSet) {
    VELTO_LOG_DEBUG(<< "Updated audio codecs: " << codecText(acc.audioCodecs.value));
    profile.audioCodecs = std::move(acc.audioCodecs.value);
  }
  if (acc.videoCodecs.isSet) {
    VELTO_LOG_DEBUG(<< "Updated video codecs: " << codecText(acc.videoCodecs.value));
    profile.videoCodecs = std::move(acc.videoCodecs.value);
  }
}

}  // namespace

VeltoUserAgent::VeltoUserAgent(VeltoModule& module, recon::ConversationManager& conversationManager,
                               std::shared_ptr<recon::UserAgentMasterProfile> masterProfile,
                               bool unregisterOnDestroy)
    : recon::UserAgent(conversationManager, std::move(masterProfile)),
      module(module),
      unregisterOnDestroy(unregisterOnDestroy) {}

VeltoUserAgent::~VeltoUserAgent() = default;

bool VeltoUserAgent::sameParamList(const HeaderMap& map,
                                   const resip::UserProfile::NameValueList& list) {
  // Without the size check, a map holding a and b would pass against a list holding only a,
  // because the loop looks up just the list's entries. The order of the list doesn't matter, and
  // two empty collections are equal.
  if (map.size() != list.size()) {
    return false;
  }
  for (const auto& [name, value] : list) {
    const auto found = map.find(name.toString());
    if (found == map.end() || found->second != value.toString()) {
      return false;
    }
  }
  return true;
}

// --- Registrations ---

void VeltoUserAgent::onRegistrationSuccess(uint32_t handle, const resip::SipMessage& response) {
  // The event is posted first, so the host learns of the registration whatever becomes of the
  // Contact rewrite.
  postRegState(VELTO_REG_STATE_REGISTERED, response, handle);
  rewriteContactIp(handle, response);
}

void VeltoUserAgent::onRegistrationFailure(uint32_t handle, const resip::SipMessage& response) {
  postRegState(VELTO_REG_STATE_FAILED, response, handle);
}

void VeltoUserAgent::onRegistrationRemoved(uint32_t handle, const resip::SipMessage& response) {
  postRegState(VELTO_REG_STATE_REMOVED, response, handle);
}

void VeltoUserAgent::postRegState(RegState state, const resip::SipMessage& response,
                                  uint32_t handle) {
  RegStateData data;
  // The stack's handle is the account id the host knows.
  data.accId = handle;
  data.state = state;
  data.response = responseText(response);
  module.postEvent(VLTO_FROM_HERE, kEventAccRegState,
                   new vlto_rtc::TypedMessageData<RegStateData>(std::move(data)));
}

// The registrar's view of this side (Via received and rport, RFC 3581)
// becomes the Contact. Without a received address the Via's own host stays,
// so that a rewrite never leaves the Contact without a host.
void VeltoUserAgent::rewriteContactIp(uint32_t handle, const resip::SipMessage& response) {
  const std::shared_ptr<recon::ConversationProfile> profile = getConversationProfile(handle);
  // The rewrite is opt-in per account, and a handle without a profile is ignored.
  if (profile == nullptr || !profile->rewriteContactIp) {
    return;
  }
  try {
    // In a response, the topmost Via is the one this side wrote, completed by the server with what
    // it saw.
    const resip::Via& via = response.header(resip::h_Vias).front();
    const resip::Data received =
        via.exists(resip::p_received) ? via.param(resip::p_received) : resip::Data::Empty;
    // Zero stands for no reported port, and the check below then ignores it.
    const int rport = via.exists(resip::p_rport) ? int(via.param(resip::p_rport).port()) : 0;
    const resip::Uri current =
        profile->hasOverrideHostAndPort() ? profile->getOverrideHostAndPort() : resip::Uri();
    // Without an earlier override, host and port are empty and 0, so a first reported value is
    // due. With port 5062 stored, an rport of 40112 is due; once 40112 is stored, the same report
    // is not, which keeps a settled address from being rewritten on each response.
    const bool due = (!received.empty() && received != current.host()) ||
                     (rport != 0 && rport != current.port());
    if (!due) {
      return;
    }
    const resip::Uri& from = profile->getDefaultFrom().uri();
    resip::Uri contact;
    // Scheme and transport come from the account's own From, so the rewrite changes only where the
    // Contact points, not how it is reached.
    contact.scheme() = from.scheme();
    contact.host() = received.empty() ? via.sentHost() : received;
    contact.port() = rport;
    contact.param(resip::p_transport) =
        from.exists(resip::p_transport) ? from.param(resip::p_transport) : resip::Data::Empty;
    VELTO_LOG_INFO(<< "rewrite Contact IP of account:" << handle << " with: " << received << ":"
                   << rport);
    // Must come before the next call, which is given only the handle.
    profile->setOverrideHostAndPort(contact);
    updateRegOverrideHost(handle);
  } catch (const resip::BaseException& e) {
    // Headers are parsed on first access, so a malformed Via throws here. The failure is logged
    // and goes no further.
    VELTO_LOG_WARNING(<< "rewrite Contact IP of account:" << handle << " failed: " << e.what());
  }
}

// --- Transports ---

void VeltoUserAgent::onTransportCreated(resip::TransportKey id, int boundPort,
                                        const recon::TransportInfo&) {
  TransportData data;
  data.transportId = static_cast<int32_t>(id);
  data.actualPort = boundPort;
  module.postEvent(VLTO_FROM_HERE, kEventTransportCreated,
                   new vlto_rtc::TypedMessageData<TransportData>(std::move(data)));
}

// --- Account update ---

void VeltoUserAgent::accUpdate(uint32_t handle, std::unique_ptr<recon::AccountUpdate> update,
                               const resip::Uri& outboundProxy) {
  const std::shared_ptr<recon::ConversationProfile> profile = getConversationProfile(handle);
  // The cast is unchecked: callers must pass an AccDataUpdate. The unique_ptr keeps the record
  // alive until this method returns.
  auto* accUpdate = static_cast<AccDataUpdate*>(update.get());
  if (profile == nullptr || accUpdate == nullptr || accUpdate->record == nullptr) {
    return;
  }
  AccData& acc = *accUpdate->record;
  UpdateLog log;
  updateCredentials(*profile, acc, log);
  updateProxy(*profile, acc, outboundProxy, log);
  updateMedia(*profile, acc, log);
  updateIdentity(*profile, acc, log);
  updateRegisterExtras(*profile, acc, log);
  updateCodecs(*profile, acc);
  const uint32_t expires = profile->getDefaultRegistrationTime();
  // A registration time of 0 means there is nothing to refresh, and the changes just stay in the
  // profile. With 3600, a new password refreshes for 3600 seconds, while a new STUN server alone
  // does not.
  if (expires != 0 && log.modified) {
    VELTO_LOG_INFO(<< "accUpdate, refresh registration as modified: " << log.changed);
    updateRegistrationImpl(handle, expires);
  }
}

// --- Subscriptions ---

// A subscription opened with expiry 0 is already over: its final NOTIFY is
// no start.
void VeltoUserAgent::onSubscriptionCreated(uint32_t handle, const resip::SipMessage& message) {
  bool final = false;
  try {
    final = message.exists(resip::h_Expires) && message.header(resip::h_Expires).value() == 0;
  } catch (const resip::BaseException&) {
    // An Expires header that can't be parsed doesn't count as 0, so the start is still reported.
    final = false;
  }
  if (final) {
    VELTO_LOG_INFO(<< "onSubscriptionCreated: handle=" << handle << " ignore final notify");
    return;
  }
  VELTO_LOG_INFO(<< "onSubscriptionCreated: handle=" << handle);
  postSubscriptionState(handle, VELTO_SUBSCRIPTION_CREATED, std::string());
}

void VeltoUserAgent::onSubscriptionNotify(uint32_t handle, const resip::Data& body) {
  VELTO_LOG_INFO(<< "onSubscriptionNotify: handle=" << handle << " body=" << body);
  postSubscriptionState(handle, VELTO_SUBSCRIPTION_UPDATED, std::string(body.c_str()));
}

void VeltoUserAgent::onSubscriptionTerminated(uint32_t handle, int statusCode,
                                              const resip::Data& reason) {
  // The status code goes only to the log; the event carries the reason text alone.
  VELTO_LOG_INFO(<< "onSubscriptionTerminated: handle=" << handle << " statusCode=" << statusCode);
  postSubscriptionState(handle, VELTO_SUBSCRIPTION_TERMINATED, reason.toString());
}

// The response field depends on the state: empty for created, the NOTIFY body for updated, the
// reason for terminated.
void VeltoUserAgent::postSubscriptionState(uint32_t handle, SubscriptionState state,
                                           std::string response) {
  SubscriptionStateData data;
  data.subscrId = handle;
  data.state = state;
  data.response = std::move(response);
  module.postEvent(VLTO_FROM_HERE, kEventSubscriptionState,
                   new vlto_rtc::TypedMessageData<SubscriptionStateData>(std::move(data)));
}

// The expiry is only logged; no event reaches the module.
void VeltoUserAgent::onApplicationTimeout(uint32_t timerId, int64_t durationMs, uint32_t seq) {
  VELTO_LOG_INFO(<< "onApplicationTimeout: id=" << timerId << " dur=" << durationMs
                 << "ms seq=" << seq);
}

}  // namespace Velto
