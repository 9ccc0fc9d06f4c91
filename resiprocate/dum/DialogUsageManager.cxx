/*
 * Runs the SIP user layer from one queue: process takes messages, timers and commands, and
 * internalProcess passes each to its handler. Requests go through validation and, when a server
 * auth manager is set, authentication before a dialog set sees them; responses go straight to the
 * set named by Call-ID and From tag. The make functions build a request and a set for it, and send
 * later puts the request out through that set. Ended sets, dialogs and usages wait in
 * mEndedObjects until the current message is done, so an object can end itself from its own
 * method.
 */
#include "dum/DialogUsageManager.hxx"

#include <algorithm>
#include <exception>

#include "dum/AppDialogSet.hxx"
#include "dum/AppDialogSetFactory.hxx"
#include "dum/ClientAuthManager.hxx"
#include "dum/ClientInviteAttempt.hxx"
#include "dum/ClientPagerMessage.hxx"
#include "dum/ClientRegistration.hxx"
#include "dum/Dialog.hxx"
#include "dum/DialogSet.hxx"
#include "dum/DumCommand.hxx"
#include "dum/DumShutdownHandler.hxx"
#include "dum/InviteSessionCreator.hxx"
#include "dum/InviteSessionHandler.hxx"
#include "dum/KeepAliveManager.hxx"
#include "dum/KeepAliveTimeout.hxx"
#include "dum/MasterProfile.hxx"
#include "dum/OutOfDialogReqCreator.hxx"
#include "dum/PagerMessageCreator.hxx"
#include "dum/Postable.hxx"
#include "dum/PublicationCreator.hxx"
#include "dum/RedirectManager.hxx"
#include "dum/RegistrationCreator.hxx"
#include "dum/ServerAuthManager.hxx"
#include "dum/ServerInviteSession.hxx"
#include "dum/StoredRequest.hxx"
#include "dum/SubscriptionCreator.hxx"
#include "dum/UserAuthInfo.hxx"
#include "rutil/Logger.hxx"
#include "stack/CallID.hxx"
#include "stack/ConnectionCorrupted.hxx"
#include "stack/ConnectionTerminated.hxx"
#include "stack/Helper.hxx"
#include "stack/KeepAlivePong.hxx"
#include "stack/SipMessage.hxx"
#include "stack/SipStack.hxx"

namespace resip {

namespace {

// addCapabilities walks these in order. A header added here also needs a case in addCapability,
// whose default adds nothing.
const Headers::Type kCapabilityHeaders[] = {Headers::Allow,          Headers::Accept,
                                            Headers::AcceptEncoding, Headers::AcceptLanguage,
                                            Headers::AllowEvents,    Headers::Supported};

// Room for a header's token list, so that building it allocates once.
constexpr Data::size_type kTokenListRoom = 256;

void appendToList(Data& list, const Data& token) {
  if (!list.empty()) {
    list.append(", ", 2);
  }
  list.append(token.data(), token.size());
}

// Joins the tokens into one header value, with first, if given, in front: "identity" and a token
// "gzip" become "identity, gzip".
void addTokens(SipMessage& msg, Headers::Type header, const std::vector<Data>& tokens,
               const char* first = nullptr) {
  Data list(kTokenListRoom, true);
  if (first != nullptr) {
    list = first;
  }
  for (const Data& token : tokens) {
    appendToList(list, token);
  }
  msg.addRawHeaderList(header, list);
}

}  // namespace

// Ends every dialog set on the pass after shutdown was asked for, so that
// what the caller ends or drops itself right after asking (a registration it
// only stops) is gone by then.
class DialogUsageManager::EndAllDialogSetsCommand : public DumCommandAdapter {
 public:
  explicit EndAllDialogSetsCommand(DialogUsageManager& dum) : mDum(dum) {}
  void executeCommand() override {
    VLTO_DCHECK_RUN_ON(&mDum.mOwnerThread);
    mDum.endAllDialogSets();
  }
  std::ostream& encode(std::ostream& str) const override { return str << "EndAllDialogSets"; }

 private:
  DialogUsageManager& mDum;
};

// Asks the stack for connection terminations and keep-alive pongs, but not for transaction
// terminations. Master profile, set factory and redirect manager get defaults, so that they are
// not null before the application installs its own.
DialogUsageManager::DialogUsageManager(SipStack& stack)
    : TransactionUser(DoNotRegisterForTransactionTermination, RegisterForConnectionTermination,
                      RegisterForKeepAlivePongs),
      mStack(stack),
      mHandleManager(mOwnerThread),
      mMasterProfile(std::make_shared<MasterProfile>()),
      mAppDialogSetFactory(std::make_unique<AppDialogSetFactory>()),
      mRedirectManager(std::make_unique<RedirectManager>()),
      mRequestValidator(*this),
      mEndedObjects(mOwnerThread) {
  // Comes last, once the members that the stack's messages will reach have been built.
  mStack.registerTransactionUser(*this);
}

// The SIP processing thread has ended by now: what is left is deleted on
// the thread that deletes the manager.
DialogUsageManager::~DialogUsageManager() {
  // Releases the thread check from the processing thread, so that the checked calls made while the
  // sets are torn down accept the deleting thread.
  mOwnerThread.detach();
  mStack.unregisterTransactionUser(*this);
  // Sets first: their usages may still reach the managers below.
  mDialogSets.clear();
  mEndedObjects.deleteAll();
}

const Data& DialogUsageManager::name() const {
  static const Data kName("DialogUsageManager");
  return kName;
}

// --- Processing ---

bool DialogUsageManager::process(int timeoutMs) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  // Only the first message is waited for, as timeoutMs allows; false tells the caller that nothing
  // came in.
  std::unique_ptr<Message> msg = mFifo.getNext(timeoutMs);
  if (!msg) {
    return false;
  }
  // What else is queued now, but no more: later arrivals wait for the next
  // call, so the caller's loop keeps its own pace.
  size_t more = mFifo.size();
  // With three messages queued at the call, the first is taken above and more becomes 2. The loop
  // condition fetches two more and stops when more is 0, so three are handled even if a fourth
  // arrives meanwhile.
  do {
    try {
      internalProcess(std::move(msg));
    } catch (const BaseException& e) {
      ErrLog(<< "Exception while processing a message: " << e);
    } catch (const std::exception& e) {
      ErrLog(<< "Exception while processing a message: " << e.what());
    } catch (...) {
      ErrLog(<< "Unknown exception while processing a message");
    }
    // No handler is on the stack any more, so what ended during the message can be deleted. This
    // also runs after an exception, which costs only the message that raised it.
    mEndedObjects.deleteAll();
    finishShutdownIfDone();
  } while (more-- > 0 && (msg = mFifo.getNext(0)) != nullptr);
  return true;
}

