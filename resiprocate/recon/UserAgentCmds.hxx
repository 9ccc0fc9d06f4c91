/*
 * Turns calls on the user agent and its accounts, subscriptions, transports and network switch
 * into queued objects. A constructor stores the arguments, and executeCommand() later hands them
 * to the matching method on the SIP processing thread, so that state is worked on by one thread.
 * Most classes build on a common base that supplies printing and refuses copies; those that carry
 * a stack answer build on the stack's own command classes and keep their own reference to the user
 * agent. Results do not come back through the command, which is why handles and keys are passed in
 * by whoever posts it.
 */
#pragma once

// The user agent's commands: each carries one operation (or the completion
// of a stack request) to the SIP processing thread, which executes it once
// through the dialog usage manager's queue and then deletes it. Only the
// commands posted with a delay (through the stack's timer queue, which posts
// a copy) can be copied.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "dum/CloseTcpConnTransportCmd.hxx"
#include "dum/DetermineSrcInterfaceCmd.hxx"
#include "dum/DumCommand.hxx"
#include "dum/RemoveTransportCmd.hxx"
#include "recon/TransportInfo.hxx"
#include "recon/UserAgent.hxx"
#include "recon/UserAgentAccounts.hxx"
#include "recon/UserAgentNetworkSwitch.hxx"
#include "recon/UserAgentSubscriptions.hxx"
#include "recon/UserAgentTransports.hxx"
#include "rutil/AsyncProcessHandler.hxx"
#include "stack/Mime.hxx"
#include "stack/NameAddr.hxx"
#include "stack/Uri.hxx"

namespace recon {

// A forward declaration is enough here because the commands only hold shared pointers to it; code
// that reads its fields needs the full header.
class ConversationProfile;

// The common form: the user agent it works on (not owned, outlives the
// command), no copy, and " <name>: " as its printed form.
class UserAgentCmd : public resip::DumCommand {
 public:
  explicit UserAgentCmd(UserAgent& userAgent) : mUserAgent(userAgent) {}
  // Null means the command cannot be copied. A command that is to be posted with a delay must
  // override this, because the timer queue posts the copy.
  resip::Message* clone() const override { return nullptr; }
  std::ostream& encode(std::ostream& str) const override;
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

 protected:
  // Pure virtual, so a new command cannot be built without a printed name. It should return a
  // literal, as encode() streams the pointer directly.
  virtual const char* name() const = 0;

  // A reference and not a shared pointer: a queued command does not keep the user agent alive.
  UserAgent& mUserAgent;
};

// Takes no arguments; going through the queue lets the commands posted earlier run before the
// shutdown starts.
class UserAgentShutdownCmd : public UserAgentCmd {
 public:
  using UserAgentCmd::UserAgentCmd;
  void executeCommand() override { mUserAgent.shutdownImpl(); }

 private:
  const char* name() const override { return "UserAgentShutdownCmd"; }
};

// Posted 1500 ms after the orderly shutdown began.
class UserAgentForceShutdownCmd : public UserAgentCmd {
 public:
  using UserAgentCmd::UserAgentCmd;
  // A new object from the same user agent is a full copy, as this command has no state of its own.
  resip::Message* clone() const override { return new UserAgentForceShutdownCmd(mUserAgent); }
  void executeCommand() override { mUserAgent.forceShutdownImpl(); }

 private:
  const char* name() const override { return "UserAgentForceShutdownCmd"; }
};

// The handle is fixed before posting, so the caller can already use it in further commands while
// this one waits in the queue.
class AddConversationProfileCmd : public UserAgentCmd {
 public:
  AddConversationProfileCmd(UserAgent& userAgent, uint32_t handle,
                            std::shared_ptr<ConversationProfile> profile, bool makeDefault)
      : UserAgentCmd(userAgent),
        mHandle(handle),
        mProfile(std::move(profile)),
        mMakeDefault(makeDefault) {}
  void executeCommand() override {
    mUserAgent.accounts().addConversationProfileImpl(mHandle, mProfile, mMakeDefault);
  }

