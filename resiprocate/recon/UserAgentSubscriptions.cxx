/*
 * Starts and ends SUBSCRIBE and PUBLISH usages for the user agent and hands the stack's events to
 * the object each one belongs to. A create call installs this object as handler for the event type
 * if there is none, makes the dialog set with new and sends the first request. The dialog sets
 * enter and leave the two maps themselves, from constructor to destructor, so the maps follow
 * their lifetime. Commands find their object in the maps by number, while events find it through
 * the stack's handle and do not use the maps.
 */
#include "recon/UserAgentSubscriptions.hxx"

#include <memory>

#include "dum/ClientPublication.hxx"
#include "dum/ClientSubscription.hxx"
#include "dum/DialogUsageManager.hxx"
#include "recon/ConversationProfile.hxx"
#include "recon/UserAgent.hxx"
#include "recon/UserAgentAccounts.hxx"
#include "recon/UserAgentClientPublication.hxx"
#include "recon/UserAgentClientSubscription.hxx"
#include "recon/UserAgentMasterProfile.hxx"
#include "rutil/Logger.hxx"
#include "stack/GenericContents.hxx"
#include "stack/SipMessage.hxx"

namespace recon {

namespace {

// Body type of each PUBLISH sent here, whatever event type it is for.
const resip::Mime kPidf("application", "pidf+xml");

// The stack's handle leads to the dialog set that was given to makeSubscription. The cast gives
// null when that set is of another class, and the callers then drop the event. h must still be
// valid, since it is dereferenced unchecked.
UserAgentClientSubscription* subscriptionOf(resip::ClientSubscriptionHandle h) {
  return dynamic_cast<UserAgentClientSubscription*>(h->getAppDialogSet().get());
}

UserAgentClientPublication* publicationOf(resip::ClientPublicationHandle h) {
  return dynamic_cast<UserAgentClientPublication*>(h->getAppDialogSet().get());
}

}  // namespace

// The thread checker is borrowed from the dialog usage manager, so userAgent must already have one
// when this object is made.
UserAgentSubscriptions::UserAgentSubscriptions(UserAgent& userAgent)
    : mUserAgent(userAgent), mSipThread(userAgent.getDialogUsageManager().ownerThread()) {}

// The maps go without deleting what they point to, as the dialog sets belong to the dialog usage
// manager.
UserAgentSubscriptions::~UserAgentSubscriptions() = default;

// --- Subscriptions ---

// Whoever asked for a subscription whose account is gone hears of its end.
void UserAgentSubscriptions::createSubscriptionImpl(uint32_t handle, const resip::NameAddr& target,
                                                    uint32_t profileHandle,
                                                    const resip::Data& eventType,
                                                    const resip::Mime& mimeType,
                                                    uint32_t subscriptionTime,
                                                    const resip::Data& body) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  const std::shared_ptr<ConversationProfile> profile =
      mUserAgent.accounts().getConversationProfile(profileHandle);
  if (profile == nullptr) {
    WarningLog(<< "createSubscription: no account " << profileHandle << " for " << handle);
    // Reported from here because no subscription object exists yet that could do it.
    mUserAgent.onSubscriptionTerminated(handle, 0, "Terminated");
    return;
  }
  resip::DialogUsageManager& dum = mUserAgent.getDialogUsageManager();
  // One handler serves an event type for all its subscriptions: the first one to "presence" adds
  // it, a second one finds it there. A handler that is already set is kept.
  if (dum.getClientSubscriptionHandler(eventType) == nullptr) {
    dum.addClientSubscriptionHandler(eventType, this);
  }
  UserAgentMasterProfile& master = *mUserAgent.getUserAgentMasterProfile();
  // The stack checks the body type of a NOTIFY against the master profile, so the type has to be
  // listed before the first NOTIFY can arrive. The entry is shared by all accounts and is not
  // taken out when the subscription ends.
  if (!master.isMimeTypeSupported(resip::NOTIFY, mimeType)) {
    master.addSupportedMimeType(resip::NOTIFY, mimeType);
  }
  // The constructor enters the object in mSubscriptions, so destroySubscriptionImpl can find it
  // even before the SUBSCRIBE is answered. Ownership goes to the dialog usage manager with
  // makeSubscription.
  auto* subscription = new UserAgentClientSubscription(mUserAgent, dum, handle);
  std::shared_ptr<resip::SipMessage> subscribe =
      dum.makeSubscription(target, profile, eventType, subscriptionTime, mimeType, subscription);
  // mimeType serves twice, as the type accepted in NOTIFYs and as the type of this body. An empty
  // body leaves the SUBSCRIBE without contents.
  if (!body.empty()) {
    subscribe->setContents(std::make_unique<resip::GenericContents>(body, mimeType));
  }
  dum.send(std::move(subscribe));
}

