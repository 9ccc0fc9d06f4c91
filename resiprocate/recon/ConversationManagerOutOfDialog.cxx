// Requests outside the INVITE itself: INFO, MESSAGE and REFER inside a call
// (handed to its leg), out-of-dialog OPTIONS, NOTIFY and REFER, the "refer"
// subscriptions both ways, SIP MESSAGE (RFC 3428) sent and received, and the
// digest nonce of a call's challenge.
//
// Threads: SIP processing thread (dialog-layer callbacks, commands), except
// createPagerMessage (ConversationManager.cxx).
#include <memory>
#include <string>
#include <utility>

#include "dum/ClientAuthManager.hxx"
#include "dum/ClientPagerMessage.hxx"
#include "dum/ClientSubscription.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/InviteSession.hxx"
#include "dum/ServerOutOfDialogReq.hxx"
#include "dum/ServerPagerMessage.hxx"
#include "dum/ServerSubscription.hxx"
#include "recon/ConversationManager.hxx"
#include "recon/ConversationProfile.hxx"
#include "recon/RemoteParticipant.hxx"
#include "recon/RemoteParticipantDialogSet.hxx"
#include "recon/UserAgent.hxx"
#include "rutil/BaseException.hxx"
#include "rutil/Logger.hxx"
#include "stack/Contents.hxx"
#include "stack/PlainContents.hxx"
#include "stack/SipMessage.hxx"

namespace recon {

namespace {

// A MESSAGE that no account takes.
constexpr int kNoAccount = 500;
// A "refer" subscription comes only with a REFER (RFC 3515): a SUBSCRIBE
// for one names an event we do not serve.
constexpr int kBadEvent = 489;
// How long the subscription of a peer's REFER lasts: its NOTIFYs report the
// call it made us place.
constexpr uint32_t kReferSubscriptionSeconds = 60;

// The call leg that owns a dialog usage; every dialog of a call is made by
// its dialog set, whose dialogs are call legs.
template <typename UsageHandle>
RemoteParticipant* callLegOf(const UsageHandle& h) {
  // The cast gives null when the usage's application dialog is not a RemoteParticipant, so callers
  // test the result before using it. The handle is dereferenced straight away, so it must still
  // refer to a live usage.
  return dynamic_cast<RemoteParticipant*>(h->getAppDialog().get());
}

// Gives null when the profile is null or is not a ConversationProfile. Callers treat null as "no
// account", since the account id is read from the ConversationProfile.
std::shared_ptr<ConversationProfile> conversationProfileOf(
    const std::shared_ptr<resip::UserProfile>& profile) {
  return std::dynamic_pointer_cast<ConversationProfile>(profile);
}

// The MIME type of an outgoing MESSAGE: contentType when it reads as
// type/subtype (a slash, not first, with at least two characters after it),
// else text/plain. Throws the parser's exception for a type that does not
// parse.
resip::Mime pagerContentType(const resip::Data& contentType) {
  const resip::Data::size_type slash = contentType.find("/");
  // The npos test comes first, so the subtraction runs only on a real position, which is below the
  // size and cannot wrap. For "a/bc", size 4 less slash 1 is 3, so it is parsed; for "text/x", 6
  // less 4 is 2, so it becomes text/plain. An empty string has no slash and takes the same
  // fallback.
  if (slash == resip::Data::npos || slash == 0 || contentType.size() - slash < 3) {
    return resip::Mime("text", "plain");
  }
  resip::Mime type;
  type.parseFrom(contentType.data(), contentType.data() + contentType.size());
  return type;
}

// Joins code and reason with a space, so a 404 with the reason Not Found gives "404 Not Found".
// The message must be a response, because a request has no status line.
std::string statusText(const resip::SipMessage& status) {
  const resip::StatusLine& line = status.header(resip::h_StatusLine);
  return std::to_string(line.statusCode()) + " " + line.reason().toString();
}

}  // namespace

// The dialog layer's answer to digest challenges, which first shows each
// challenge to its manager. Runs on the SIP processing thread, where the
// dialog layer handles the 401/407, so the nonce reaches the call legs on
// the thread that owns them.
class ConversationManager::SipMessageLoggingHandler final : public resip::ClientAuthManager {
 public:
  // conversationManager (not owned) outlives the dialog layer.
  explicit SipMessageLoggingHandler(ConversationManager& conversationManager)
      : mConversationManager(conversationManager) {}

