/*
 * Packs an operation and its arguments into an object that can wait in a queue until the SIP
 * processing thread gets to it. A constructor stores the arguments, executeCommand() in the base
 * class calls the derived run(), and name() supplies the label used for printing and warnings.
 * Calls are held as handles and not as pointers, because a call can end between posting and
 * execution. Commands with a result hold a std::promise: the poster takes the future first, posts
 * the command and then waits. Delayed commands override clone() with a plain copy of themselves.
 */
#pragma once

// The conversation manager's commands: each carries one call, player, mixer
// or timer operation to the SIP processing thread, which executes it once
// through the dialog usage manager's queue and deletes it. A command looks
// its call up when it executes, never when it is built. Only the commands
// posted with a delay (through the stack's timer queue, which posts a copy)
// and DestroyParticipantCmd can be copied.

#include <cstdint>
#include <future>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "dum/DumCommand.hxx"
#include "recon/CallMediaSettings.hxx"
#include "recon/DtmfRequest.hxx"
#include "recon/IRtcRenderer.hxx"
#include "recon/ParticipantHandle.hxx"
#include "stack/NameAddr.hxx"

namespace resip {
// Declared but not complete here, which is why SendIMToParticipantCmd has its constructor and
// destructor in the source file.
class Contents;
}  // namespace resip

namespace recon {

// A declaration is enough, as this header uses the manager by reference and calls no method on it.
class ConversationManager;
class RemoteParticipant;

// The common form: the manager it works on (not owned; it outlives every
// command, the SIP processing thread stops first) and " <name>: " as its
// printed form.
class ConversationManagerCmd : public resip::DumCommandAdapter {
 public:
  // Public, so that commands without arguments of their own can inherit it with a using
  // declaration.
  explicit ConversationManagerCmd(ConversationManager& conversationManager)
      : mConversationManager(conversationManager) {}
  std::ostream& encode(std::ostream& str) const override;
  // On the SIP processing thread (checked), once.
  void executeCommand() final;

 protected:
  // Must return text that outlives the call, such as a string literal. It goes into both the
  // printed form and the warning of legOrWarn().
  virtual const char* name() const = 0;
  // The command's actual work. Reach it through executeCommand(), which checks the thread first;
  // derived classes make it public, but a direct call would skip that check.
  virtual void run() = 0;
  // The call leg of handle; null, after the warning "<name>: invalid remote
  // participant handle: <handle>", when there is none.
  RemoteParticipant* legOrWarn(ParticipantHandle handle) const;

  // A reference, so a copy made by clone() works on the same manager as its original.
  ConversationManager& mConversationManager;
};

// Starts an outgoing call. The handle is supplied by the poster and the new participant is created
// under it, so the poster knows it before the participant exists. There is no leg to look up,
// hence no use of legOrWarn().
class CreateRemoteParticipantCmd : public ConversationManagerCmd {
 public:
  CreateRemoteParticipantCmd(ConversationManager& conversationManager, ParticipantHandle handle,
                             const resip::NameAddr& destination, uint32_t accountId, bool withVideo,
                             uint32_t forkSelectMode, CallMediaSettings::HeaderList headers,
                             std::string displayName);
  void run() override;

 private:
  const char* name() const override { return "CreateRemoteParticipantCmd"; }

  const ParticipantHandle mHandle;
  // A copy of the caller's address, which therefore need not live until the command runs.
  const resip::NameAddr mDestination;
  const uint32_t mAccountId;
  const bool mWithVideo;
  const uint32_t mForkSelectMode;
  // This and the display name are not const because run() moves them into the new call.
  CallMediaSettings::HeaderList mHeaders;
  std::string mDisplayName;
};

// Alerts the caller of an existing call; mEarlyMedia is handed to the leg unchanged.
class AlertParticipantCmd : public ConversationManagerCmd {
 public:
  AlertParticipantCmd(ConversationManager& conversationManager, ParticipantHandle handle,
                      bool earlyMedia)
      : ConversationManagerCmd(conversationManager), mHandle(handle), mEarlyMedia(earlyMedia) {}
  void run() override;

