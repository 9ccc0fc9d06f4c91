#include "dum/InviteSessionTimer.hxx"

#include <algorithm>

#include "dum/InviteSessionHelpers.hxx"
#include "dum/MasterProfile.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

namespace {

const ExtensionParameter& refresherParam() {
  static const ExtensionParameter param("refresher");
  return param;
}

// RFC 4028 section 4: Min-SE never goes below 90 s on the wire unless the
// profile asks for less (tests).
uint32_t minSeOf(const SipMessage& msg, uint32_t fallback) {
  return msg.exists(h_MinSE) ? msg.header(h_MinSE).value() : fallback;
}

}  // namespace

InviteSessionTimer::InviteSessionTimer(const Profile& profile, const MasterProfile& master)
    : mEnabled(profile.getDefaultSessionTime() > 0 && master.isOptionTagSupported("timer")),
      mWanted(profile.getDefaultSessionTime()),
      mMinSE(profile.getDefaultMinSE()),
      mMode(profile.getDefaultSessionTimerMode()) {
  mWanted = std::max(mWanted, mMinSE);
}

void InviteSessionTimer::addToRequest(SipMessage& request) const {
  if (!mEnabled) {
    return;
  }
  invite::addToken(request, h_Supporteds, "timer");
  // A running interval is asked for again, so that a refresh keeps it.
  ExpiresCategory& expires = request.header(h_SessionExpires);
  expires.value() = mActive ? mInterval : mWanted;
  // A running session keeps its refresher; a new one asks by the mode (this
  // side sends the request: it is the caller).
  const bool weRefresh =
      mActive ? mWeRefresh
              : mMode == Profile::PreferLocalRefreshes || mMode == Profile::PreferCallerRefreshes;
  expires.param(refresherParam()) = weRefresh ? "uac" : "uas";
  request.header(h_MinSE).value() = mMinSE;
}

bool InviteSessionTimer::raiseFrom422(const SipMessage& response) {
  const uint32_t asked = minSeOf(response, 0);
  if (!mEnabled || asked <= mMinSE) {
    return false;
  }
  mMinSE = asked;
  mWanted = std::max(mWanted, asked);
  mActive = false;
  return true;
}

void InviteSessionTimer::applyAnswer(const SipMessage& response) {
  if (!mEnabled || !response.exists(h_SessionExpires)) {
    mActive = false;
    return;
  }
  const ExpiresCategory& expires = response.header(h_SessionExpires);
  mInterval = expires.value();
  mActive = mInterval > 0;
  // RFC 4028 section 7.2: without a refresher the UAC (this side) refreshes.
  mWeRefresh =
      !expires.exists(refresherParam()) || isEqualNoCase(expires.param(refresherParam()), "uac");
}

uint32_t InviteSessionTimer::minSeFor422(const SipMessage& request) const {
  if (!mEnabled || !request.exists(h_SessionExpires)) {
    return 0;
  }
  return request.header(h_SessionExpires).value() < mMinSE ? mMinSE : 0;
}

void InviteSessionTimer::answerRequest(const SipMessage& request, SipMessage& response) {
  if (!mEnabled) {
    mActive = false;
    return;
  }
  const bool peerSupports = invite::hasToken(request, h_Supporteds, "timer") ||
                            invite::hasToken(request, h_Requires, "timer");
  // The peer sent the request: it is the caller of this transaction.
  bool peerRefreshes =
      mMode == Profile::PreferRemoteRefreshes || mMode == Profile::PreferCallerRefreshes;
  uint32_t interval = mWanted;
  if (request.exists(h_SessionExpires)) {
    const ExpiresCategory& asked = request.header(h_SessionExpires);
    // RFC 4028 section 9: the interval may shrink, never below Min-SE.
    interval = std::max(std::min(asked.value(), mWanted), minSeOf(request, mMinSE));
    if (asked.exists(refresherParam())) {
      peerRefreshes = isEqualNoCase(asked.param(refresherParam()), "uac");
    }
  }
  // A peer that does not know the extension cannot refresh; this side then
  // does (refresher=uas).
  peerRefreshes = peerRefreshes && peerSupports;
  ExpiresCategory& granted = response.header(h_SessionExpires);
  granted.value() = interval;
  granted.param(refresherParam()) = peerRefreshes ? "uac" : "uas";
  if (peerRefreshes) {
    invite::addToken(response, h_Requires, "timer");
  }
  mInterval = interval;
  mActive = true;
  mWeRefresh = !peerRefreshes;
}

uint64_t InviteSessionTimer::refreshDelayMs() const {
  return uint64_t(mInterval) * 1000 / 2;
}

uint64_t InviteSessionTimer::expiryDelayMs() const {
  const uint64_t whole = uint64_t(mInterval) * 1000;
  return whole - std::min<uint64_t>(32000, whole / 3);
}

}  // namespace resip