  // The nonce is captured before the base class acts on the challenge. The return value comes from
  // the base class alone, so capturing never changes whether the request is retried with
  // credentials.
  bool handle(resip::UserProfile& profile, resip::ClientAuthState& state,
              const resip::SipMessage& response) override {
    mConversationManager.captureNonce(response);
    return resip::ClientAuthManager::handle(profile, state, response);
  }

 private:
  ConversationManager& mConversationManager;
};

// The caller owns the handler, which keeps a reference to this manager and must therefore not be
// used after the manager is gone.
std::unique_ptr<resip::ClientAuthManager> ConversationManager::makeClientAuthManager() {
  return std::make_unique<SipMessageLoggingHandler>(*this);
}

// Takes one nonce from the challenge and offers it, with the Call-ID, to the legs in turn until
// one claims it. Challenges to requests outside any call also pass through here; no leg claims
// those and nothing is stored.
void ConversationManager::captureNonce(const resip::SipMessage& challenge) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (mParticipants.empty()) {
    return;
  }
  resip::Data nonce;
  // WWW-Authenticate takes precedence: Proxy-Authenticate is read only when the former is missing
  // or empty. Of several challenges in the chosen header only the first counts. A 407 that carries
  // just Proxy-Authenticate therefore uses the second branch.
  if (challenge.exists(resip::h_WWWAuthenticates) &&
      !challenge.header(resip::h_WWWAuthenticates).empty()) {
    const resip::Auth& auth = challenge.header(resip::h_WWWAuthenticates).front();
    nonce = auth.exists(resip::p_nonce) ? auth.param(resip::p_nonce) : resip::Data();
  } else if (challenge.exists(resip::h_ProxyAuthenticates) &&
             !challenge.header(resip::h_ProxyAuthenticates).empty()) {
    const resip::Auth& auth = challenge.header(resip::h_ProxyAuthenticates).front();
    nonce = auth.exists(resip::p_nonce) ? auth.param(resip::p_nonce) : resip::Data();
  }
  // Covers both a response without a challenge header and a challenge without a nonce parameter,
  // so legs never receive an empty nonce.
  if (nonce.empty()) {
    return;
  }
  const resip::CallID& callId = challenge.header(resip::h_CallId);
  // A leg returns true when it takes the nonce, and the search ends there, so at most one leg
  // accepts a given challenge.
  for (RemoteParticipant* leg : remoteParticipants()) {
    if (leg->onInboundAuthMessage(callId, nonce)) {
      return;
    }
  }
}

// --- INFO, MESSAGE and REFER inside a call ---

void ConversationManager::onInfo(resip::InviteSessionHandle h, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  // The pattern of all the in-call callbacks here: the leg is looked up from the usage on each
  // event, with no table kept in this class, and an event whose dialog is not a call leg is
  // dropped without a reply from this class.
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onInfo(h, msg);
  }
}

void ConversationManager::onInfoSuccess(resip::InviteSessionHandle h,
                                        const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onInfoSuccess(h, msg);
  }
}

void ConversationManager::onInfoFailure(resip::InviteSessionHandle h,
                                        const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onInfoFailure(h, msg);
  }
}

void ConversationManager::onMessage(resip::InviteSessionHandle h, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onMessage(h, msg);
  }
}

void ConversationManager::onMessageSuccess(resip::InviteSessionHandle h,
                                           const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onMessageSuccess(h, msg);
  }
}

void ConversationManager::onMessageFailure(resip::InviteSessionHandle h,
                                           const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onMessageFailure(h, msg);
  }
}

