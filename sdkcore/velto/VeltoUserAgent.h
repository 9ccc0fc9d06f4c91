#ifndef VELTO_VELTOUSERAGENT_H
#define VELTO_VELTOUSERAGENT_H

#include <cstdint>
#include <memory>
#include <string>

#include "dum/UserProfile.hxx"
#include "recon/UserAgent.hxx"
#include "velto/AccData.h"
#include "velto/CallbackData.h"

namespace recon {
class ConversationProfile;
}

namespace Velto {

class VeltoModule;

// An account update as the user agent carries it to its thread.
struct AccDataUpdate : recon::AccountUpdate {
  explicit AccDataUpdate(std::unique_ptr<AccData> record) : record(std::move(record)) {}
  std::unique_ptr<AccData> record;
};

// The user agent as the module sees it: registration, subscription and
// transport events become events of the callback thread, and account
// records update the account's profile.
//
// Threads: as recon::UserAgent; the hooks run on the SIP processing thread
// and reach the module only by posting to its callback thread.
class VeltoUserAgent : public recon::UserAgent {
 public:
  // module and conversationManager (not owned) outlive the user agent.
  VeltoUserAgent(VeltoModule& module, recon::ConversationManager& conversationManager,
                 std::shared_ptr<recon::UserAgentMasterProfile> masterProfile,
                 bool unregisterOnDestroy);
  ~VeltoUserAgent() override;

  // The User-Agent text of an account that names none.
  static const char* defaultUserAgentName() { return "Velto VoIP SDK"; }
  // Whether the host's map and the profile's list hold the same pairs, in
  // any order.
  static bool sameParamList(const HeaderMap& map, const resip::UserProfile::NameValueList& list);

  // recon::UserAgent
  void onRegistrationSuccess(uint32_t handle, const resip::SipMessage& response) override;
  void onRegistrationFailure(uint32_t handle, const resip::SipMessage& response) override;
  void onRegistrationRemoved(uint32_t handle, const resip::SipMessage& response) override;
  void onTransportCreated(resip::TransportKey id, int boundPort,
                          const recon::TransportInfo& info) override;
  void accUpdate(uint32_t handle, std::unique_ptr<recon::AccountUpdate> update,
                 const resip::Uri& outboundProxy) override;
  void onApplicationTimeout(uint32_t timerId, int64_t durationMs, uint32_t seq) override;
  void onSubscriptionCreated(uint32_t handle, const resip::SipMessage& message) override;
  void onSubscriptionNotify(uint32_t handle, const resip::Data& body) override;
  void onSubscriptionTerminated(uint32_t handle, int statusCode,
                                const resip::Data& reason) override;
  bool shouldUnregisterOnShutdown() override { return unregisterOnDestroy; }

 private:
  void postRegState(RegState state, const resip::SipMessage& response, uint32_t handle);
  void postSubscriptionState(uint32_t handle, SubscriptionState state, std::string response);
  // After a success: takes the address the registrar saw as the account's
  // Contact host and port, and registers again with it when it changed.
  void rewriteContactIp(uint32_t handle, const resip::SipMessage& response);

  VeltoModule& module;
  const bool unregisterOnDestroy;
};

}  // namespace Velto

#endif