 private:
  const char* name() const override { return "AddConversationProfileCmd"; }

  uint32_t mHandle;
  // Shared with the caller, so the profile stays alive while queued, and changes made to it after
  // posting are seen when the command runs.
  std::shared_ptr<ConversationProfile> mProfile;
  bool mMakeDefault;
};

// Takes sole ownership of the update, which also rules out a member-wise copy of this command.
class UpdateConversationProfileCmd : public UserAgentCmd {
 public:
  UpdateConversationProfileCmd(UserAgent& userAgent, uint32_t handle,
                               std::unique_ptr<AccountUpdate> update,
                               const resip::Uri& outboundProxy)
      : UserAgentCmd(userAgent),
        mHandle(handle),
        mUpdate(std::move(update)),
        mOutboundProxy(outboundProxy) {}
  void executeCommand() override {
    // The update is moved out, leaving a null pointer behind, so this works for a single execution
    // only. The call goes to the user agent itself and not to its accounts part.
    mUserAgent.accUpdate(mHandle, std::move(mUpdate), mOutboundProxy);
  }

 private:
  const char* name() const override { return "UpdateConversationProfileCmd"; }

  uint32_t mHandle;
  std::unique_ptr<AccountUpdate> mUpdate;
  // A copy, so the caller's URI may change or disappear after posting.
  resip::Uri mOutboundProxy;
};

// Only the handle travels. It is resolved when the command runs, so a profile whose add command
// was queued earlier is already in place.
class SetDefaultOutgoingConversationProfileCmd : public UserAgentCmd {
 public:
  SetDefaultOutgoingConversationProfileCmd(UserAgent& userAgent, uint32_t handle)
      : UserAgentCmd(userAgent), mHandle(handle) {}
  void executeCommand() override {
    mUserAgent.accounts().setDefaultOutgoingConversationProfileImpl(mHandle);
  }

 private:
  const char* name() const override { return "SetDefaultOutgoingConversationProfileCmd"; }

  uint32_t mHandle;
};

// Names the profile by handle and holds no reference to it, so a waiting command does not prolong
// the profile's life.
class DestroyConversationProfileCmd : public UserAgentCmd {
 public:
  DestroyConversationProfileCmd(UserAgent& userAgent, uint32_t handle, bool removeTransport)
      : UserAgentCmd(userAgent), mHandle(handle), mRemoveTransport(removeTransport) {}
  void executeCommand() override {
    mUserAgent.accounts().destroyConversationProfileImpl(mHandle, mRemoveTransport);
  }

 private:
  const char* name() const override { return "DestroyConversationProfileCmd"; }

  uint32_t mHandle;
  bool mRemoveTransport;
};

// The expiry goes on exactly as given, 0 included; no range or default is applied here.
class UpdateRegistrationCmd : public UserAgentCmd {
 public:
  UpdateRegistrationCmd(UserAgent& userAgent, uint32_t handle, uint32_t expires)
      : UserAgentCmd(userAgent), mHandle(handle), mExpires(expires) {}
  void executeCommand() override {
    mUserAgent.accounts().updateRegistrationImpl(mHandle, mExpires);
  }

 private:
  const char* name() const override { return "UpdateRegistrationCmd"; }

  uint32_t mHandle;
  uint32_t mExpires;
};

// No host travels with the command; the account handle is all that is fixed at posting time.
class UpdateRegOverrideHostCmd : public UserAgentCmd {
 public:
  UpdateRegOverrideHostCmd(UserAgent& userAgent, uint32_t handle)
      : UserAgentCmd(userAgent), mHandle(handle) {}
  void executeCommand() override { mUserAgent.accounts().updateRegOverrideHostImpl(mHandle); }

 private:
  const char* name() const override { return "UpdateRegOverrideHostCmd"; }

