#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dum/BaseUsage.hxx"
#include "dum/DialogSetId.hxx"
#include "dum/DumTimeout.hxx"
#include "dum/EndedObjects.hxx"
#include "dum/HandleManager.hxx"
#include "dum/Handles.hxx"
#include "dum/PostableList.hxx"
#include "dum/RequestValidator.hxx"
#include "rutil/Data.hxx"
#include "stack/HeaderTypes.hxx"
#include "stack/MethodTypes.hxx"
#include "stack/TimerQueue.hxx"
#include "stack/TransactionUser.hxx"
#include "velto/vlto_rtc/thread_checker.h"

namespace resip {

class AppDialogSet;
class AppDialogSetFactory;
class BaseCreator;
class CallID;
class ClientAuthManager;
class ClientPagerMessageHandler;
class ClientPublicationHandler;
class ClientRegistrationHandler;
class ClientSubscriptionHandler;
class ConnectionCorrupted;
class ConnectionTerminated;
class Contents;
class Dialog;
class DialogId;
class DialogSet;
class DialogSetHandler;
class DumShutdownHandler;
class InviteSessionHandler;
class KeepAliveManager;
class MasterProfile;
class Mime;
class NameAddr;
class OutOfDialogHandler;
class Postable;
class RedirectHandler;
class RedirectManager;
class ServerAuthManager;
class ServerPagerMessageHandler;
class ServerSubscriptionHandler;
class SipMessage;
class SipStack;
class Tuple;
class UserProfile;

// The dialog usage manager: the stack's transaction user that turns SIP
// messages into dialog sets, dialogs and usages (registrations,
// subscriptions, publications, pager messages, out-of-dialog requests and,
// through its seams, invite sessions) and hands their events to the
// application's handlers.
//
// Threads: one thread owns it (the SIP processing thread) and calls process
// in a loop; every other operation except post, postMS and the listener
// registrations belongs to that thread too (handlers and managers may be set
// on the thread that makes the manager, before processing starts). Its
// checker, ownerThread, binds to the first thread that runs a checked
// operation; every dialog set, dialog, usage and handle of the manager
// checks the same one in debug builds. The stack thread and any other thread
// reach it only through its queue (post) or the stack's timer queue
// (postMS). The application deletes it after onDumCanBeDeleted and after the
// stack thread has stopped; the destructor may run on another thread.
class DialogUsageManager : public TransactionUser {
 public:
  enum EncryptionLevel { None, Sign, Encrypt, SignAndEncrypt };

  // Registers itself with stack, which outlives it.
  explicit DialogUsageManager(SipStack& stack);
  ~DialogUsageManager() override;
  DialogUsageManager(const DialogUsageManager&) = delete;
  DialogUsageManager& operator=(const DialogUsageManager&) = delete;

  const Data& name() const override;
  SipStack& getSipStack() { return mStack; }
  HandleManager& getHandleManager() { return mHandleManager; }
  // The SIP processing thread. Others check it (read only) for what they
  // own on that thread; the first check binds it.
  const vlto_rtc::ThreadChecker& ownerThread() const VLTO_RETURN_CAPABILITY(mOwnerThread) {
    return mOwnerThread;
  }

  // --- Processing (owning thread) ---
  // Waits at most timeoutMs for a message, then handles it and whatever else
  // is already queued. Returns whether anything was handled. An exception
  // of an application handler is logged and does not leave this call.
  bool process(int timeoutMs);
  // Any thread: msg (a copy made by its clone) enters the queue after ms.
  void postMS(const ApplicationMessage& msg, unsigned ms);
  // Owning thread: a timer of a usage or dialog set. A timer that has
  // become pointless is best cancelled: it then never comes back.
  TimerId addTimer(DumTimeout::Type type, uint64_t durationMs, Handled::Id target, unsigned seq);
  void cancelTimer(TimerId id);

  // --- Profiles ---
  void setMasterProfile(const std::shared_ptr<MasterProfile>& profile);
  const std::shared_ptr<MasterProfile>& getMasterProfile() const { return mMasterProfile; }

