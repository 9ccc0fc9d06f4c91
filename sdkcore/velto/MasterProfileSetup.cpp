/*
 * Fills the user agent's profile in one pass, replacing the stack's default methods and body types
 * with fixed lists and taking only the DNS choices from outside. setupMasterProfile drives it: the
 * helpers first empty a list and then refill it, so the result does not depend on what the profile
 * held before. The option tags, schemes and language are added without such clearing.
 */
#include "velto/MasterProfileSetup.h"

#include <initializer_list>
#include <set>
#include <vector>

#include "recon/UserAgentMasterProfile.hxx"
#include "stack/HeaderTypes.hxx"
#include "velto/IniData.h"

namespace Velto {

namespace {

constexpr uint32_t kDefaultRegistrationSeconds = 3600;

// Replaces the list of one method and leaves the other methods alone. The current types are copied
// first, so removing them from the profile does not disturb the loop.
void replaceMimeTypes(recon::UserAgentMasterProfile& profile, resip::MethodTypes method,
                      std::initializer_list<resip::Mime> types) {
  const std::vector<resip::Mime> current = profile.getSupportedMimeTypes(method);
  for (const resip::Mime& type : current) {
    profile.removeSupportedMimeType(method, type);
  }
  for (const resip::Mime& type : types) {
    profile.addSupportedMimeType(method, type);
  }
}

void setupMimeTypes(recon::UserAgentMasterProfile& profile) {
  // These four methods can carry a session description, so they share one list; the multipart
  // types admit bodies that wrap it.
  for (resip::MethodTypes method : {resip::INVITE, resip::OPTIONS, resip::PRACK, resip::UPDATE}) {
    replaceMimeTypes(profile, method,
                     {resip::Mime("application", "sdp"), resip::Mime("multipart", "mixed"),
                      resip::Mime("multipart", "signed"), resip::Mime("multipart", "alternative")});
  }
  // sipfrag is the body in which a NOTIFY reports the progress of a REFER, that is, of a call
  // transfer.
  replaceMimeTypes(profile, resip::NOTIFY, {resip::Mime("message", "sipfrag")});
  replaceMimeTypes(
      profile, resip::MESSAGE,
      {resip::Mime("text", "plain"), resip::Mime("application", "im-iscomposing+xml")});
  replaceMimeTypes(profile, resip::SUBSCRIBE,
                   {resip::Mime("application", "simple-message-summary"),
                    resip::Mime("application", "pidf+xml")});
}

void setupMethods(recon::UserAgentMasterProfile& profile) {
  // Iterates over a copy for the same reason as in replaceMimeTypes.
  const std::set<resip::MethodTypes> current = profile.getSupportedMethods();
  for (resip::MethodTypes method : current) {
    profile.removeSupportedMethod(method);
  }
  for (resip::MethodTypes method : {resip::INVITE, resip::ACK, resip::CANCEL, resip::OPTIONS,
                                    resip::BYE, resip::REFER, resip::NOTIFY, resip::SUBSCRIBE,
                                    resip::UPDATE, resip::PRACK, resip::INFO, resip::MESSAGE}) {
    profile.addSupportedMethod(method);
  }
}

}  // namespace

void setupMasterProfile(recon::UserAgentMasterProfile& profile, const IniData& settings,
                        const std::string& dnsServers) {
  profile.setDefaultRegistrationTime(kDefaultRegistrationSeconds);
  profile.statisticsManagerEnabled = false;
  // With these three checks off, the type and language lists describe this side without being used
  // to refuse a request.
  profile.setValidateContentEnabled(false);
  profile.setValidateContentLanguageEnabled(false);
  profile.setValidateAcceptEnabled(false);
  profile.addSupportedLanguage("en");
  setupMimeTypes(profile);
  setupMethods(profile);
  for (const char* tag : {"replaces", "timer", "norefersub", "answermode", "tdialog", "outbound"}) {
    profile.addSupportedOptionTag(tag);
  }
  profile.addSupportedScheme("sip");
  profile.addSupportedScheme("sips");
  // Cleared first so that Allow and Supported, added next, are the only capabilities advertised.
  profile.clearAdvertisedCapabilities();
  profile.addAdvertisedCapability(resip::Headers::Allow);
  profile.addAdvertisedCapability(resip::Headers::Supported);
  profile.setMethodsParamEnabled(false);
  profile.dnsServers = dnsServers;
  profile.dnsSrvEnabled = settings.useDnsSrv;
}

}  // namespace Velto