// After ms the stack queues the message to this manager, where internalProcess handles the kinds
// it knows, such as DumCommand, and drops others with a debug line.
void DialogUsageManager::postMS(const ApplicationMessage& msg, unsigned ms) {
  mStack.postMS(msg, ms, this);
}

// target is a handle id and not a pointer, so a timer may outlive what it was set for. The delay
// is capped at UINT32_MAX ms, about 49.7 days: 60 days, or 5,184,000,000 ms, fires after
// 4,294,967,295 ms, while the message itself keeps the full duration.
TimerId DialogUsageManager::addTimer(DumTimeout::Type type, uint64_t durationMs, Handled::Id target,
                                     unsigned seq) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  const DumTimeout timer(type, durationMs, target, seq);
  return mStack.postMS(timer, static_cast<unsigned>(std::min<uint64_t>(durationMs, UINT32_MAX)),
                       this);
}

void DialogUsageManager::cancelTimer(TimerId id) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  mStack.cancelPostMS(id);
}

void DialogUsageManager::internalProcess(std::unique_ptr<Message> msg) {
  // The commonest kinds first: each test that fails costs a walk of the
  // message's class hierarchy.
  if (dynamic_cast<SipMessage*>(msg.get()) != nullptr) {
    // The cast above has proved the type, so release and static_cast hand over the same object
    // without a copy.
    processSipMessage(std::unique_ptr<SipMessage>(static_cast<SipMessage*>(msg.release())));
    return;
  }
  if (const auto* timer = dynamic_cast<const DumTimeout*>(msg.get())) {
    processTimeout(*timer);
    return;
  }
  if (auto* command = dynamic_cast<DumCommand*>(msg.get())) {
    command->executeCommand();
    return;
  }
  if (const auto* keepAlive = dynamic_cast<const KeepAliveTimeout*>(msg.get())) {
    if (mKeepAliveManager) {
      mKeepAliveManager->process(*keepAlive);
    }
    return;
  }
  if (dynamic_cast<ConnectionTerminated*>(msg.get()) != nullptr) {
    processConnectionTerminated(
        std::unique_ptr<ConnectionTerminated>(static_cast<ConnectionTerminated*>(msg.release())));
    return;
  }
  if (dynamic_cast<ConnectionCorrupted*>(msg.get()) != nullptr) {
    processConnectionCorrupted(std::move(msg));
    return;
  }
  if (const auto* pong = dynamic_cast<const KeepAlivePong*>(msg.get())) {
    if (mKeepAliveManager) {
      mKeepAliveManager->receivedPong(pong->getFlow());
    }
    return;
  }
  if (const auto* info = dynamic_cast<const UserAuthInfo*>(msg.get())) {
    // A request that processRequest left with the auth manager resumes here once the manager gives
    // it back. It skips the validator, which it passed before, and it is not placed in
    // mDispatchedRequest, so keepRequest copies it instead of handing it over.
    if (mServerAuthManager) {
      if (std::unique_ptr<SipMessage> request = mServerAuthManager->handleUserAuthInfo(*info)) {
        processRequestAfterAuth(*request);
      }
    }
    return;
  }
  if (const auto* challenge = dynamic_cast<const ChallengeInfo*>(msg.get())) {
    if (mServerAuthManager) {
      if (std::unique_ptr<SipMessage> request =
              mServerAuthManager->handleChallengeInfo(*challenge)) {
        processRequestAfterAuth(*request);
      }
    }
    return;
  }
  DebugLog(<< "Dropping " << msg->brief());
}

void DialogUsageManager::processSipMessage(std::unique_ptr<SipMessage> msg) {
  if (msg->isRequest()) {
    processRequest(std::move(msg));
  } else {
    processResponse(*msg);
  }
}

void DialogUsageManager::processRequest(std::unique_ptr<SipMessage> request) {
  if (std::unique_ptr<SipMessage> refusal = mRequestValidator.check(*request)) {
    sendToStack(std::move(refusal));
    return;
  }
  // ACK and CANCEL cannot be challenged: an ACK gets no response, and a CANCEL cannot be sent
  // again with credentials (RFC 3261 section 22.1).
  if (mServerAuthManager && request->method() != ACK && request->method() != CANCEL) {
    request = mServerAuthManager->process(std::move(request));
    if (!request) {
      return;  // challenged, rejected, or waiting for the credential
    }
  }
  // Held in a member so that keepRequest can give the message away without a copy while it is
  // being handled. If nobody takes it, the reset below frees it; if somebody did, the reset has
  // nothing to do.
  mDispatchedRequest = std::move(request);
  processRequestAfterAuth(*mDispatchedRequest);
  mDispatchedRequest.reset();
}