 private:
  const char* name() const override { return "AlertParticipantCmd"; }

  const ParticipantHandle mHandle;
  const bool mEarlyMedia;
};

// Serves microphone and camera alike, so the two flags must be read together.
class MuteParticipantCmd : public ConversationManagerCmd {
 public:
  // Two bools stand side by side and the compiler cannot catch a swap: (handle, true, false) mutes
  // the camera, while (handle, false, true) unmutes the microphone.
  MuteParticipantCmd(ConversationManager& conversationManager, ParticipantHandle handle, bool mute,
                     bool isMicrophone)
      : ConversationManagerCmd(conversationManager),
        mHandle(handle),
        mMute(mute),
        mIsMicrophone(isMicrophone) {}
  void run() override;

 private:
  const char* name() const override { return "MuteParticipantCmd"; }

  const ParticipantHandle mHandle;
  const bool mMute;
  const bool mIsMicrophone;
};

// Checks here only that the call still exists; whether it can be accepted is left to the leg.
// CanAcceptCallCmd asks that question separately.
class AnswerParticipantCmd : public ConversationManagerCmd {
 public:
  AnswerParticipantCmd(ConversationManager& conversationManager, ParticipantHandle handle,
                       bool withVideo)
      : ConversationManagerCmd(conversationManager), mHandle(handle), mWithVideo(withVideo) {}
  void run() override;

 private:
  const char* name() const override { return "AnswerParticipantCmd"; }

  const ParticipantHandle mHandle;
  const bool mWithVideo;
};

class RejectParticipantCmd : public ConversationManagerCmd {
 public:
  RejectParticipantCmd(ConversationManager& conversationManager, ParticipantHandle handle,
                       int statusCode)
      : ConversationManagerCmd(conversationManager), mHandle(handle), mStatusCode(statusCode) {}
  void run() override;

 private:
  const char* name() const override { return "RejectParticipantCmd"; }

  const ParticipantHandle mHandle;
  // Kept as int and converted to unsigned when passed to the leg, so it must not be negative: 486
  // arrives as 486, but -1 would become a huge number.
  const int mStatusCode;
};

// Carries the wanted state and is not a toggle: two commands with hold set to true both ask for
// hold, and neither undoes the other.
class HoldParticipantCmd : public ConversationManagerCmd {
 public:
  HoldParticipantCmd(ConversationManager& conversationManager, ParticipantHandle handle, bool hold)
      : ConversationManagerCmd(conversationManager), mHandle(handle), mHold(hold) {}
  void run() override;

 private:
  const char* name() const override { return "HoldParticipantCmd"; }

  const ParticipantHandle mHandle;
  const bool mHold;
};

// Redirects a call to an address. To send it to another existing call, use
// RedirectToParticipantCmd, which takes a handle in place of the address.
class RedirectParticipantCmd : public ConversationManagerCmd {
 public:
  // The status code and the mode are both int and adjacent, so mind their order.
  RedirectParticipantCmd(ConversationManager& conversationManager, ParticipantHandle handle,
                         const resip::NameAddr& destination, int statusCode, int mode)
      : ConversationManagerCmd(conversationManager),
        mHandle(handle),
        mDestination(destination),
        mStatusCode(statusCode),
        mMode(mode) {}
  void run() override;

 private:
  const char* name() const override { return "RedirectParticipantCmd"; }

  const ParticipantHandle mHandle;
  const resip::NameAddr mDestination;
  const int mStatusCode;
  const int mMode;
};

// Runs only when both calls exist; each missing one is logged.
class RedirectToParticipantCmd : public ConversationManagerCmd {
 public:
  RedirectToParticipantCmd(ConversationManager& conversationManager, ParticipantHandle handle,
                           ParticipantHandle destHandle, int mode)
      : ConversationManagerCmd(conversationManager),
        mHandle(handle),
        mDestHandle(destHandle),
        mMode(mode) {}
  void run() override;

 private:
  const char* name() const override { return "RedirectToParticipantCmd"; }