void UserAgentSubscriptions::destroySubscriptionImpl(uint32_t handle) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  const auto found = mSubscriptions.find(handle);
  // An unknown handle is ignored, since the subscription may have ended by itself before the
  // command ran. The entry is not erased here; that is left to the destructor through
  // unregisterSubscription.
  if (found != mSubscriptions.end()) {
    found->second->end();
  }
}

// Subscriptions are ended from a copy: ending one may take it out of the
// map.
void UserAgentSubscriptions::endSubscriptions() {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  // The copy holds plain pointers, so the loop relies on the end of one subscription not deleting
  // another that is still to come.
  const auto subscriptions = mSubscriptions;
  for (const auto& [handle, subscription] : subscriptions) {
    subscription->end();
  }
}

// Handles must be unique among live subscriptions: a second one with the same handle would take
// over the entry, and unregisterSubscription erases by handle alone, without comparing the
// pointer.
void UserAgentSubscriptions::registerSubscription(uint32_t handle,
                                                  UserAgentClientSubscription* subscription) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  mSubscriptions[handle] = subscription;
}

// Called from the subscription's destructor, which ties the deletion of subscriptions to the SIP
// processing thread too. Erasing a handle that is not in the map does nothing.
void UserAgentSubscriptions::unregisterSubscription(uint32_t handle) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  mSubscriptions.erase(handle);
}

void UserAgentSubscriptions::onUpdatePending(resip::ClientSubscriptionHandle h,
                                             const resip::SipMessage& notify, bool outOfOrder) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (UserAgentClientSubscription* subscription = subscriptionOf(h)) {
    subscription->onUpdatePending(h, notify, outOfOrder);
  }
}

void UserAgentSubscriptions::onUpdateActive(resip::ClientSubscriptionHandle h,
                                            const resip::SipMessage& notify, bool outOfOrder) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (UserAgentClientSubscription* subscription = subscriptionOf(h)) {
    subscription->onUpdateActive(h, notify, outOfOrder);
  }
}

void UserAgentSubscriptions::onUpdateExtension(resip::ClientSubscriptionHandle h,
                                               const resip::SipMessage& notify, bool outOfOrder) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (UserAgentClientSubscription* subscription = subscriptionOf(h)) {
    subscription->onUpdateExtension(h, notify, outOfOrder);
  }
}

// The message comes as a pointer here, where the other events bring a reference; it is passed on
// as it is, null included.
void UserAgentSubscriptions::onTerminated(resip::ClientSubscriptionHandle h,
                                          const resip::SipMessage* msg) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (UserAgentClientSubscription* subscription = subscriptionOf(h)) {
    subscription->onTerminated(h, msg);
  }
}

void UserAgentSubscriptions::onNewSubscription(resip::ClientSubscriptionHandle h,
                                               const resip::SipMessage& notify) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (UserAgentClientSubscription* subscription = subscriptionOf(h)) {
    subscription->onNewSubscription(h, notify);
  }
}