void DialogUsageManager::processRequestAfterAuth(const SipMessage& request) {
  // A To tag means that the peer believes it is inside a dialog, so such a request never opens a
  // set: when the set is unknown it gets 481, or silence for an ACK.
  if (!request.header(h_To).exists(p_tag)) {
    processNewRequest(request);
    return;
  }
  DialogSet* dialogSet = findDialogSet(DialogSetId::fromPeerRequest(request));
  if (dialogSet == nullptr) {
    if (request.method() != ACK) {
      InfoLog(<< "No dialog for " << request.brief());
      sendResponse(request, 481);
    }
    return;
  }
  dialogSet->dispatch(request);
}

void DialogUsageManager::processNewRequest(const SipMessage& request) {
  switch (request.method()) {
    case ACK:
      return;  // an ACK outside a dialog belongs to a transaction the stack ended
    case CANCEL:
      processCancel(request);
      return;
    case BYE:
    case PRACK:
    case UPDATE:
      sendResponse(request, 481);
      return;
    default:
      break;
  }
  // Tested after CANCEL and the in-dialog methods were sorted out, so a pending INVITE can still
  // be cancelled during shutdown. Requests with a To tag do not come here at all, and existing
  // dialogs can finish normally.
  if (mShutdownState != Running) {
    sendResponse(request, 503);
    return;
  }
  AppDialogSet* app = mAppDialogSetFactory->createAppDialogSet(*this, request);
  auto dialogSet = std::make_unique<DialogSet>(*this, request, adoptAppDialogSet(app));
  // The set must be in mDialogSets before it handles the request: a refusal makes it call
  // buryDialogSet, which looks it up by id and would otherwise find nothing to remove.
  addDialogSet(std::move(dialogSet)).dispatchNewRequest(request);
}

// The stack has answered the CANCEL; the INVITE it names (same transaction
// id) ends if it is still unanswered.
void DialogUsageManager::processCancel(const SipMessage& cancel) {
  const auto found = mServerInvites.find(cancel.getTransactionId());
  if (found == mServerInvites.end()) {
    return;
  }
  // mServerInvites maps to an id and not to a pointer, so an entry that outlived its set leads to
  // a failed lookup here and not to a dangling pointer.
  if (DialogSet* dialogSet = findDialogSet(found->second)) {
    dialogSet->dispatch(cancel);
  }
}

void DialogUsageManager::registerServerInvite(const Data& transactionId, const DialogSetId& id) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  mServerInvites[transactionId] = id;
}

void DialogUsageManager::unregisterServerInvite(const Data& transactionId) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  mServerInvites.erase(transactionId);
}

void DialogUsageManager::processResponse(const SipMessage& response) {
  DialogSet* dialogSet = findDialogSet(DialogSetId::fromOwnSide(response));
  if (dialogSet == nullptr) {
    DebugLog(<< "No dialog set for " << response.brief());
    return;
  }
  dialogSet->dispatch(response);
}

void DialogUsageManager::processTimeout(const DumTimeout& timer) {
  Handled* target = mHandleManager.getHandled(timer.targetId());
  if (target == nullptr) {
    return;  // its usage or set is gone
  }
  // The type decides the cast. scheduleSubscriptionRetry addresses its timer to an AppDialogSet,
  // while other types are taken to target a usage. static_cast checks nothing, so a timer type
  // aimed at another kind of object needs its own branch.
  if (timer.type() == DumTimeout::SubscriptionRetry) {
    auto* app = static_cast<AppDialogSet*>(target);
    if (DialogSet* dialogSet = findDialogSet(app->getDialogSetId())) {
      dialogSet->dispatch(timer);
    }
    return;
  }
  static_cast<BaseUsage*>(target)->dispatch(timer);
}

void DialogUsageManager::processConnectionTerminated(std::unique_ptr<ConnectionTerminated> notice) {
  DebugLog(<< "connection terminated message: " << *notice);
  // Registrations hear of the lost flow before the listeners do, and the flow is read before
  // notice is moved into the post.
  flowTerminated(notice->getFlow());
  mConnectionTerminatedListeners.post(std::move(notice));
}

void DialogUsageManager::processConnectionCorrupted(std::unique_ptr<Message> notice) {
  DebugLog(<< "connection corrupted message");
  mConnectionCorruptedListeners.post(std::move(notice));
}

// --- Profiles, handlers and managers ---

void DialogUsageManager::setMasterProfile(const std::shared_ptr<MasterProfile>& profile) {
  // Must not be null: isMethodAllowed, makeResponse and addCapability use the profile without a
  // check.
  mMasterProfile = profile;
}

void DialogUsageManager::setAppDialogSetFactory(std::unique_ptr<AppDialogSetFactory> factory) {
  mAppDialogSetFactory = std::move(factory);
}

// With no manager installed, a DialogSet cannot answer a 401 or 407 and treats it as the final
// answer.
void DialogUsageManager::setClientAuthManager(std::unique_ptr<ClientAuthManager> manager) {
  mClientAuthManager = std::move(manager);
}

void DialogUsageManager::setServerAuthManager(std::shared_ptr<ServerAuthManager> manager) {
  mServerAuthManager = std::move(manager);
}

void DialogUsageManager::setKeepAliveManager(std::unique_ptr<KeepAliveManager> manager) {
  mKeepAliveManager = std::move(manager);
  if (mKeepAliveManager) {
    mKeepAliveManager->setDialogUsageManager(this);
  }
}

void DialogUsageManager::setRedirectManager(std::unique_ptr<RedirectManager> manager) {
  mRedirectManager = std::move(manager);
}