  const ParticipantHandle mHandle;
  // Resolved at execution like mHandle. What the first leg receives is this call's invite session
  // handle, not a participant pointer.
  const ParticipantHandle mDestHandle;
  const int mMode;
};

// Hands the body over to the call; it goes with the command otherwise.
class SendIMToParticipantCmd : public ConversationManagerCmd {
 public:
  // Takes over the body. It is defined in the source file because a constructor may have to
  // destroy its members if it fails part way, and that needs the complete Contents type.
  SendIMToParticipantCmd(ConversationManager& conversationManager, ParticipantHandle handle,
                         std::unique_ptr<resip::Contents> body);
  // Defined in the source file, where Contents is complete; a default written here would make
  // unique_ptr delete an incomplete type.
  ~SendIMToParticipantCmd() override;
  void run() override;

 private:
  const char* name() const override { return "SendIMToParticipantCmd"; }

  const ParticipantHandle mHandle;
  // Empty after a successful hand-over. As unique_ptr cannot be copied, neither can this command,
  // so it cannot offer a copying clone().
  std::unique_ptr<resip::Contents> mBody;
};

// Passes the whole request to the leg at once. The INFO variant differs: QueueDtmfInfoCmd stores
// the request with the manager and InsertDtmfAsInfoCmd sends from there.
class InsertDtmfAsRtpCmd : public ConversationManagerCmd {
 public:
  InsertDtmfAsRtpCmd(ConversationManager& conversationManager, ParticipantHandle handle,
                     DtmfRequest request)
      : ConversationManagerCmd(conversationManager),
        mHandle(handle),
        mRequest(std::move(request)) {}
  void run() override;

 private:
  const char* name() const override { return "InsertDtmfAsRtpCmd"; }

  const ParticipantHandle mHandle;
  const DtmfRequest mRequest;
};

// Appends a request to the call's INFO queue on the SIP processing thread,
// which alone touches the queues.
class QueueDtmfInfoCmd : public ConversationManagerCmd {
 public:
  QueueDtmfInfoCmd(ConversationManager& conversationManager, ParticipantHandle handle,
                   DtmfRequest request)
      : ConversationManagerCmd(conversationManager),
        mHandle(handle),
        mRequest(std::move(request)) {}
  void run() override;

 private:
  const char* name() const override { return "QueueDtmfInfoCmd"; }

  const ParticipantHandle mHandle;
  const DtmfRequest mRequest;
};

// One tick of a call's INFO queue: the next digit goes out.
class InsertDtmfAsInfoCmd : public ConversationManagerCmd {
 public:
  InsertDtmfAsInfoCmd(ConversationManager& conversationManager, ParticipantHandle handle)
      : ConversationManagerCmd(conversationManager), mHandle(handle) {}
  // The caller owns the returned copy. It carries the same manager and handle, so it looks up the
  // same call when it executes.
  resip::Message* clone() const override { return new InsertDtmfAsInfoCmd(*this); }
  void run() override;

 private:
  const char* name() const override { return "InsertDtmfAsInfoCmd"; }

  const ParticipantHandle mHandle;
};

// An empty path stops the recording.
class RecordParticipantCmd : public ConversationManagerCmd {
 public:
  // Start and stop share this command: a path such as "/tmp/a.wav" records the call to that file,
  // and "" ends it.
  RecordParticipantCmd(ConversationManager& conversationManager, ParticipantHandle handle,
                       std::string path)
      : ConversationManagerCmd(conversationManager), mHandle(handle), mPath(std::move(path)) {}
  void run() override;

 private:
  const char* name() const override { return "RecordParticipantCmd"; }

  const ParticipantHandle mHandle;
  const std::string mPath;
};

// Handle 0 sets the camera preview. With wait, the caller waits on the
// future; it is fulfilled once the renderer was handed on (or could not be).
class SetExternalRendererCmd : public ConversationManagerCmd {
 public:
  SetExternalRendererCmd(ConversationManager& conversationManager, ParticipantHandle handle,
                         IRtcRenderer* renderer, bool flag)
      : ConversationManagerCmd(conversationManager),
        mHandle(handle),
        mRenderer(renderer),
        mFlag(flag) {}
  // Call it once and before posting. A second get_future() throws, and after posting the command
  // may already have been executed and deleted. Do not wait on the SIP processing thread itself,
  // since that thread has to run the command.
  std::future<bool> done() { return mDone.get_future(); }
  void run() override;

