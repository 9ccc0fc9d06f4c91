#pragma once

#include <cstdint>

#include "dum/Profile.hxx"

namespace resip {

class MasterProfile;
class SipMessage;

// The session timer of one invite session (RFC 4028): what this side asks
// for in its INVITEs and UPDATEs, what it grants in its 2xx, who refreshes
// and when the next refresh or the expiry falls due. It only negotiates and
// computes; the session sends the refreshes and the BYE. Belongs to the
// session's thread.
class InviteSessionTimer {
 public:
  // On when the profile asks for an interval and the master profile
  // supports the "timer" option tag.
  InviteSessionTimer(const Profile& profile, const MasterProfile& master);

  bool enabled() const { return mEnabled; }
  // A session interval is running (negotiated by the last refresh).
  bool active() const { return mActive; }
  // This side sends the refreshes (else it watches for them).
  bool weRefresh() const { return mWeRefresh; }
  uint32_t interval() const { return mInterval; }

  // A request of ours that can refresh the session (INVITE, re-INVITE,
  // UPDATE): Supported "timer", Session-Expires with our refresher
  // preference, Min-SE.
  void addToRequest(SipMessage& request) const;
  // A 422 to such a request: asks from now on for at least its Min-SE.
  // False when that changes nothing (the request would fail again).
  bool raiseFrom422(const SipMessage& response);
  // The 2xx to such a request: the granted interval and refresher start.
  void applyAnswer(const SipMessage& response);

  // A peer's request that can refresh the session: 0 when it may go on,
  // else the Min-SE to refuse it with (422).
  uint32_t minSeFor422(const SipMessage& request) const;
  // Our 2xx to it: the interval and refresher this side grants (Session-
  // Expires, Require "timer" when the peer refreshes), which start now.
  void answerRequest(const SipMessage& request, SipMessage& response);

  // Delays from the start of the interval: the refresh (half the interval)
  // and, for the side that does not refresh, the BYE before it expires
  // (RFC 4028 section 10: one third of the interval or 32 s before).
  uint64_t refreshDelayMs() const;
  uint64_t expiryDelayMs() const;

 private:
  bool mEnabled;
  uint32_t mWanted;
  uint32_t mMinSE;
  Profile::SessionTimerMode mMode;
  bool mActive = false;
  bool mWeRefresh = false;
  uint32_t mInterval = 0;
};

}  // namespace resip
