/*
 * Keeps, for each dialog set, the targets still to try and those already used. handle() is called
 * with each failure: a 3xx adds its Contacts, and then any failure moves the request on to the
 * best pending target. The entry is made on the first failure and stays until removeDialogSet().
 */
#include "dum/RedirectManager.hxx"

#include <algorithm>

#include "dum/AppDialogSet.hxx"
#include "dum/DialogSet.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/RedirectHandler.hxx"
#include "rutil/Logger.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

namespace {

// A Contact without q counts as 1 (RFC 3261 section 20.10).
constexpr uint32_t kDefaultQ = 1000;

}  // namespace

RedirectManager::~RedirectManager() = default;

bool RedirectManager::handle(DialogSet& dialogSet, SipMessage& request,
                             const SipMessage& response) {
  TargetSet& targets = mTargets[dialogSet.getId()];
  // The original Request-URI counts as tried, so a Contact pointing back to it is skipped.
  if (targets.tried.empty()) {
    targets.tried.push_back(request.header(h_RequestLine).uri());
  }
  AppDialogSet& app = dialogSet.getAppDialogSet();
  RedirectHandler* handler = app.getDum().getRedirectHandler();
  if (response.header(h_StatusLine).statusCode() / 100 == 3) {
    if (handler != nullptr) {
      handler->onRedirectReceived(app.getHandle(), response);
    }
    addContacts(targets, response);
  }
  // The original target counts towards the limit: with kMaxTargets at 20, at most 19 redirect
  // targets follow it.
  if (targets.pending.empty() || targets.tried.size() >= kMaxTargets) {
    return false;
  }
  // A copy, because the erase below destroys the element.
  const Target next = targets.pending.front();
  targets.pending.erase(targets.pending.begin());
  targets.tried.push_back(next.uri);
  // Changed before the handler is asked, so that it sees the new target in the request.
  request.header(h_RequestLine).uri() = next.uri;
  if (handler != nullptr && !handler->onTryingNextTarget(app.getHandle(), request)) {
    InfoLog(<< "The application stopped the redirection of " << dialogSet.getId());
    return false;
  }
  return true;
}

void RedirectManager::removeDialogSet(const DialogSetId& id) {
  mTargets.erase(id);
}

void RedirectManager::addContacts(TargetSet& targets, const SipMessage& response) {
  if (!response.exists(h_Contacts)) {
    return;
  }
  for (const NameAddr& contact : response.header(h_Contacts)) {
    // Pending targets are checked too, so a Contact listed twice in one response is added once.
    if (contact.isAllContacts() || !contact.uri().isSipScheme() || known(targets, contact.uri())) {
      continue;
    }
    const uint32_t q = contact.exists(p_q) ? contact.param(p_q) : kDefaultQ;
    targets.pending.push_back({contact.uri(), q});
  }
  // Sorts old and new targets together: with 500 pending, new ones of 1000 and 500 give 1000, the
  // old 500, the new 500. The stable sort keeps equal ones in order of arrival.
  std::stable_sort(targets.pending.begin(), targets.pending.end(),
                   [](const Target& a, const Target& b) { return a.q > b.q; });
}

bool RedirectManager::known(const TargetSet& targets, const Uri& uri) {
  const auto same = [&uri](const Uri& other) { return other == uri; };
  return std::any_of(targets.tried.begin(), targets.tried.end(), same) ||
         std::any_of(targets.pending.begin(), targets.pending.end(),
                     [&same](const Target& target) { return same(target.uri); });
}

}  // namespace resip