void DialogUsageManager::setClientRegistrationHandler(ClientRegistrationHandler* handler) {
  mClientRegistrationHandler = handler;
}

// The handler is kept as a plain pointer and not owned, so it must outlive its use here. A second
// handler for the same event replaces the first. The other add functions follow the same rules.
void DialogUsageManager::addClientSubscriptionHandler(const Data& eventType,
                                                      ClientSubscriptionHandler* handler) {
  mClientSubscriptionHandlers[eventType] = handler;
}

ClientSubscriptionHandler* DialogUsageManager::getClientSubscriptionHandler(const Data& eventType) {
  const auto found = mClientSubscriptionHandlers.find(eventType);
  return found == mClientSubscriptionHandlers.end() ? nullptr : found->second;
}

// An entry does more than route requests: it makes isMethodAllowed accept SUBSCRIBE and lists the
// event in Allow-Events. The key "refer" also turns on REFER.
void DialogUsageManager::addServerSubscriptionHandler(const Data& eventType,
                                                      ServerSubscriptionHandler* handler) {
  mServerSubscriptionHandlers[eventType] = handler;
}

ServerSubscriptionHandler* DialogUsageManager::getServerSubscriptionHandler(const Data& eventType) {
  const auto found = mServerSubscriptionHandlers.find(eventType);
  return found == mServerSubscriptionHandlers.end() ? nullptr : found->second;
}

void DialogUsageManager::addClientPublicationHandler(const Data& eventType,
                                                     ClientPublicationHandler* handler) {
  mClientPublicationHandlers[eventType] = handler;
}

ClientPublicationHandler* DialogUsageManager::getClientPublicationHandler(const Data& eventType) {
  const auto found = mClientPublicationHandlers.find(eventType);
  return found == mClientPublicationHandlers.end() ? nullptr : found->second;
}

void DialogUsageManager::addOutOfDialogHandler(MethodTypes method, OutOfDialogHandler* handler) {
  mOutOfDialogHandlers[method] = handler;
}

OutOfDialogHandler* DialogUsageManager::getOutOfDialogHandler(MethodTypes method) {
  const auto found = mOutOfDialogHandlers.find(method);
  return found == mOutOfDialogHandlers.end() ? nullptr : found->second;
}

void DialogUsageManager::setClientPagerMessageHandler(ClientPagerMessageHandler* handler) {
  mClientPagerMessageHandler = handler;
}

void DialogUsageManager::setServerPagerMessageHandler(ServerPagerMessageHandler* handler) {
  mServerPagerMessageHandler = handler;
}

void DialogUsageManager::registerForConnectionTermination(Postable* listener) {
  mConnectionTerminatedListeners.add(listener);
}

void DialogUsageManager::unregisterForConnectionTermination(Postable* listener) {
  mConnectionTerminatedListeners.remove(listener);
}

void DialogUsageManager::registerForConnectionCorrupted(Postable* listener) {
  mConnectionCorruptedListeners.add(listener);
}

void DialogUsageManager::unRegisterForConnectionCorrupted(Postable* listener) {
  mConnectionCorruptedListeners.remove(listener);
}

// --- Making usages ---

std::shared_ptr<SipMessage> DialogUsageManager::makeRegistration(
    const NameAddr& target, const std::shared_ptr<UserProfile>& profile,
    AppDialogSet* appDialogSet) {
  return makeRegistration(target, profile, profile->getDefaultRegistrationTime(), appDialogSet);
}

std::shared_ptr<SipMessage> DialogUsageManager::makeRegistration(
    const NameAddr& target, const std::shared_ptr<UserProfile>& profile, uint32_t registrationTime,
    AppDialogSet* appDialogSet) {
  return makeNewSession(
      std::make_unique<RegistrationCreator>(*this, target, profile, registrationTime),
      appDialogSet);
}

std::shared_ptr<SipMessage> DialogUsageManager::makeSubscription(
    const NameAddr& target, const std::shared_ptr<UserProfile>& profile, const Data& eventType,
    AppDialogSet* appDialogSet) {
  return makeSubscription(target, profile, eventType, profile->getDefaultSubscriptionTime(),
                          appDialogSet);
}

std::shared_ptr<SipMessage> DialogUsageManager::makeSubscription(
    const NameAddr& target, const std::shared_ptr<UserProfile>& profile, const Data& eventType,
    uint32_t subscriptionTime, AppDialogSet* appDialogSet) {
  return makeNewSession(
      std::make_unique<SubscriptionCreator>(*this, target, profile, eventType, subscriptionTime),
      appDialogSet);
}

std::shared_ptr<SipMessage> DialogUsageManager::makeSubscription(
    const NameAddr& target, const std::shared_ptr<UserProfile>& profile, const Data& eventType,
    uint32_t subscriptionTime, const Mime& accept, AppDialogSet* appDialogSet) {
  return makeNewSession(std::make_unique<SubscriptionCreator>(*this, target, profile, eventType,
                                                              subscriptionTime, &accept),
                        appDialogSet);
}

std::shared_ptr<SipMessage> DialogUsageManager::makePublication(
    const NameAddr& target, const std::shared_ptr<UserProfile>& profile, const Contents& body,
    const Data& eventType, uint32_t expiresSeconds, AppDialogSet* appDialogSet) {
  return makeNewSession(
      std::make_unique<PublicationCreator>(*this, target, profile, body, eventType, expiresSeconds),
      appDialogSet);
}