void ConversationManager::onRefer(resip::InviteSessionHandle h, resip::ServerSubscriptionHandle sub,
                                  const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    // The leg receives the subscription handle along with the request, since the answer and the
    // later progress reports go through it. onNewSubscriptionFromRefer calls the same leg method
    // for a REFER that names its dialog in Target-Dialog.
    leg->onRefer(h, sub, msg);
  }
}

void ConversationManager::onReferNoSub(resip::InviteSessionHandle h, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    // There is no subscription here, so the leg gets just the session and the request and has no
    // NOTIFY channel to report progress on.
    leg->onReferNoSub(h, msg);
  }
}

void ConversationManager::onReferRejected(resip::InviteSessionHandle h,
                                          const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onReferRejected(h, msg);
  }
}

void ConversationManager::onReferAccepted(resip::InviteSessionHandle h,
                                          resip::ClientSubscriptionHandle sub,
                                          const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    // From here on the NOTIFYs for this subscription arrive through the ClientSubscriptionHandler
    // callbacks below, which find the leg again from the subscription handle.
    leg->onReferAccepted(h, sub, msg);
  }
}

// --- OutOfDialogHandler ---

void ConversationManager::onSuccess(resip::ClientOutOfDialogReqHandle,
                                    const resip::SipMessage& response) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  // The outcome of our own out-of-dialog requests is only logged; no participant state depends on
  // it.
  InfoLog(<< "onSuccess(ClientOutOfDialogReqHandle): " << response.brief());
}

void ConversationManager::onFailure(resip::ClientOutOfDialogReqHandle,
                                    const resip::SipMessage& response) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onFailure(ClientOutOfDialogReqHandle): " << response.brief());
}

void ConversationManager::onReceivedRequest(resip::ServerOutOfDialogReqHandle h,
                                            const resip::SipMessage& request) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onReceivedRequest(ServerOutOfDialogReqHandle): " << request.brief());
  switch (request.method()) {
    case resip::OPTIONS:
      // The dialog layer builds the reply from its own configured capabilities. As with accept and
      // reject, building the response and sending it are two separate steps.
      h->send(h->answerOptions());
      break;
    case resip::NOTIFY:
      onOutOfDialogNotify(h, request);
      break;
    case resip::REFER:
      onOutOfDialogRefer(h, request);
      break;
    default:
      break;
  }
}

void ConversationManager::onOutOfDialogNotify(resip::ServerOutOfDialogReqHandle h,
                                              const resip::SipMessage& notify) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  // Without a ConversationProfile there is no account id to report, so the application is not
  // told, but the sender still gets its 200.
  if (std::shared_ptr<ConversationProfile> profile = conversationProfileOf(h->getUserProfile())) {
    onReceivedRequestNotify(profile->accId(), notify);
  }
  // Sent after the application callback has returned, so work done inside that callback delays the
  // reply.
  h->send(h->accept(200));
}

// A REFER without subscription (RFC 4488).
void ConversationManager::onOutOfDialogRefer(resip::ServerOutOfDialogReqHandle h,
                                             const resip::SipMessage& refer) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  try {
    // Checked before either route below, because both the existing leg and a new one need the
    // target that Refer-To carries.
    if (!refer.exists(resip::h_ReferTo)) {
      WarningLog(<< "onReceivedRequest(ServerOutOfDialogReqHandle): Received refer w/out a "
                    "Refer-To: "
                 << refer.brief());
      h->send(h->reject(400));
      return;
    }
    // A REFER whose Target-Dialog matches a running call is treated as a transfer of that call and
    // accepted without asking the application. Anything else gets a new leg and waits for a
    // decision.
    if (RemoteParticipant* leg = legOfTargetDialog(refer)) {
      std::shared_ptr<resip::SipMessage> accepted = h->accept(202);
      accepted->header(resip::h_ReferSub).value() = "false";  // RFC 4488 section 4
      // The 202 goes out before the leg starts acting on the REFER, so the peer's request is
      // answered first. Refer-Sub has to be set before this point to be part of the response.
      h->send(accepted);
      leg->doReferNoSub(refer);
      return;
    }
    const std::shared_ptr<ConversationProfile> profile = conversationProfileOf(h->getUserProfile());
    RemoteParticipant* leg = makePendingReferLeg(profile);
    // No response is sent here: the leg keeps the request handle for the later answer. This must
    // precede the announcement, because the application learns the leg's handle there and may
    // decide at once.
    leg->setPendingOODRefer(h, refer);
    announcePendingRefer(*leg, refer, profile);
  } catch (const resip::BaseException& e) {
    WarningLog(<< "onReceivedRequest(ServerOutOfDialogReqHandle): exception " << e);
  } catch (...) {
    WarningLog(<< "onReceivedRequest(ServerOutOfDialogReqHandle): unknown exception");
  }
}