  // --- Handlers and managers (owning thread, before use). Handlers are not
  // owned and outlive the manager; managers are owned. ---
  void setAppDialogSetFactory(std::unique_ptr<AppDialogSetFactory> factory);
  void setClientAuthManager(std::unique_ptr<ClientAuthManager> manager);
  ClientAuthManager* getClientAuthManager() { return mClientAuthManager.get(); }
  // Shared with whoever made it (the application may keep it to answer).
  void setServerAuthManager(std::shared_ptr<ServerAuthManager> manager);
  void setKeepAliveManager(std::unique_ptr<KeepAliveManager> manager);
  KeepAliveManager* getKeepAliveManager() { return mKeepAliveManager.get(); }
  void setClientRegistrationHandler(ClientRegistrationHandler* handler);
  ClientRegistrationHandler* getClientRegistrationHandler() { return mClientRegistrationHandler; }
  void addClientSubscriptionHandler(const Data& eventType, ClientSubscriptionHandler* handler);
  ClientSubscriptionHandler* getClientSubscriptionHandler(const Data& eventType);
  void addServerSubscriptionHandler(const Data& eventType, ServerSubscriptionHandler* handler);
  ServerSubscriptionHandler* getServerSubscriptionHandler(const Data& eventType);
  void addClientPublicationHandler(const Data& eventType, ClientPublicationHandler* handler);
  ClientPublicationHandler* getClientPublicationHandler(const Data& eventType);
  void addOutOfDialogHandler(MethodTypes method, OutOfDialogHandler* handler);
  OutOfDialogHandler* getOutOfDialogHandler(MethodTypes method);
  void setClientPagerMessageHandler(ClientPagerMessageHandler* handler);
  ClientPagerMessageHandler* getClientPagerMessageHandler() { return mClientPagerMessageHandler; }
  void setServerPagerMessageHandler(ServerPagerMessageHandler* handler);
  ServerPagerMessageHandler* getServerPagerMessageHandler() { return mServerPagerMessageHandler; }
  void setDialogSetHandler(DialogSetHandler* handler) { mDialogSetHandler = handler; }
  DialogSetHandler* getDialogSetHandler() { return mDialogSetHandler; }
  // Seams of the invite sessions and the redirect manager, which use them.
  void setRedirectHandler(RedirectHandler* handler) { mRedirectHandler = handler; }
  RedirectHandler* getRedirectHandler() { return mRedirectHandler; }
  void setInviteSessionHandler(InviteSessionHandler* handler) { mInviteSessionHandler = handler; }
  InviteSessionHandler* getInviteSessionHandler() { return mInviteSessionHandler; }
  // Follows the 3xx answers to our INVITEs; one is there from the start
  // (null: redirects fail the call).
  void setRedirectManager(std::unique_ptr<RedirectManager> manager);
  RedirectManager* getRedirectManager() { return mRedirectManager.get(); }

  // Any thread. Listeners (not owned, registered until the manager dies or
  // they unregister) get every ConnectionTerminated, or every
  // ConnectionCorrupted, that reaches the manager. A listener registered
  // twice is told once.
  void registerForConnectionTermination(Postable* listener);
  void unregisterForConnectionTermination(Postable* listener);
  void registerForConnectionCorrupted(Postable* listener);
  void unRegisterForConnectionCorrupted(Postable* listener);