std::shared_ptr<SipMessage> DialogUsageManager::makeOutOfDialogRequest(
    const NameAddr& target, const std::shared_ptr<UserProfile>& profile, MethodTypes method,
    AppDialogSet* appDialogSet) {
  return makeNewSession(std::make_unique<OutOfDialogReqCreator>(*this, method, target, profile),
                        appDialogSet);
}

ClientPagerMessageHandle DialogUsageManager::makePagerMessage(
    const NameAddr& target, const std::shared_ptr<UserProfile>& profile,
    AppDialogSet* appDialogSet) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  PagerMessageCreator creator(*this, target, profile);
  AppDialogSet& app = adoptAppDialogSet(appDialogSet);
  DialogSet& dialogSet = addDialogSet(
      std::make_unique<DialogSet>(*this, creator.getLastRequest(), creator.getUserProfile(), app));
  // The pages go out through the usage, not as the set's own request.
  std::shared_ptr<SipMessage> pageTemplate = dialogSet.takeUnsentRequest();
  // The pager takes over from the unsent request as the thing that keeps the set alive. Nothing
  // between the two steps may run possiblyDie, which would find the set empty and bury it.
  ClientPagerMessage& pager = dialogSet.adoptNonDialogUsage(UsagePtr<ClientPagerMessage>(
      new ClientPagerMessage(*this, dialogSet, std::move(pageTemplate))));
  return pager.getHandle();
}

std::shared_ptr<SipMessage> DialogUsageManager::makeInviteSession(
    const NameAddr& target, const std::shared_ptr<UserProfile>& profile,
    const Contents* initialOffer, AppDialogSet* appDialogSet) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  return startInvite(std::make_unique<InviteSessionCreator>(*this, target, profile, initialOffer),
                     ServerSubscriptionHandle::NotValid(), appDialogSet);
}

std::shared_ptr<SipMessage> DialogUsageManager::makeInviteSessionFromRefer(
    const SipMessage& refer, const std::shared_ptr<UserProfile>& profile,
    ServerSubscriptionHandle serverSub, const Contents* initialOffer, EncryptionLevel level,
    const Contents* alternative, AppDialogSet* appDialogSet) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  if (level != None || alternative != nullptr) {
    WarningLog(<< "makeInviteSessionFromRefer: encryption and alternative bodies are not "
                  "supported; sending the offer as it is");
  }
  return makeInviteFromRefer(refer, profile, serverSub, initialOffer, appDialogSet);
}

std::shared_ptr<SipMessage> DialogUsageManager::makeInviteSessionFromRefer(
    const SipMessage& refer, const std::shared_ptr<UserProfile>& profile,
    const Contents* initialOffer, AppDialogSet* appDialogSet) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  return makeInviteFromRefer(refer, profile, ServerSubscriptionHandle::NotValid(), initialOffer,
                             appDialogSet);
}

std::shared_ptr<SipMessage> DialogUsageManager::makeInviteFromRefer(
    const SipMessage& refer, const std::shared_ptr<UserProfile>& profile,
    ServerSubscriptionHandle serverSub, const Contents* initialOffer, AppDialogSet* appDialogSet) {
  NameAddr target = refer.header(h_ReferTo);
  const Data embedded = target.uri().embeddedHeadersText();
  // Cleared before the creator is given target, so that the embedded headers become headers of the
  // INVITE and do not stay in its URIs.
  target.uri().embeddedHeadersText().clear();
  auto creator = std::make_unique<InviteSessionCreator>(*this, target, profile, initialOffer);
  SipMessage& invite = *creator->getLastRequest();
  // RFC 3261 section 19.1.5: the headers the URI embeds go into the
  // request; addHeaderByName refuses any that would route or frame it.
  Data rest(embedded);
  // Takes one name=value field per pass: from "Subject=hi&Priority=urgent" the first pass adds
  // Subject and leaves "Priority=urgent", and the second finds no "&" and empties rest. A field
  // with no "=" or with nothing before it is skipped. Only the first "=" divides, so "a=b=c" gives
  // the value "b=c".
  while (!rest.empty()) {
    const Data::size_type amp = rest.find("&");
    const Data field = amp == Data::npos ? rest : rest.substr(0, amp);
    rest = amp == Data::npos ? Data::Empty : rest.substr(amp + 1);
    const Data::size_type equals = field.find("=");
    if (equals != Data::npos && equals > 0) {
      // Unescaping comes after the split, so an escaped "&" or "=" inside a value stays part of
      // the value and does not start a new field.
      invite.addHeaderByName(field.substr(0, equals).charUnencoded(),
                             field.substr(equals + 1).charUnencoded());
    }
  }
  if (refer.exists(h_ReferredBy)) {
    // RFC 3892.
    invite.header(h_ReferredBy) = refer.header(h_ReferredBy);
  }
  return startInvite(std::move(creator), serverSub, appDialogSet);
}

std::shared_ptr<SipMessage> DialogUsageManager::startInvite(std::unique_ptr<BaseCreator> creator,
                                                            ServerSubscriptionHandle referSub,
                                                            AppDialogSet* appDialogSet) {
  AppDialogSet& app = adoptAppDialogSet(appDialogSet);
  DialogSet& dialogSet = addDialogSet(std::make_unique<DialogSet>(*this, creator->getLastRequest(),
                                                                  creator->getUserProfile(), app));
  // The INVITE goes out through its attempt, which sees every answer.
  std::shared_ptr<SipMessage> invite = dialogSet.takeUnsentRequest();
  // sendInitialRequest looks for this attempt later and lets it send the INVITE, in place of
  // storing the request in the set.
  dialogSet.adoptNonDialogUsage(
      UsagePtr<ClientInviteAttempt>(new ClientInviteAttempt(*this, dialogSet, invite, referSub)));
  return invite;
}