// Finds the call a REFER refers to although it arrived outside that call's dialog. Null means no
// Target-Dialog header, no user agent, no matching session, or a session whose dialog is not a
// call leg; both callers then create a pending leg.
RemoteParticipant* ConversationManager::legOfTargetDialog(const resip::SipMessage& refer) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  // Loaded once into a local, so the null test and the later use see the same pointer.
  UserAgent* userAgent = mUserAgent.load();
  if (!refer.exists(resip::h_TargetDialog) || userAgent == nullptr) {
    return nullptr;
  }
  // RFC 4538: the dialog the REFER is about.
  const resip::InviteSessionHandle session =
      userAgent->getDialogUsageManager()
          .findInviteSession(refer.header(resip::h_TargetDialog))
          .first;
  // The lookup reports "not found" as an invalid handle, which has to be tested first because
  // callLegOf dereferences it.
  return session.isValid() ? callLegOf(session) : nullptr;
}

// Creates the leg before anyone has agreed to the call, so that the application has a participant
// handle to answer with. The profile may be null; announcePendingRefer deals with that case.
RemoteParticipant* ConversationManager::makePendingReferLeg(
    const std::shared_ptr<ConversationProfile>& profile) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  RemoteParticipantDialogSet* dialogSet = createRemoteParticipantDialogSet(0, profile);
  return dialogSet->createUACOriginalRemoteParticipant(getNewParticipantHandle());
}

// Asks the application whether to place the call the REFER requests. The leg must already hold the
// pending request, so callers run setPendingOODRefer first.
void ConversationManager::announcePendingRefer(
    RemoteParticipant& leg, const resip::SipMessage& refer,
    const std::shared_ptr<ConversationProfile>& profile) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (profile == nullptr) {
    // Nobody decides: the wait declines it.
    WarningLog(<< "not an instance of ConversationProfile, not calling "
                  "onRequestOutgoingParticipant");
    return;
  }
  onRequestOutgoingParticipant(leg.getParticipantHandle(), refer, *profile);
}

// --- ClientSubscriptionHandler ("refer"): the REFERs our calls sent ---

void ConversationManager::onUpdatePending(resip::ClientSubscriptionHandle h,
                                          const resip::SipMessage& notify, bool outOfOrder) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    // The out-of-order flag is passed on as it came; NOTIFYs are neither reordered nor dropped
    // here, so the leg decides what a late one means.
    leg->onUpdatePending(h, notify, outOfOrder);
  }
}

void ConversationManager::onUpdateActive(resip::ClientSubscriptionHandle h,
                                         const resip::SipMessage& notify, bool outOfOrder) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onUpdateActive(h, notify, outOfOrder);
  }
}

void ConversationManager::onUpdateExtension(resip::ClientSubscriptionHandle h,
                                            const resip::SipMessage& notify, bool outOfOrder) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onUpdateExtension(h, notify, outOfOrder);
  }
}

void ConversationManager::onTerminated(resip::ClientSubscriptionHandle h,
                                       const resip::SipMessage* msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    // Unlike the other callbacks, the message comes as a pointer and is forwarded untested, so the
    // leg has to allow for null.
    leg->onTerminated(h, msg);
  }
}

void ConversationManager::onNewSubscription(resip::ClientSubscriptionHandle h,
                                            const resip::SipMessage& notify) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = callLegOf(h)) {
    leg->onNewSubscription(h, notify);
  }
}