  // --- Making usages (owning thread). appDialogSet (may be null: a plain
  // one is made) is owned by the manager from the call on. The returned
  // request is the application's to add to before send. ---
  std::shared_ptr<SipMessage> makeRegistration(const NameAddr& target,
                                               const std::shared_ptr<UserProfile>& profile,
                                               AppDialogSet* appDialogSet = nullptr);
  std::shared_ptr<SipMessage> makeRegistration(const NameAddr& target,
                                               const std::shared_ptr<UserProfile>& profile,
                                               uint32_t registrationTime,
                                               AppDialogSet* appDialogSet = nullptr);
  std::shared_ptr<SipMessage> makeSubscription(const NameAddr& target,
                                               const std::shared_ptr<UserProfile>& profile,
                                               const Data& eventType,
                                               AppDialogSet* appDialogSet = nullptr);
  std::shared_ptr<SipMessage> makeSubscription(const NameAddr& target,
                                               const std::shared_ptr<UserProfile>& profile,
                                               const Data& eventType, uint32_t subscriptionTime,
                                               AppDialogSet* appDialogSet = nullptr);
  // accept: the body type asked for in NOTIFYs (Accept).
  std::shared_ptr<SipMessage> makeSubscription(const NameAddr& target,
                                               const std::shared_ptr<UserProfile>& profile,
                                               const Data& eventType, uint32_t subscriptionTime,
                                               const Mime& accept,
                                               AppDialogSet* appDialogSet = nullptr);
  std::shared_ptr<SipMessage> makePublication(const NameAddr& target,
                                              const std::shared_ptr<UserProfile>& profile,
                                              const Contents& body, const Data& eventType,
                                              uint32_t expiresSeconds,
                                              AppDialogSet* appDialogSet = nullptr);
  std::shared_ptr<SipMessage> makeOutOfDialogRequest(const NameAddr& target,
                                                     const std::shared_ptr<UserProfile>& profile,
                                                     MethodTypes method,
                                                     AppDialogSet* appDialogSet = nullptr);
  // The usage exists at once; its pages go out through ClientPagerMessage.
  ClientPagerMessageHandle makePagerMessage(const NameAddr& target,
                                            const std::shared_ptr<UserProfile>& profile,
                                            AppDialogSet* appDialogSet = nullptr);
  // A call (an invite session) to target, with the offer (null: an INVITE
  // without offer, the offer comes in the 2xx). Send the INVITE returned.
  std::shared_ptr<SipMessage> makeInviteSession(const NameAddr& target,
                                                const std::shared_ptr<UserProfile>& profile,
                                                const Contents* initialOffer,
                                                AppDialogSet* appDialogSet = nullptr);
  // The call a REFER asks for (RFC 3515): to its Refer-To target, with the
  // headers that URI embeds (Replaces ...) and the REFER's Referred-By.
  // With serverSub (the REFER's subscription) the referrer hears how it
  // goes by NOTIFY (sipfrag 100 when the INVITE goes out, then its final
  // status). Only level None and no alternative body are supported.
  std::shared_ptr<SipMessage> makeInviteSessionFromRefer(
      const SipMessage& refer, const std::shared_ptr<UserProfile>& profile,
      ServerSubscriptionHandle serverSub, const Contents* initialOffer,
      EncryptionLevel level = None, const Contents* alternative = nullptr,
      AppDialogSet* appDialogSet = nullptr);
  // The same for a REFER without subscription (RFC 4488).
  std::shared_ptr<SipMessage> makeInviteSessionFromRefer(
      const SipMessage& refer, const std::shared_ptr<UserProfile>& profile,
      const Contents* initialOffer, AppDialogSet* appDialogSet = nullptr);
  // The seam every make... goes through: a dialog set for the creator's
  // request (an invite creator for invite sessions).
  std::shared_ptr<SipMessage> makeNewSession(std::unique_ptr<BaseCreator> creator,
                                             AppDialogSet* appDialogSet);

  // Sends a request the application got from a make... operation (or an
  // in-dialog request), or a response.
  void send(std::shared_ptr<SipMessage> msg);

  // --- Finding (owning thread) ---
  DialogSet* findDialogSet(const DialogSetId& id);
  Dialog* findDialog(const DialogId& id);
  AppDialogSetHandle findAppDialogSet(const DialogSetId& id);
  // The invite session a Replaces (RFC 3891: to-tag and from-tag as this
  // side sees them, early-only) or a Target-Dialog (RFC 4538: local-tag and
  // remote-tag) names, with 0; or an invalid handle with the code to refuse
  // the request with: 481 no such session (or an early one this side did
  // not call), 486 connected but early-only, 603 ended.
  std::pair<InviteSessionHandle, int> findInviteSession(const CallID& dialogId);