 private:
  const char* name() const override { return "SetExternalRendererCmd"; }

  const ParticipantHandle mHandle;
  // Not owned. Only the pointer is stored, so the renderer must still exist when run() passes it
  // on; the future tells the caller when that step is over.
  IRtcRenderer* const mRenderer;
  // Reaches a call's renderer only; with handle 0 it is not used.
  const bool mFlag;
  std::promise<bool> mDone;
};

// The queries: each fulfils its promise exactly once when it executes (false
// or an empty text for an unknown call, and when the leg throws); a command
// that is dropped unexecuted breaks it.
class CanAcceptCallCmd : public ConversationManagerCmd {
 public:
  CanAcceptCallCmd(ConversationManager& conversationManager, ParticipantHandle handle)
      : ConversationManagerCmd(conversationManager), mHandle(handle) {}
  // Take the future before posting and only once, as for SetExternalRendererCmd::done(). Waiting
  // for it on the SIP processing thread would block the very thread that has to answer.
  std::future<bool> answer() { return mAnswer.get_future(); }
  void run() override;

 private:
  const char* name() const override { return "CanAcceptCallCmd"; }

  const ParticipantHandle mHandle;
  // A promise can be moved but not copied, so the queries cannot have a copying clone() and cannot
  // be posted with a delay.
  std::promise<bool> mAnswer;
};

// False means either that the call has no video or that there is no such call; the warning in the
// log is what tells the two apart.
class GetCallVideoStateCmd : public ConversationManagerCmd {
 public:
  GetCallVideoStateCmd(ConversationManager& conversationManager, ParticipantHandle handle)
      : ConversationManagerCmd(conversationManager), mHandle(handle) {}
  std::future<bool> answer() { return mAnswer.get_future(); }
  void run() override;

 private:
  const char* name() const override { return "GetCallVideoStateCmd"; }

  const ParticipantHandle mHandle;
  std::promise<bool> mAnswer;
};

// Delivers the leg's nonce as a std::string made on the SIP processing thread, so the waiting
// thread never touches the leg's own data.
class GetCallNonceCmd : public ConversationManagerCmd {
 public:
  GetCallNonceCmd(ConversationManager& conversationManager, ParticipantHandle handle)
      : ConversationManagerCmd(conversationManager), mHandle(handle) {}
  std::future<std::string> answer() { return mAnswer.get_future(); }
  void run() override;

 private:
  const char* name() const override { return "GetCallNonceCmd"; }

  const ParticipantHandle mHandle;
  std::promise<std::string> mAnswer;
};

// Collects the statistics on demand for a waiting thread. CallStatsTimerCmd is the timer-driven
// way and returns nothing to its poster.
class GetCallStatsCmd : public ConversationManagerCmd {
 public:
  GetCallStatsCmd(ConversationManager& conversationManager, ParticipantHandle handle)
      : ConversationManagerCmd(conversationManager), mHandle(handle) {}
  std::future<std::string> answer() { return mAnswer.get_future(); }
  void run() override;

 private:
  const char* name() const override { return "GetCallStatsCmd"; }

  const ParticipantHandle mHandle;
  // Set after the leg's exception, if any, was caught, so a failed collection gives an empty text
  // and not a broken promise.
  std::promise<std::string> mAnswer;
};

// Asks the leg for a media change. An unknown call is ignored without a warning, as in the other
// commands of this group that look up a call.
class UpgradeParticipantCmd : public ConversationManagerCmd {
 public:
  UpgradeParticipantCmd(ConversationManager& conversationManager, ParticipantHandle handle,
                        bool withVideo)
      : ConversationManagerCmd(conversationManager), mHandle(handle), mWithVideo(withVideo) {}
  void run() override;

 private:
  const char* name() const override { return "UpgradeParticipantCmd"; }

