/*
 * Holds the command bodies that need the full conversation profile type or more than one line,
 * together with the printed forms used in logs. The stack-derived commands hand their result to
 * the network switch part when they execute.
 */
#include "recon/UserAgentCmds.hxx"

#include <ostream>

#include "recon/ConversationProfile.hxx"

namespace recon {

// name() is virtual, so a derived command normally supplies only its name: the shutdown command
// prints " UserAgentShutdownCmd: ".
std::ostream& UserAgentCmd::encode(std::ostream& str) const {
  return str << ' ' << name() << ": ";
}

std::ostream& UserAgentTimeout::encode(std::ostream& str) const {
  return str << "UserAgentTimeout: id=" << mTimerId << ", duration=" << mDurationMs
             << "ms, seq=" << mSeq;
}

// The profile must not be null, as its transport id is read here. A later change of that id does
// not alter the question already asked.
UserAgentDetermineSrcInterfaceCmd::UserAgentDetermineSrcInterfaceCmd(
    UserAgent& userAgent, const std::shared_ptr<ConversationProfile>& profile, bool networkSwitch)
    : resip::DetermineSrcInterfaceCmd(userAgent.getDialogUsageManager(), profile,
                                      profile->transportId),
      mUserAgent(userAgent),
      mConversationProfile(profile),
      mNetworkSwitch(networkSwitch) {}

void UserAgentDetermineSrcInterfaceCmd::executeCommand() {
  // The address pointer is good for this call only, since the command is deleted afterwards.
  mUserAgent.networkSwitch().handleDetermineSrcInterface(mConversationProfile, getSource().c_str(),
                                                         mNetworkSwitch);
}

std::ostream& UserAgentDetermineSrcInterfaceCmd::encode(std::ostream& str) const {
  return str << " UserAgentDetermineSrcInterfaceCmd: ";
}

void UserAgentCloseTcpConnTransportCmd::executeCommand() {
  mUserAgent.networkSwitch().updateRegistrationByHandle(mAccId);
}

std::ostream& UserAgentCloseTcpConnTransportCmd::encode(std::ostream& str) const {
  return str << " UserAgentCloseTcpConnTransportCmd: ";
}

std::ostream& UserAgentRemoveTransportCmd::encode(std::ostream& str) const {
  return str << " UserAgentRemoveTransportCmd: ";
}

// The stack thread calls this once the resolver is reloaded; from here on
// the dialog usage manager owns the command.
void ReloadDnsAsyncHandlerCmd::handleProcessNotification() {
  // The object must come from new and be notified once. No member may be touched after this line,
  // because the SIP thread may already have deleted it.
  mUserAgent.getDialogUsageManager().post(std::unique_ptr<resip::Message>(this));
}

}  // namespace recon