  // --- Shutdown (owning thread) ---
  // Refuses new peer requests (503), ends every dialog set the way its
  // protocol ends it (on the next pass, after what the caller itself ends
  // now), and calls handler->onDumCanBeDeleted once all are gone.
  void shutdown(DumShutdownHandler* handler);
  // Ends every dialog set at once: sends what ending sends without waiting
  // for answers, drops everything, then calls handler->onDumCanBeDeleted.
  void forceShutdown(DumShutdownHandler* handler);
  bool isShuttingDown() const;

  // --- For dialog sets, dialogs and usages (owning thread) ---
  // The methods this side takes: the master profile's plus those the
  // installed handlers serve.
  bool isMethodAllowed(MethodTypes method) const;
  std::vector<MethodTypes> getAllowedMethods() const;
  // Events that server subscription handlers serve.
  std::vector<Data> getAllowedEvents() const;
  // This side's Contact for from: its user, no host (the stack fills in the
  // sending address) unless the profile overrides host and port.
  NameAddr makeContact(const UserProfile& profile, const NameAddr& from) const;
  // Allow, Accept, Accept-Encoding, Accept-Language, Allow-Events and
  // Supported as the profile advertises them; Accept names the bodies
  // bodyMethod takes.
  void addCapabilities(SipMessage& msg, const UserProfile& profile, MethodTypes bodyMethod) const;
  // One of those headers, whatever the profile says.
  void addCapability(SipMessage& msg, Headers::Type header, MethodTypes bodyMethod) const;
  // The outbound proxy as first route (initial requests, or every request
  // when forced) and the User-Agent.
  void decorateRequest(SipMessage& request, const UserProfile& profile, bool initial) const;
  // A response to request with the given To tag (a fresh one when empty
  // and the code needs one).
  std::unique_ptr<SipMessage> makeResponse(const SipMessage& request, int code,
                                           const Data& localTag = Data::Empty,
                                           const Data& reason = Data::Empty) const;
  // A response with the capabilities (405 with Allow and so on).
  void sendResponse(const SipMessage& request, int code);
  void sendToStack(std::unique_ptr<SipMessage> msg);
  // Deletion after the current message: of a usage, dialog or dialog set
  // that left its owner.
  void bury(UsagePtr<BaseUsage> usage);
  void bury(std::unique_ptr<Dialog> dialog);
  void buryDialogSet(const DialogSetId& id);
  // A kept request whose holder is done with it: it may still be the
  // request in dispatch, which callers up the stack read.
  void bury(std::unique_ptr<SipMessage> request);
  // For a usage that keeps the request it is made from (an INVITE until its
  // final answer): the request in dispatch is handed over rather than
  // copied; any other request is copied.
  std::unique_ptr<SipMessage> keepRequest(const SipMessage& request);
  // Server INVITE transactions that a CANCEL may still end, by transaction
  // id, kept by their invite sessions until the final answer.
  void registerServerInvite(const Data& transactionId, const DialogSetId& id);
  void unregisterServerInvite(const Data& transactionId);
  // The flow (a connection, or the keep-alive target) of registrations
  // broke: they hear onFlowTerminated.
  void flowTerminated(const Tuple& flow);
  // Every live dialog set, in no particular order.
  void forEachDialogSet(const std::function<void(DialogSet&)>& visit);

 private:
  enum ShutdownState { Running, ShutdownRequested, ShutdownDone };
  class EndAllDialogSetsCommand;