  const ParticipantHandle mHandle;
  const bool mWithVideo;
};

// With withVideo false it still calls acceptVideoUpgrade() and hands the choice on as the
// argument; it does not turn into a separate refusal.
class AcceptUpgradeParticipantCmd : public ConversationManagerCmd {
 public:
  AcceptUpgradeParticipantCmd(ConversationManager& conversationManager, ParticipantHandle handle,
                              bool withVideo)
      : ConversationManagerCmd(conversationManager), mHandle(handle), mWithVideo(withVideo) {}
  void run() override;

 private:
  const char* name() const override { return "AcceptUpgradeParticipantCmd"; }

  const ParticipantHandle mHandle;
  const bool mWithVideo;
};

// Calls reIce() on the leg. It differs from CallRenegotiateTimerCmd, which reports a timer tick
// and leaves the next step to the leg.
class RenegotiateParticipantCmd : public ConversationManagerCmd {
 public:
  RenegotiateParticipantCmd(ConversationManager& conversationManager, ParticipantHandle handle)
      : ConversationManagerCmd(conversationManager), mHandle(handle) {}
  void run() override;

 private:
  const char* name() const override { return "RenegotiateParticipantCmd"; }

  const ParticipantHandle mHandle;
};

// Works on any kind of participant, not just remote ones. Destroying one that is already gone does
// nothing, so a repeated or late command is harmless.
class DestroyParticipantCmd : public ConversationManagerCmd {
 public:
  DestroyParticipantCmd(ConversationManager& conversationManager, ParticipantHandle handle)
      : ConversationManagerCmd(conversationManager), mHandle(handle) {}
  resip::Message* clone() const override { return new DestroyParticipantCmd(*this); }
  void run() override;

 private:
  const char* name() const override { return "DestroyParticipantCmd"; }

  const ParticipantHandle mHandle;
};

class SetVideoParamsCmd : public ConversationManagerCmd {
 public:
  // A plain aggregate with six ints in a row, so the order in a braced list decides their meaning:
  // {0, 640, 480, 15, 300, 90} is device 0, 640 by 480, 15 frames, 300 kbps and rotation 90. The
  // path comes last, so leaving it out gives none.
  struct Params {
    int deviceIndex;
    int width;
    int height;
    int frameRate;
    int bitrateKbps;
    int rotation;
    // None keeps the stored path.
    std::optional<std::string> noCameraImagePath;
  };
  // Params comes by value and is moved in, so the caller's strings need not outlive the call.
  SetVideoParamsCmd(ConversationManager& conversationManager, Params params)
      : ConversationManagerCmd(conversationManager), mParams(std::move(params)) {}
  void run() override;

 private:
  const char* name() const override { return "SetVideoParamsCmd"; }

  const Params mParams;
};

// A file (non-empty path) or a tone on playerId, into the call (0 = none).
class PlayFileOrToneCmd : public ConversationManagerCmd {
 public:
  // The duration comes before the tone here, while doPlayFileOrTone() takes the tone first. Both
  // are int, so a mix-up compiles: (id, 0, "", 200, 5) means tone 5 for 200 ms into no call.
  PlayFileOrToneCmd(ConversationManager& conversationManager, uint32_t playerId,
                    ParticipantHandle handle, std::string path, int durationMs, int tone)
      : ConversationManagerCmd(conversationManager),
        mPlayerId(playerId),
        mHandle(handle),
        mPath(std::move(path)),
        mDurationMs(durationMs),
        mTone(tone) {}
  void run() override;

 private:
  const char* name() const override { return "PlayFileOrToneCmd"; }

  const uint32_t mPlayerId;
  const ParticipantHandle mHandle;
  const std::string mPath;
  const int mDurationMs;
  const int mTone;
};

// Goes straight to the media stack adapter and has no call handle, whereas PlayFileOrToneCmd goes
// through the manager and can name a call.
class PlayInternalToneCmd : public ConversationManagerCmd {
 public:
  // The adapter takes the tone before the player id, the reverse of this constructor; run() does
  // the reordering.
  PlayInternalToneCmd(ConversationManager& conversationManager, uint32_t playerId, int tone,
                      std::string path)
      : ConversationManagerCmd(conversationManager),
        mPlayerId(playerId),
        mTone(tone),
        mPath(std::move(path)) {}
  void run() override;