// Nothing is sent yet. The caller gets the message that the set also holds as its unsent request,
// may complete it, and then passes it to send. Its Call-ID and From tag must stay as they are,
// because send finds the set by them.
std::shared_ptr<SipMessage> DialogUsageManager::makeNewSession(std::unique_ptr<BaseCreator> creator,
                                                               AppDialogSet* appDialogSet) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  std::shared_ptr<SipMessage> request = creator->getLastRequest();
  AppDialogSet& app = adoptAppDialogSet(appDialogSet);
  addDialogSet(std::make_unique<DialogSet>(*this, request, creator->getUserProfile(), app));
  return request;
}

// The reference returned goes to a DialogSet, whose destructor deletes the object. An AppDialogSet
// passed in must therefore come from new and serve a single set; null gets a plain one made here.
AppDialogSet& DialogUsageManager::adoptAppDialogSet(AppDialogSet* appDialogSet) {
  return appDialogSet != nullptr ? *appDialogSet : *new AppDialogSet(*this);
}

DialogSet& DialogUsageManager::addDialogSet(std::unique_ptr<DialogSet> dialogSet) {
  DialogSet& added = *dialogSet;
  const DialogSetId id = added.getId();
  auto [slot, inserted] = mDialogSets.emplace(id, std::move(dialogSet));
  if (!inserted) {
    // A Call-ID and tag clash (practically never): the old set leaves.
    ErrLog(<< "Dialog set " << id << " exists already; replacing it");
    mEndedObjects.add(std::move(slot->second));
    slot->second = std::move(dialogSet);
  }
  return added;
}

void DialogUsageManager::send(std::shared_ptr<SipMessage> msg) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  if (!msg) {
    return;
  }
  // The stack takes ownership of what it sends, so it gets a copy and the caller's shared message
  // stays intact.
  if (msg->isResponse()) {
    sendToStack(std::make_unique<SipMessage>(*msg));
    return;
  }
  DialogSet* dialogSet = findDialogSet(DialogSetId::fromOwnSide(*msg));
  if (dialogSet == nullptr) {
    WarningLog(<< "No dialog set to send " << msg->brief());
    return;
  }
  // Without a To tag this is the request that opens the set. With one it belongs to a dialog,
  // found by that tag, and is sent as a copy with no usage named as its sender.
  if (!msg->header(h_To).exists(p_tag)) {
    dialogSet->sendInitialRequest(*msg);
    return;
  }
  Dialog* dialog = dialogSet->findDialog(msg->header(h_To).param(p_tag));
  if (dialog == nullptr) {
    WarningLog(<< "No dialog to send " << msg->brief());
    return;
  }
  dialog->send(StoredRequest::copy(*msg), nullptr);
}

// --- Finding ---

DialogSet* DialogUsageManager::findDialogSet(const DialogSetId& id) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  const auto found = mDialogSets.find(id);
  return found == mDialogSets.end() ? nullptr : found->second.get();
}

Dialog* DialogUsageManager::findDialog(const DialogId& id) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  DialogSet* dialogSet = findDialogSet(id.getDialogSetId());
  return dialogSet != nullptr ? dialogSet->findDialog(id.getRemoteTag()) : nullptr;
}

// The second value is 0 when a session was found, otherwise the status to refuse with: 481 for no
// session or for an early one that the peer started, 603 for a terminated one, and 486 when
// early-only was asked for but the session is past its early state.
std::pair<InviteSessionHandle, int> DialogUsageManager::findInviteSession(const CallID& dialogId) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  static const ExtensionParameter kLocalTag("local-tag");
  static const ExtensionParameter kRemoteTag("remote-tag");
  const Data& callId = dialogId.value();
  Dialog* dialog = nullptr;
  if (dialogId.exists(p_toTag) || dialogId.exists(p_fromTag)) {
    // Replaces: the to-tag is this side's.
    const Data local = dialogId.exists(p_toTag) ? dialogId.param(p_toTag) : Data::Empty;
    const Data remote = dialogId.exists(p_fromTag) ? dialogId.param(p_fromTag) : Data::Empty;
    dialog = findDialog(DialogId(callId, local, remote));
  } else {
    const Data local = dialogId.exists(kLocalTag) ? dialogId.param(kLocalTag) : Data::Empty;
    const Data remote = dialogId.exists(kRemoteTag) ? dialogId.param(kRemoteTag) : Data::Empty;
    // Target-Dialog names the tags as its sender sees them; either view is
    // accepted.
    dialog = findDialog(DialogId(callId, local, remote));
    // Reached only if the first view finds no dialog: with local-tag a and remote-tag b, own tag a
    // is tried first and own tag b second.
    if (dialog == nullptr) {
      dialog = findDialog(DialogId(callId, remote, local));
    }
  }
  auto* session =
      dialog != nullptr ? dynamic_cast<InviteSession*>(dialog->getInviteSessionUsage()) : nullptr;
  if (session == nullptr) {
    return {InviteSessionHandle::NotValid(), 481};
  }
  if (session->isTerminated()) {
    return {InviteSessionHandle::NotValid(), 603};
  }
  // RFC 3891 section 3: an early dialog is replaced only by its caller.
  if (session->isEarly() && dynamic_cast<ServerInviteSession*>(session) != nullptr) {
    return {InviteSessionHandle::NotValid(), 481};
  }
  if (dialogId.exists(p_earlyOnly) && !session->isEarly()) {
    return {InviteSessionHandle::NotValid(), 486};
  }
  return {session->getSessionHandle(), 0};
}

AppDialogSetHandle DialogUsageManager::findAppDialogSet(const DialogSetId& id) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  DialogSet* dialogSet = findDialogSet(id);
  return dialogSet != nullptr ? dialogSet->getAppDialogSet().getHandle()
                              : AppDialogSetHandle::NotValid();
}