  void internalProcess(std::unique_ptr<Message> msg) VLTO_RUN_ON(mOwnerThread);
  void processSipMessage(std::unique_ptr<SipMessage> msg) VLTO_RUN_ON(mOwnerThread);
  void processRequest(std::unique_ptr<SipMessage> request) VLTO_RUN_ON(mOwnerThread);
  void processRequestAfterAuth(const SipMessage& request) VLTO_RUN_ON(mOwnerThread);
  void processNewRequest(const SipMessage& request) VLTO_RUN_ON(mOwnerThread);
  void processCancel(const SipMessage& cancel) VLTO_RUN_ON(mOwnerThread);
  std::shared_ptr<SipMessage> makeInviteFromRefer(const SipMessage& refer,
                                                  const std::shared_ptr<UserProfile>& profile,
                                                  ServerSubscriptionHandle serverSub,
                                                  const Contents* initialOffer,
                                                  AppDialogSet* appDialogSet)
      VLTO_RUN_ON(mOwnerThread);
  std::shared_ptr<SipMessage> startInvite(std::unique_ptr<BaseCreator> creator,
                                          ServerSubscriptionHandle referSub,
                                          AppDialogSet* appDialogSet) VLTO_RUN_ON(mOwnerThread);
  void processResponse(const SipMessage& response) VLTO_RUN_ON(mOwnerThread);
  void processTimeout(const DumTimeout& timer) VLTO_RUN_ON(mOwnerThread);
  void processConnectionTerminated(std::unique_ptr<ConnectionTerminated> notice)
      VLTO_RUN_ON(mOwnerThread);
  void processConnectionCorrupted(std::unique_ptr<Message> notice) VLTO_RUN_ON(mOwnerThread);
  DialogSet& addDialogSet(std::unique_ptr<DialogSet> dialogSet) VLTO_RUN_ON(mOwnerThread);
  AppDialogSet& adoptAppDialogSet(AppDialogSet* appDialogSet);
  void endAllDialogSets() VLTO_RUN_ON(mOwnerThread);
  void finishShutdownIfDone() VLTO_RUN_ON(mOwnerThread);

  // The SIP processing thread, bound by the first checked operation; first,
  // as the handle manager checks it too.
  vlto_rtc::ThreadChecker mOwnerThread;
  SipStack& mStack;
  HandleManager mHandleManager;
  // Profiles, handlers and managers: set before processing starts (or on
  // the owning thread), read on the owning thread.
  std::shared_ptr<MasterProfile> mMasterProfile;
  std::unique_ptr<AppDialogSetFactory> mAppDialogSetFactory;
  std::unique_ptr<ClientAuthManager> mClientAuthManager;
  std::shared_ptr<ServerAuthManager> mServerAuthManager;
  std::unique_ptr<KeepAliveManager> mKeepAliveManager;
  ClientRegistrationHandler* mClientRegistrationHandler = nullptr;
  std::map<Data, ClientSubscriptionHandler*> mClientSubscriptionHandlers;
  std::map<Data, ServerSubscriptionHandler*> mServerSubscriptionHandlers;
  std::map<Data, ClientPublicationHandler*> mClientPublicationHandlers;
  std::map<MethodTypes, OutOfDialogHandler*> mOutOfDialogHandlers;
  ClientPagerMessageHandler* mClientPagerMessageHandler = nullptr;
  ServerPagerMessageHandler* mServerPagerMessageHandler = nullptr;
  DialogSetHandler* mDialogSetHandler = nullptr;
  RedirectHandler* mRedirectHandler = nullptr;
  InviteSessionHandler* mInviteSessionHandler = nullptr;
  std::unique_ptr<RedirectManager> mRedirectManager;

  // The owning thread's state from here to mShutdownHandler.
  std::unordered_map<Data, DialogSetId> mServerInvites VLTO_GUARDED_BY(mOwnerThread);
  std::unordered_map<DialogSetId, std::unique_ptr<DialogSet>> mDialogSets
      VLTO_GUARDED_BY(mOwnerThread);
  // The checks every peer's request passes first (RFC 3261 section 8.2).
  RequestValidator mRequestValidator;
  // What left its owner; deleted after the message being handled.
  EndedObjects mEndedObjects;
  // The request processRequest dispatches, until keepRequest takes it.
  std::unique_ptr<SipMessage> mDispatchedRequest VLTO_GUARDED_BY(mOwnerThread);
  ShutdownState mShutdownState VLTO_GUARDED_BY(mOwnerThread) = Running;
  DumShutdownHandler* mShutdownHandler VLTO_GUARDED_BY(mOwnerThread) = nullptr;

  // Registered from any thread, told on the owning thread.
  PostableList mConnectionTerminatedListeners;
  PostableList mConnectionCorruptedListeners;
};

}  // namespace resip