 private:
  const char* name() const override { return "PlayInternalToneCmd"; }

  const uint32_t mPlayerId;
  const int mTone;
  const std::string mPath;
};

// Needs just the player id, the same number that was given to the command that started the
// playback.
class StopPlaybackCmd : public ConversationManagerCmd {
 public:
  StopPlaybackCmd(ConversationManager& conversationManager, uint32_t playerId)
      : ConversationManagerCmd(conversationManager), mPlayerId(playerId) {}
  void run() override;

 private:
  const char* name() const override { return "StopPlaybackCmd"; }

  const uint32_t mPlayerId;
};

// Brings a player's event to the SIP processing thread, so the manager handles it there, in turn
// with the other commands. The event number is passed on without being checked.
class HandlePlayerStateCmd : public ConversationManagerCmd {
 public:
  HandlePlayerStateCmd(ConversationManager& conversationManager, uint32_t playerId, int event)
      : ConversationManagerCmd(conversationManager), mPlayerId(playerId), mEvent(event) {}
  void run() override;

 private:
  const char* name() const override { return "HandlePlayerStateCmd"; }

  const uint32_t mPlayerId;
  const int mEvent;
};

// Hands the handle to the manager unchecked, since the switch is the manager's work and not that
// of a single leg.
class SwitchToCallCmd : public ConversationManagerCmd {
 public:
  SwitchToCallCmd(ConversationManager& conversationManager, ParticipantHandle handle)
      : ConversationManagerCmd(conversationManager), mHandle(handle) {}
  void run() override;

 private:
  const char* name() const override { return "SwitchToCallCmd"; }

  const ParticipantHandle mHandle;
};

// Carries no handle or other argument, so the manager works out from its own state which calls
// take part.
class MakeConferenceCmd : public ConversationManagerCmd {
 public:
  using ConversationManagerCmd::ConversationManagerCmd;
  void run() override;

 private:
  const char* name() const override { return "MakeConferenceCmd"; }
};

// Can be copied, so the handling of a device change can also be posted with a delay. The flag is
// passed on untouched.
class DevicesChangedCmd : public ConversationManagerCmd {
 public:
  DevicesChangedCmd(ConversationManager& conversationManager, int flag)
      : ConversationManagerCmd(conversationManager), mFlag(flag) {}
  resip::Message* clone() const override { return new DevicesChangedCmd(*this); }
  void run() override;

 private:
  const char* name() const override { return "DevicesChangedCmd"; }

  const int mFlag;
};

class DefDeviceChangedCmd : public ConversationManagerCmd {
 public:
  // The delayed flag comes before the device id here but after it in onAudioDevicesDefChanged().
  DefDeviceChangedCmd(ConversationManager& conversationManager, bool isMicrophone, bool delayed,
                      std::string deviceId)
      : ConversationManagerCmd(conversationManager),
        mIsMicrophone(isMicrophone),
        mDelayed(delayed),
        mDeviceId(std::move(deviceId)) {}
  resip::Message* clone() const override { return new DefDeviceChangedCmd(*this); }
  void run() override;

 private:
  const char* name() const override { return "DefDeviceChangedCmd"; }

  const bool mIsMicrophone;
  // Fixed when the command is built and kept by clone(), so the manager receives the value its
  // poster chose; the command does not work out for itself whether it was delayed.
  const bool mDelayed;
  const std::string mDeviceId;
};

// Nothing here cancels the timer when the invite is settled earlier. The handle is passed on in
// any case, and the manager's onInviteTimeout() has to cope with a call that has moved on or
// ended.
class InviteTimeoutTimerCmd : public ConversationManagerCmd {
 public:
  InviteTimeoutTimerCmd(ConversationManager& conversationManager, ParticipantHandle handle)
      : ConversationManagerCmd(conversationManager), mHandle(handle) {}
  resip::Message* clone() const override { return new InviteTimeoutTimerCmd(*this); }
  void run() override;