int UserAgentSubscriptions::onRequestRetry(resip::ClientSubscriptionHandle h, int retrySeconds,
                                           const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  UserAgentClientSubscription* subscription = subscriptionOf(h);
  // -1 means no retry of the application's own, which is the answer when no subscription is there
  // to decide.
  return subscription != nullptr ? subscription->onRequestRetry(h, retrySeconds, msg) : -1;
}

// --- Publications ---

// The profile and the document are checked before the publication object
// exists, so that nothing is left behind when either is missing.
void UserAgentSubscriptions::createPublicationImpl(uint32_t handle, const resip::Data& status,
                                                   const resip::Data& eventType,
                                                   const resip::NameAddr& target,
                                                   uint32_t publicationTime) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  const std::shared_ptr<ConversationProfile> profile =
      mUserAgent.accounts().getDefaultOutgoingConversationProfile();
  // Without a default outgoing account the command ends silently; unlike a refused subscription,
  // it is not reported to the user agent.
  if (profile == nullptr) {
    return;
  }
  // The same target gives the address inside the document and the one the PUBLISH goes to. An
  // empty result is the sign that the status could not be used.
  const resip::Data document =
      UserAgentClientPublication::makePresenceDocument(status, target.uri());
  if (document.empty()) {
    ErrLog(<< "createPublication: status '" << status << "' cannot name an activity, " << handle
           << " not published");
    return;
  }
  DebugLog(<< "generated final gPidf : \n" << document);
  resip::DialogUsageManager& dum = mUserAgent.getDialogUsageManager();
  // Publication handlers are kept apart from subscription handlers, so an event type used for both
  // is added once for each.
  if (dum.getClientPublicationHandler(eventType) == nullptr) {
    dum.addClientPublicationHandler(eventType, this);
  }
  // From its constructor on the publication is in mPublications, and with makePublication it
  // passes to the dialog usage manager.
  auto* publication = new UserAgentClientPublication(mUserAgent, dum, handle);
  const resip::GenericContents body(document, kPidf);
  dum.send(dum.makePublication(target, profile, body, eventType, publicationTime, publication));
}

// Works as destroySubscriptionImpl does, but for publications, which endSubscriptions leaves
// alone.
void UserAgentSubscriptions::destroyPublicationImpl(uint32_t handle) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  const auto found = mPublications.find(handle);
  if (found != mPublications.end()) {
    found->second->end();
  }
}

// The rule of unique handles holds here as well. The two maps are separate, so a subscription and
// a publication may share a number.
void UserAgentSubscriptions::registerPublication(uint32_t handle,
                                                 UserAgentClientPublication* publication) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  mPublications[handle] = publication;
}

void UserAgentSubscriptions::unregisterPublication(uint32_t handle) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  mPublications.erase(handle);
}

void UserAgentSubscriptions::onSuccess(resip::ClientPublicationHandle h,
                                       const resip::SipMessage& status) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (UserAgentClientPublication* publication = publicationOf(h)) {
    publication->onSuccess(h, status);
  }
}

void UserAgentSubscriptions::onRemove(resip::ClientPublicationHandle h,
                                      const resip::SipMessage& status) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (UserAgentClientPublication* publication = publicationOf(h)) {
    publication->onRemove(h, status);
  }
}

// The type of the handle tells this overload from the one for subscriptions.
int UserAgentSubscriptions::onRequestRetry(resip::ClientPublicationHandle h, int retrySeconds,
                                           const resip::SipMessage& status) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  UserAgentClientPublication* publication = publicationOf(h);
  return publication != nullptr ? publication->onRequestRetry(h, retrySeconds, status) : -1;
}

// The map is not touched on failure: the entry stays until the publication object is deleted.
void UserAgentSubscriptions::onFailure(resip::ClientPublicationHandle h,
                                       const resip::SipMessage& status) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  if (UserAgentClientPublication* publication = publicationOf(h)) {
    publication->onFailure(h, status);
  }
}

}  // namespace recon