void DialogUsageManager::flowTerminated(const Tuple& flow) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  forEachDialogSet([&flow](DialogSet& dialogSet) {
    if (ClientRegistration* registration = dialogSet.getClientRegistration()) {
      registration->flowTerminated(flow);
    }
  });
}

void DialogUsageManager::forEachDialogSet(const std::function<void(DialogSet&)>& visit) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  // A snapshot, because visit may end a set and so erase it from mDialogSets. The pointers stay
  // valid, since an ended set moves to mEndedObjects and is deleted only after the current
  // message. Sets added during the walk are not visited.
  std::vector<DialogSet*> sets;
  sets.reserve(mDialogSets.size());
  for (auto& entry : mDialogSets) {
    sets.push_back(entry.second.get());
  }
  for (DialogSet* dialogSet : sets) {
    visit(*dialogSet);
  }
}

// --- Shutdown ---

void DialogUsageManager::shutdown(DumShutdownHandler* handler) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  // A repeated call is ignored altogether, its handler included. From the first call on,
  // processNewRequest answers new requests with 503.
  if (mShutdownState != Running) {
    return;
  }
  InfoLog(<< "Shutting down the dialog usage manager");
  mShutdownHandler = handler;
  mShutdownState = ShutdownRequested;
  post(std::make_unique<EndAllDialogSetsCommand>(*this));
}

bool DialogUsageManager::isShuttingDown() const {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  return mShutdownState != Running;
}

void DialogUsageManager::endAllDialogSets() {
  // A set that still awaits an answer remains in mDialogSets after this, and the shutdown
  // completes only when the last one has left.
  forEachDialogSet([](DialogSet& dialogSet) { dialogSet.end(); });
}

void DialogUsageManager::forceShutdown(DumShutdownHandler* handler) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  if (mShutdownState == ShutdownDone) {
    return;
  }
  InfoLog(<< "Forcing the dialog usage manager down");
  mShutdownHandler = handler;
  mShutdownState = ShutdownRequested;
  // Each set still gets to send its closing messages, but answers are not waited for: the sets
  // left over are moved out below. They are moved and not destroyed, since the caller may be
  // running inside one of them. This also works after a plain shutdown, whose handler is then
  // replaced.
  endAllDialogSets();
  for (auto& entry : mDialogSets) {
    mEndedObjects.add(std::move(entry.second));
  }
  mDialogSets.clear();
  finishShutdownIfDone();
}

void DialogUsageManager::finishShutdownIfDone() {
  // Runs after each message, so it must be cheap and do nothing while the manager is running,
  // already finished, or still has sets.
  if (mShutdownState != ShutdownRequested || !mDialogSets.empty()) {
    return;
  }
  // The state changes before the handler is called, so the handler is told once. process may go on
  // reading its queue after that call returns, so the handler must not delete the manager from
  // inside it.
  mShutdownState = ShutdownDone;
  mStack.requestTransactionUserShutdown(*this);
  InfoLog(<< "The dialog usage manager can be deleted");
  if (mShutdownHandler != nullptr) {
    mShutdownHandler->onDumCanBeDeleted();
  }
}

// --- For dialog sets, dialogs and usages ---

bool DialogUsageManager::isMethodAllowed(MethodTypes method) const {
  // The master profile can allow a method outright. Otherwise a method counts as allowed when
  // something is installed to take it, so Allow follows the handlers without extra configuration.
  if (mMasterProfile->isMethodSupported(method)) {
    return true;
  }
  switch (method) {
    case SUBSCRIBE:
      return !mServerSubscriptionHandlers.empty();
    case NOTIFY:
      return !mClientSubscriptionHandlers.empty() || mOutOfDialogHandlers.count(NOTIFY) != 0;
    case REFER:
      return mInviteSessionHandler != nullptr || mServerSubscriptionHandlers.count("refer") != 0 ||
             mOutOfDialogHandlers.count(REFER) != 0;
    case UPDATE:
    case PRACK:
    case INFO:
      // Invite sessions take them in their dialogs.
      return mInviteSessionHandler != nullptr || mOutOfDialogHandlers.count(method) != 0;
    case MESSAGE:
      return mServerPagerMessageHandler != nullptr || mOutOfDialogHandlers.count(MESSAGE) != 0;
    default:
      return mOutOfDialogHandlers.count(method) != 0;
  }
}

std::vector<MethodTypes> DialogUsageManager::getAllowedMethods() const {
  std::vector<MethodTypes> methods;
  methods.reserve(MAX_METHODS);
  // RESPONSE shares the enum with the real methods and must not appear in Allow.
  for (int m = ACK; m < MAX_METHODS; ++m) {
    const auto method = static_cast<MethodTypes>(m);
    if (method != RESPONSE && isMethodAllowed(method)) {
      methods.push_back(method);
    }
  }
  return methods;
}

std::vector<Data> DialogUsageManager::getAllowedEvents() const {
  std::vector<Data> events;
  for (const auto& entry : mServerSubscriptionHandlers) {
    events.push_back(entry.first);
  }
  return events;
}

// Takes scheme and user from the From address but not its host. With user bob and an override of
// host edge and port 5070, the Contact names bob at edge, port 5070; without an override, host and
// port are left unset here.
NameAddr DialogUsageManager::makeContact(const UserProfile& profile, const NameAddr& from) const {
  NameAddr contact;
  Uri& uri = contact.uri();
  uri.scheme() = from.uri().scheme().empty() ? Data("sip") : from.uri().scheme();
  uri.user() = from.uri().user();
  if (profile.hasOverrideHostAndPort()) {
    const Uri& override = profile.getOverrideHostAndPort();
    uri.host() = override.host();
    uri.port() = override.port();
    if (override.exists(p_transport) && !override.param(p_transport).empty()) {
      uri.param(p_transport) = override.param(p_transport);
    }
  }
  return contact;
}