 private:
  const char* name() const override { return "InviteTimeoutTimerCmd"; }

  const ParticipantHandle mHandle;
};

// Every 100 ms while it runs: printed as nothing, so the command log stays
// readable.
class VuMeterTimerCmd : public ConversationManagerCmd {
 public:
  using ConversationManagerCmd::ConversationManagerCmd;
  resip::Message* clone() const override { return new VuMeterTimerCmd(*this); }
  // The stream is returned untouched, so even the name is missing from the log. name() is still
  // needed because the base class declares it pure.
  std::ostream& encode(std::ostream& str) const override { return str; }
  void run() override;

 private:
  const char* name() const override { return "VuMeterTimerCmd"; }
};

// Timer tick for the statistics of one call. The manager gets the handle and not a leg, so the
// lookup is left to it.
class CallStatsTimerCmd : public ConversationManagerCmd {
 public:
  CallStatsTimerCmd(ConversationManager& conversationManager, ParticipantHandle handle)
      : ConversationManagerCmd(conversationManager), mHandle(handle) {}
  resip::Message* clone() const override { return new CallStatsTimerCmd(*this); }
  void run() override;

 private:
  const char* name() const override { return "CallStatsTimerCmd"; }

  const ParticipantHandle mHandle;
};

// A MESSAGE outside any dialog; printed with its destination.
class CreatePagerMessageCmd : public ConversationManagerCmd {
 public:
  // Text and content type are both resip::Data and adjacent, so swapping them would still compile.
  // The account id follows them here but comes before them in doCreatePagerMessage().
  CreatePagerMessageCmd(ConversationManager& conversationManager, PagerMessageId id,
                        const resip::NameAddr& destination, resip::Data text,
                        resip::Data contentType, uint32_t accountId,
                        CallMediaSettings::HeaderList headers)
      : ConversationManagerCmd(conversationManager),
        mId(id),
        mDestination(destination),
        mText(std::move(text)),
        mContentType(std::move(contentType)),
        mAccountId(accountId),
        mHeaders(std::move(headers)) {}
  // Overridden to show where the message goes; the text, content type and headers are kept out of
  // the printed line.
  std::ostream& encode(std::ostream& str) const override;
  void run() override;

 private:
  const char* name() const override { return "CreatePagerMessageCmd"; }

  const PagerMessageId mId;
  const resip::NameAddr mDestination;
  const resip::Data mText;
  const resip::Data mContentType;
  const uint32_t mAccountId;
  // Const, unlike the headers of CreateRemoteParticipantCmd, because run() passes them on without
  // moving.
  const CallMediaSettings::HeaderList mHeaders;
};

// The wait of an out-of-dialog REFER for the host's decision ran out.
class PendingOODReferTimeoutCmd : public ConversationManagerCmd {
 public:
  PendingOODReferTimeoutCmd(ConversationManager& conversationManager, ParticipantHandle handle)
      : ConversationManagerCmd(conversationManager), mHandle(handle) {}
  // The copy holds the handle alone and not the leg, so a REFER that was decided and whose
  // participant is gone by then leads to a failed lookup and no action.
  resip::Message* clone() const override { return new PendingOODReferTimeoutCmd(*this); }
  void run() override;

 private:
  const char* name() const override { return "PendingOODReferTimeoutCmd"; }

  const ParticipantHandle mHandle;
};

// Timer tick for one call's renegotiation. Posting the next tick is not done here; a single
// command stands for a single tick.
class CallRenegotiateTimerCmd : public ConversationManagerCmd {
 public:
  CallRenegotiateTimerCmd(ConversationManager& conversationManager, ParticipantHandle handle)
      : ConversationManagerCmd(conversationManager), mHandle(handle) {}
  // Copying is cheap and always possible here, as the members are just the manager reference and
  // the handle.
  resip::Message* clone() const override { return new CallRenegotiateTimerCmd(*this); }
  void run() override;

 private:
  const char* name() const override { return "CallRenegotiateTimerCmd"; }

  const ParticipantHandle mHandle;
};

}  // namespace recon