  uint32_t mHandle;
};

// Prints "UserAgentTimeout: id=7, duration=250ms, seq=3".
class UserAgentTimeout : public UserAgentCmd {
 public:
  // The three values are returned to onApplicationTimeout() unchanged, so the receiver can match
  // the expiry to the timer it started.
  UserAgentTimeout(UserAgent& userAgent, uint32_t timerId, int64_t durationMs, uint32_t seq)
      : UserAgentCmd(userAgent), mTimerId(timerId), mDurationMs(durationMs), mSeq(seq) {}
  // Copies all members, since the copy is what the timer queue delivers and it must carry the same
  // id, duration and sequence number.
  resip::Message* clone() const override { return new UserAgentTimeout(*this); }
  std::ostream& encode(std::ostream& str) const override;
  void executeCommand() override { mUserAgent.onApplicationTimeout(mTimerId, mDurationMs, mSeq); }

 private:
  // Needed because the base declares it pure virtual. This class's encode() has its own text and
  // does not call it, so a changed name has to be changed there too.
  const char* name() const override { return "UserAgentTimeout"; }

  uint32_t mTimerId;
  int64_t mDurationMs;
  uint32_t mSeq;
};

// Every argument is stored by value, so nothing of the caller's needs to live until the SUBSCRIBE
// is built. The target and the profile handle are separate: one says whom to subscribe to, the
// other which account to use.
class CreateSubscriptionCmd : public UserAgentCmd {
 public:
  CreateSubscriptionCmd(UserAgent& userAgent, uint32_t handle, const resip::NameAddr& target,
                        uint32_t profileHandle, const resip::Data& eventType,
                        const resip::Mime& mimeType, uint32_t subscriptionTime,
                        const resip::Data& body)
      : UserAgentCmd(userAgent),
        mHandle(handle),
        mTarget(target),
        mProfileHandle(profileHandle),
        mEventType(eventType),
        mMimeType(mimeType),
        mSubscriptionTime(subscriptionTime),
        mBody(body) {}
  void executeCommand() override {
    mUserAgent.subscriptions().createSubscriptionImpl(mHandle, mTarget, mProfileHandle, mEventType,
                                                      mMimeType, mSubscriptionTime, mBody);
  }

 private:
  const char* name() const override { return "CreateSubscriptionCmd"; }

  uint32_t mHandle;
  resip::NameAddr mTarget;
  uint32_t mProfileHandle;
  resip::Data mEventType;
  resip::Mime mMimeType;
  // Passed on as given, without a check or a default.
  uint32_t mSubscriptionTime;
  resip::Data mBody;
};

// Works by handle because the usage manager owns the dialog set and may delete it while this
// command waits. A stored pointer could dangle then, whereas the handle is merely no longer
// registered.
class DestroySubscriptionCmd : public UserAgentCmd {
 public:
  DestroySubscriptionCmd(UserAgent& userAgent, uint32_t handle)
      : UserAgentCmd(userAgent), mHandle(handle) {}
  void executeCommand() override { mUserAgent.subscriptions().destroySubscriptionImpl(mHandle); }

 private:
  const char* name() const override { return "DestroySubscriptionCmd"; }

  uint32_t mHandle;
};

class CreatePublicationCmd : public UserAgentCmd {
 public:
  // The status and the event type have the same type and stand side by side, so swapping them
  // would compile without a warning.
  CreatePublicationCmd(UserAgent& userAgent, uint32_t handle, const resip::Data& status,
                       const resip::Data& eventType, const resip::NameAddr& target,
                       uint32_t publicationTime, const resip::Mime& mimeType)
      : UserAgentCmd(userAgent),
        mHandle(handle),
        mStatus(status),
        mEventType(eventType),
        mTarget(target),
        mPublicationTime(publicationTime),
        mMimeType(mimeType) {}
  void executeCommand() override {
    // The status goes on as plain text; the document is not built in this command, so a status
    // unfit for an element name is not caught here.
    mUserAgent.subscriptions().createPublicationImpl(mHandle, mStatus, mEventType, mTarget,
                                                     mPublicationTime);
  }

 private:
  const char* name() const override { return "CreatePublicationCmd"; }

