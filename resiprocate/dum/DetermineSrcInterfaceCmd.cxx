/*
 * Settles at construction whom the stack is asked about, copying the URI so later profile changes
 * do not alter it.
 */
#include "dum/DetermineSrcInterfaceCmd.hxx"

#include "dum/DialogUsageManager.hxx"
#include "dum/UserProfile.hxx"

namespace resip {

// mTarget reads mProfile, already set because it is declared first; the profile must not be null.
DetermineSrcInterfaceCmd::DetermineSrcInterfaceCmd(DialogUsageManager& dum,
                                                   std::shared_ptr<UserProfile> profile,
                                                   TransportKey transportKey)
    : mProfile(std::move(profile)),
      mTransportKey(transportKey),
      mTarget(mProfile->hasOutboundProxy() ? mProfile->getOutboundProxy()
                                           : mProfile->getDefaultFrom().uri()) {
  setTransactionUser(&dum);
}

}  // namespace resip