int ConversationManager::onRequestRetry(resip::ClientSubscriptionHandle h, int retrySeconds,
                                        const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  RemoteParticipant* leg = callLegOf(h);
  // The dialog layer reads -1 as "do not retry", zero as "retry at once" and a positive value as a
  // delay in seconds. A subscription that no longer belongs to a leg is therefore given up.
  return leg != nullptr ? leg->onRequestRetry(h, retrySeconds, msg) : -1;
}

// --- ServerSubscriptionHandler ("refer"): the REFERs of peers ---

void ConversationManager::onNewSubscription(resip::ServerSubscriptionHandle h,
                                            const resip::SipMessage& sub) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onNewSubscription(ServerSubscriptionHandle): " << sub.brief());
  h->send(h->reject(kBadEvent));
}

// A REFER outside any call that asks for the implicit subscription.
void ConversationManager::onNewSubscriptionFromRefer(resip::ServerSubscriptionHandle h,
                                                     const resip::SipMessage& refer) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onNewSubscriptionFromRefer(ServerSubscriptionHandle): " << refer.brief());
  try {
    if (!refer.exists(resip::h_ReferTo)) {
      WarningLog(<< "Received refer w/out a Refer-To: " << refer.brief());
      h->send(h->reject(400));
      return;
    }
    if (RemoteParticipant* leg = legOfTargetDialog(refer)) {
      // The REFER came outside the call's dialog, so the leg's own session handle is supplied to
      // make it look like an in-call REFER. No answer is sent here; unlike in onOutOfDialogRefer,
      // the leg gets the subscription handle to reply with.
      leg->onRefer(leg->getInviteSessionHandle(), h, refer);
      return;
    }
    const std::shared_ptr<ConversationProfile> profile = conversationProfileOf(h->getUserProfile());
    RemoteParticipant* leg = makePendingReferLeg(profile);
    // Same order as for a REFER without subscription, but what is stored is the subscription
    // handle, through which both the answer and the later NOTIFYs go.
    leg->setPendingOODRefer(h, refer);
    announcePendingRefer(*leg, refer, profile);
  } catch (const resip::BaseException& e) {
    WarningLog(<< "onNewSubscriptionFromRefer exception: " << e);
  } catch (...) {
    WarningLog(<< "onNewSubscriptionFromRefer unknown exception");
  }
}

void ConversationManager::onRefresh(resip::ServerSubscriptionHandle, const resip::SipMessage& sub) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onRefresh(ServerSubscriptionHandle): " << sub.brief());
}

void ConversationManager::onTerminated(resip::ServerSubscriptionHandle) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onTerminated(ServerSubscriptionHandle)");
}

void ConversationManager::onNotifyRejected(resip::ServerSubscriptionHandle,
                                           const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  WarningLog(<< "onNotifyRejected(ServerSubscriptionHandle): " << msg.brief());
}

void ConversationManager::onError(resip::ServerSubscriptionHandle, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  WarningLog(<< "onError(ServerSubscriptionHandle): " << msg.brief());
}

void ConversationManager::onExpiredByClient(resip::ServerSubscriptionHandle,
                                            const resip::SipMessage&, resip::SipMessage& notify) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  // The NOTIFY is passed as modifiable so that a handler can add to it; it is only logged here and
  // left unchanged, as in onExpired.
  InfoLog(<< "onExpiredByClient(ServerSubscriptionHandle): " << notify.brief());
}

void ConversationManager::onExpired(resip::ServerSubscriptionHandle, resip::SipMessage& notify) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onExpired(ServerSubscriptionHandle): " << notify.brief());
}

// True makes the dialog layer use getDefaultExpires when a request names no lifetime, which is the
// usual case for a REFER, as it normally carries no Expires header.
bool ConversationManager::hasDefaultExpires() const {
  return true;
}

uint32_t ConversationManager::getDefaultExpires() const {
  return kReferSubscriptionSeconds;
}

// --- Pager messages ---