  uint32_t mHandle;
  resip::Data mStatus;
  resip::Data mEventType;
  resip::NameAddr mTarget;
  uint32_t mPublicationTime;
  resip::Mime mMimeType;  // kept, not used: the body is always PIDF
};

// Uses the handle for the same reason as the subscription counterpart: the publication may be gone
// before the command runs.
class DestroyPublicationCmd : public UserAgentCmd {
 public:
  DestroyPublicationCmd(UserAgent& userAgent, uint32_t handle)
      : UserAgentCmd(userAgent), mHandle(handle) {}
  void executeCommand() override { mUserAgent.subscriptions().destroyPublicationImpl(mHandle); }

 private:
  const char* name() const override { return "DestroyPublicationCmd"; }

  uint32_t mHandle;
};

// The key is chosen by the poster, so it can be stored with an account before the transport
// exists. The settings are copied and later edits to the original have no effect.
class AddTransportCmd : public UserAgentCmd {
 public:
  AddTransportCmd(UserAgent& userAgent, resip::TransportKey id, const TransportInfo& info)
      : UserAgentCmd(userAgent), mId(id), mInfo(info) {}
  void executeCommand() override { mUserAgent.transports().addTransportImpl(mId, mInfo); }

 private:
  const char* name() const override { return "AddTransportCmd"; }

  resip::TransportKey mId;
  TransportInfo mInfo;
};

// The stack's answer to "which local address does the account's transport
// use towards its server".
class UserAgentDetermineSrcInterfaceCmd : public resip::DetermineSrcInterfaceCmd {
 public:
  UserAgentDetermineSrcInterfaceCmd(UserAgent& userAgent,
                                    const std::shared_ptr<ConversationProfile>& profile,
                                    bool networkSwitch);
  void executeCommand() override;
  std::ostream& encode(std::ostream& str) const override;

 private:
  UserAgent& mUserAgent;
  // Keeps the profile alive until the answer has been handled, even if the account is removed
  // while the question is open.
  std::shared_ptr<ConversationProfile> mConversationProfile;
  // Carried from the question to the answer, so the handler knows whether a network switch caused
  // it.
  bool mNetworkSwitch;
};

// The stack has closed the connections of an account's transport.
class UserAgentCloseTcpConnTransportCmd : public resip::CloseTcpConnTransportCmd {
 public:
  // The key tells the stack which transport to work on; the account handle is kept beside it
  // because the completion refreshes a registration, which is found by account.
  UserAgentCloseTcpConnTransportCmd(UserAgent& userAgent, resip::TransportKey key, uint32_t accId)
      : resip::CloseTcpConnTransportCmd(userAgent.getDialogUsageManager(), key),
        mUserAgent(userAgent),
        mAccId(accId) {}
  void executeCommand() override;
  std::ostream& encode(std::ostream& str) const override;

 private:
  UserAgent& mUserAgent;
  uint32_t mAccId;
};

// The stack has deleted a transport the user agent removed.
class UserAgentRemoveTransportCmd : public resip::RemoveTransportCmd {
 public:
  UserAgentRemoveTransportCmd(UserAgent& userAgent, resip::TransportKey key)
      : resip::RemoveTransportCmd(userAgent.getDialogUsageManager(), key), mUserAgent(userAgent) {}
  void executeCommand() override {
    // The key comes from the base class, so the completion is matched to the removal by the same
    // key that was requested.
    mUserAgent.networkSwitch().handleRemoveTransport(getTransportKey());
  }
  std::ostream& encode(std::ostream& str) const override;

 private:
  UserAgent& mUserAgent;
};

// The stack's completion handler of a DNS server reload: called on the stack
// thread, it posts itself to the dialog usage manager, which then asks for
// the accounts' source interfaces. Made with new; the stack only holds it
// until it calls.
class ReloadDnsAsyncHandlerCmd : public UserAgentCmd, public resip::AsyncProcessHandler {
 public:
  using UserAgentCmd::UserAgentCmd;
  // Runs on the stack thread and must therefore do no user agent work itself; it only moves the
  // command into the queue.
  void handleProcessNotification() override;
  void executeCommand() override { mUserAgent.networkSwitch().determineSrcInterfaceImpl(true); }

