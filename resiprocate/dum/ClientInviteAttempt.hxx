#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dum/Handles.hxx"
#include "dum/NonDialogUsage.hxx"
#include "dum/StoredRequest.hxx"
#include "rutil/Data.hxx"

namespace resip {

class ClientInviteSession;

// Our INVITE that opens a call, as the dialog set sees it (RFC 3261
// sections 9, 13.2.2): every answer to it comes here first. Provisional
// answers with a To tag and 2xx make one dialog and ClientInviteSession per
// fork; 100 and provisionals without To tag go to the DialogSetHandler. The
// first 2xx wins; forks that answer 2xx later (within 64*T1) are
// acknowledged and ended with BYE, early forks then end (onForkDestroyed).
// A 401/407 is answered with credentials, a 422 with a larger session
// interval, a redirect or a failure goes to the RedirectManager for the
// next target; a final failure ends every early fork (or makes a dialog for
// the failure when there is none). cancel sends CANCEL once a provisional
// has come; a 2xx that races it is acknowledged and ended with BYE. For an
// INVITE made for a REFER it tells the referrer the outcome by NOTIFY
// (sipfrag 100, then the final status).
//
// The dialog set's usage outside its dialogs, from makeInviteSession until
// the INVITE is over; answers to in-dialog requests pass through to their
// dialog meanwhile.
class ClientInviteAttempt : public NonDialogUsage {
 public:
  // Sends the INVITE (the application's DialogUsageManager::send of what
  // makeInviteSession returned).
  void sendInvite(SipMessage& invite);
  // CANCEL (RFC 3261 section 9.1): now, or once a provisional has come.
  void cancel();
  // A fork has answered 2xx.
  bool hasWinner() const {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    return mAnswered;
  }

  void end() override;
  void dispatch(const SipMessage& msg) override;
  void dispatch(const DumTimeout& timer) override;

 protected:
  friend class DialogUsageManager;
  // invite: the request the application will send (shared with it until
  // then); referSubscription: the subscription of the REFER this INVITE
  // carries out (may be invalid).
  ClientInviteAttempt(DialogUsageManager& dum, DialogSet& dialogSet,
                      std::shared_ptr<SipMessage> invite,
                      ServerSubscriptionHandle referSubscription);
  ~ClientInviteAttempt() override;

 private:
  void onProvisional(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void on2xx(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void onFailure(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  // 401/407, 422 and redirects: true when the INVITE went out again.
  bool retry(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void resend(std::unique_ptr<SipMessage> invite) VLTO_RUN_ON(ownerThread());
  std::unique_ptr<SipMessage> loadInvite() const VLTO_RUN_ON(ownerThread());
  ClientInviteSession* sessionOf(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  ClientInviteSession& createSession(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  std::vector<ClientInviteSession*> earlySessions() VLTO_RUN_ON(ownerThread());
  void sendCancel() VLTO_RUN_ON(ownerThread());
  // ACK and BYE for a 2xx of a fork that has no dialog here.
  void endUnknownFork(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void notifyReferrer(int code) VLTO_RUN_ON(ownerThread());
  // The INVITE is over: what waited for it goes, then the attempt.
  void finish() VLTO_RUN_ON(ownerThread());

  std::shared_ptr<SipMessage> mUnsent VLTO_GUARDED_BY(ownerThread());
  StoredRequest mInvite VLTO_GUARDED_BY(ownerThread());
  Data mBranch VLTO_GUARDED_BY(ownerThread());
  uint32_t mCSeq VLTO_GUARDED_BY(ownerThread()) = 0;
  bool mProvisionalSeen VLTO_GUARDED_BY(ownerThread()) = false;
  bool mCancelRequested VLTO_GUARDED_BY(ownerThread()) = false;
  bool mCancelSent VLTO_GUARDED_BY(ownerThread()) = false;
  bool mAnswered VLTO_GUARDED_BY(ownerThread()) = false;
  Data mWinnerTag VLTO_GUARDED_BY(ownerThread());
  // The To tags of the forks that got a session.
  std::vector<Data> mForkTags VLTO_GUARDED_BY(ownerThread());
  ServerSubscriptionHandle mReferSubscription VLTO_GUARDED_BY(ownerThread());
  unsigned mTimerSeq VLTO_GUARDED_BY(ownerThread()) = 0;
};

}  // namespace resip