void ConversationManager::doCreatePagerMessage(PagerMessageId id, const resip::NameAddr& dest,
                                               uint32_t accountId, const resip::Data& text,
                                               const resip::Data& contentType,
                                               const HeaderList& headers) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  UserAgent* userAgent = mUserAgent.load();
  // A missing user agent also yields a null profile, so the single test below covers both cases
  // and userAgent is known to be non-null after it.
  const std::shared_ptr<ConversationProfile> profile =
      userAgent != nullptr ? userAgent->getConversationProfile(accountId) : nullptr;
  if (profile == nullptr) {
    WarningLog(<< "MESSAGE " << id << ": no account " << accountId);
    // Failures found before sending are reported with an empty status text, since no SIP response
    // exists; results from the network carry text such as "200 OK". The application thus hears
    // about the id in either case.
    onPagerMessageSentState(id, false, std::string());
    return;
  }
  resip::Mime type;
  try {
    // Parsed before the usage is created, so a malformed type returns with nothing to end and no
    // entry in mPagerMessages.
    type = pagerContentType(contentType);
  } catch (const resip::BaseException& e) {
    WarningLog(<< "MESSAGE " << id << ": content type '" << contentType << "': " << e);
    onPagerMessageSentState(id, false, std::string());
    return;
  }
  resip::ClientPagerMessageHandle usage =
      userAgent->getDialogUsageManager().makePagerMessage(dest, profile);
  // The headers go onto the stored request, so they must be added before page() sends it.
  for (const auto& [name, value] : headers) {
    usage->getMessageRequest().addHeaderByName(name, value);
  }
  // Recorded before sending, so that the result callback, which knows only the usage handle, can
  // find the application's id.
  mPagerMessages[usage] = id;
  // The text travels unchanged as the body and type merely labels it, so PlainContents also serves
  // for types other than text/plain.
  usage->page(std::make_unique<resip::PlainContents>(text, type));
}

void ConversationManager::onSuccess(resip::ClientPagerMessageHandle h,
                                    const resip::SipMessage& status) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onSuccess(ClientPagerMessageHandle): " << status.brief());
  // Success and failure share finishPagerMessage, so the table entry and the usage are released
  // the same way in both.
  finishPagerMessage(h, true, status);
}

void ConversationManager::onFailure(resip::ClientPagerMessageHandle h,
                                    const resip::SipMessage& status,
                                    std::unique_ptr<resip::Contents>) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onFailure(ClientPagerMessageHandle): " << status.brief());
  // The unsent contents handed back by the dialog layer are not kept: the unnamed parameter
  // destroys them on return, and the message is not queued again.
  finishPagerMessage(h, false, status);
}

void ConversationManager::finishPagerMessage(resip::ClientPagerMessageHandle h, bool success,
                                             const resip::SipMessage& status) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  const auto found = mPagerMessages.find(h);
  if (found != mPagerMessages.end()) {
    // The id is copied because erasing invalidates the iterator. The entry is removed before the
    // application is told, so a new message sent from that callback meets a table without the
    // finished one, and a repeated result for this handle is not reported twice.
    const PagerMessageId id = found->second;
    mPagerMessages.erase(found);
    onPagerMessageSentState(id, success, statusText(status));
  }
  // Ends the usage even when no entry was found, so it does not linger in the dialog layer. It
  // comes last because the handle is not to be used afterwards.
  h->end();
}

void ConversationManager::onMessageArrived(resip::ServerPagerMessageHandle h,
                                           const resip::SipMessage& message) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onMessageArrived: " << message.brief());
  const std::shared_ptr<ConversationProfile> profile = conversationProfileOf(h->getUserProfile());
  UserAgent* userAgent = mUserAgent.load();
  // Both are needed further down: the profile for the account id and the user agent for a new
  // message id. The test precedes the 200, so a message that cannot be delivered to an account is
  // refused instead.
  if (profile == nullptr || userAgent == nullptr) {
    h->send(h->reject(kNoAccount));
    return;
  }
  // Accepted before the application sees the message, so the 200 tells the sender that it arrived
  // for an account, not that the application has processed it. Rejected messages use up no message
  // id.
  h->send(h->accept(200));
  onPagerMessageReceived(userAgent->getNewMessageId(), profile->accId(), message);
}

}  // namespace recon