 private:
  // Differs from the class name by its prefix, so logs have to be searched for this text.
  const char* name() const override { return "UserAgentReloadDnsAsyncHandlerCmd"; }
};

// The server list and both flags are taken as they are; an empty list or two false flags reach the
// implementation unchanged.
class MakeNetworksSwitchCmd : public UserAgentCmd {
 public:
  MakeNetworksSwitchCmd(UserAgent& userAgent, const std::string& dnsServers, bool ipv4, bool ipv6)
      : UserAgentCmd(userAgent), mDnsServers(dnsServers), mIpv4(ipv4), mIpv6(ipv6) {}
  void executeCommand() override {
    mUserAgent.networkSwitch().makeNetworksSwitchImpl(mDnsServers, mIpv4, mIpv6);
  }

 private:
  const char* name() const override { return "MakeNetworksSwitchCmd"; }

  std::string mDnsServers;
  bool mIpv4;
  bool mIpv6;
};

// Setting the flag through the queue keeps it in order with the other network commands, so a
// switch posted later sees it set.
class SetNetworkLostFlagCmd : public UserAgentCmd {
 public:
  using UserAgentCmd::UserAgentCmd;
  void executeCommand() override { mUserAgent.networkSwitch().setNetworkLostFlagImpl(); }

 private:
  const char* name() const override { return "SetNetworkLostFlagCmd"; }
};

// Posted 1000 ms after the source-interface questions of a network switch.
class RetryDetermineSrcInterfaceCmd : public UserAgentCmd {
 public:
  using UserAgentCmd::UserAgentCmd;
  // No list of accounts is carried, so the retry goes by the state at the time it runs and not by
  // that of a second earlier.
  resip::Message* clone() const override { return new RetryDetermineSrcInterfaceCmd(mUserAgent); }
  void executeCommand() override { mUserAgent.networkSwitch().retryDetermineSrcInterfaceImpl(); }

 private:
  const char* name() const override { return "RetryDetermineSrcInterfaceCmd"; }
};

// Posted when a network switch removes transports: a removal whose
// completion has not come by then no longer holds the DNS reload back.
class TransportRemovalOverdueCmd : public UserAgentCmd {
 public:
  // The number identifies the switch that set this deadline, so the handler can tell it from the
  // deadline of another switch.
  TransportRemovalOverdueCmd(UserAgent& userAgent, uint32_t switchSeq)
      : UserAgentCmd(userAgent), mSwitchSeq(switchSeq) {}
  // Must copy the number as well, so the copy constructor is used.
  resip::Message* clone() const override { return new TransportRemovalOverdueCmd(*this); }
  void executeCommand() override {
    mUserAgent.networkSwitch().onTransportRemovalOverdue(mSwitchSeq);
  }

 private:
  const char* name() const override { return "TransportRemovalOverdueCmd"; }

  uint32_t mSwitchSeq;
};

// Keeps the base's null clone(), so it can only be posted for immediate execution, unlike the
// counterpart below.
class AppEnterBackgroundCmd : public UserAgentCmd {
 public:
  using UserAgentCmd::UserAgentCmd;
  void executeCommand() override { mUserAgent.networkSwitch().appEnterBackgroundImpl(); }

 private:
  const char* name() const override { return "AppEnterBackgroundCmd"; }
};

class AppBecomeActiveCmd : public UserAgentCmd {
 public:
  using UserAgentCmd::UserAgentCmd;
  // Allows posting with a delay; the user agent reference is all there is to copy.
  resip::Message* clone() const override { return new AppBecomeActiveCmd(mUserAgent); }
  void executeCommand() override { mUserAgent.networkSwitch().appBecomeActiveImpl(); }

 private:
  const char* name() const override { return "AppBecomeActiveCmd"; }
};

}  // namespace recon