// The user profile decides which headers appear, while their contents come from the master profile
// and the installed handlers. bodyMethod matters only for Accept, where it selects the body types.
void DialogUsageManager::addCapabilities(SipMessage& msg, const UserProfile& profile,
                                         MethodTypes bodyMethod) const {
  for (Headers::Type header : kCapabilityHeaders) {
    if (profile.isAdvertisedCapability(header)) {
      addCapability(msg, header, bodyMethod);
    }
  }
}

// Token lists go in as their text, one line each: a response or request
// carries them out unread, so building a value object for each would be
// wasted.
void DialogUsageManager::addCapability(SipMessage& msg, Headers::Type header,
                                       MethodTypes bodyMethod) const {
  switch (header) {
    case Headers::Allow: {
      Data list(kTokenListRoom, true);
      for (MethodTypes allowed : getAllowedMethods()) {
        appendToList(list, getMethodName(allowed));
      }
      msg.addRawHeaderList(header, list);
      break;
    }
    case Headers::Accept:
      for (const Mime& type : mMasterProfile->getSupportedMimeTypes(bodyMethod)) {
        msg.header(h_Accepts).push_back(type);
      }
      break;
    case Headers::AcceptEncoding:
      // "identity" goes in first, so the header has a value even when the profile lists no
      // encodings.
      addTokens(msg, header, mMasterProfile->getSupportedEncodings(), "identity");
      break;
    case Headers::AcceptLanguage:
      addTokens(msg, header, mMasterProfile->getSupportedLanguages());
      break;
    case Headers::AllowEvents:
      addTokens(msg, header, getAllowedEvents());
      break;
    case Headers::Supported:
      addTokens(msg, header, mMasterProfile->getSupportedOptionTags());
      break;
    default:
      break;
  }
}

void DialogUsageManager::decorateRequest(SipMessage& request, const UserProfile& profile,
                                         bool initial) const {
  // By default only the initial request is routed through the outbound proxy; the profile can
  // extend that to requests inside a dialog.
  if (profile.hasOutboundProxy() &&
      (initial || profile.getForceOutboundProxyOnAllRequestsEnabled())) {
    NameAddr route(profile.getOutboundProxy());
    route.uri().param(p_lr);
    ParserContainer<NameAddr>& routes = request.header(h_Routes);
    // Skipped when the proxy is already the first route, so decorating the same request twice does
    // not send it through the proxy twice.
    if (routes.empty() || !routes.front().uri().aorEqual(route.uri())) {
      routes.push_front(route);
    }
  }
  if (profile.hasUserAgent() && !profile.getUserAgent().empty()) {
    request.header(h_UserAgent).value() = profile.getUserAgent();
  }
}

std::unique_ptr<SipMessage> DialogUsageManager::makeResponse(const SipMessage& request, int code,
                                                             const Data& localTag,
                                                             const Data& reason) const {
  std::unique_ptr<SipMessage> response = Helper::makeResponse(request, code, reason, localTag);
  // The name comes from the master profile because a refusal may be made before any set, and with
  // it a user profile, exists.
  if (mMasterProfile->hasUserAgent() && !mMasterProfile->getUserAgent().empty()) {
    response->header(h_Server).value() = mMasterProfile->getUserAgent();
  }
  return response;
}

void DialogUsageManager::sendResponse(const SipMessage& request, int code) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  std::unique_ptr<SipMessage> response = makeResponse(request, code);
  // These two refusals must tell the peer what would be accepted. addCapability is called
  // directly, so the header is added even if the user profile does not advertise it.
  if (code == 405) {
    addCapability(*response, Headers::Allow, request.method());
  } else if (code == 489) {
    addCapability(*response, Headers::AllowEvents, request.method());
  }
  sendToStack(std::move(response));
}

void DialogUsageManager::sendToStack(std::unique_ptr<SipMessage> msg) {
  mStack.send(std::move(msg), this);
}

// Takes ownership but does not delete: the object may be the one whose method is running. process
// deletes it after the current message. The overloads for dialogs and requests work the same way.
void DialogUsageManager::bury(UsagePtr<BaseUsage> usage) {
  mEndedObjects.add(std::move(usage));
}

void DialogUsageManager::bury(std::unique_ptr<Dialog> dialog) {
  mEndedObjects.add(std::move(dialog));
}

void DialogUsageManager::bury(std::unique_ptr<SipMessage> request) {
  mEndedObjects.add(std::move(request));
}

// Lets a handler keep a request beyond its call. The message being dispatched is handed over
// without a copy, and references to it stay valid as long as the new owner keeps it, since only
// the pointer moves. A second call for the same request finds mDispatchedRequest null and returns
// a copy.
std::unique_ptr<SipMessage> DialogUsageManager::keepRequest(const SipMessage& request) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  if (&request == mDispatchedRequest.get()) {
    return std::move(mDispatchedRequest);
  }
  return std::make_unique<SipMessage>(request);
}

void DialogUsageManager::buryDialogSet(const DialogSetId& id) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  const auto found = mDialogSets.find(id);
  if (found != mDialogSets.end()) {
    // Moved out before the erase, because the set calls this from its own possiblyDie and must
    // survive until that call has returned. An unknown id does nothing.
    mEndedObjects.add(std::move(found->second));
    mDialogSets.erase(found);
  }
}

}  // namespace resip
