/*
 * Lets tests drive call control without real media and then read what it did from one log. The
 * manager is itself that log: its hooks, its test legs and its media adapter add records to the
 * same RecordLog, so their relative order can be checked. New legs come from the manager's factory
 * method, build their SDP on the owner thread and hand it over through give(), which follows the
 * leg's own SdpMode or else the manager's. A test sets sdpMode or onLegMade before the leg is
 * made, starts the call, and waits for records.
 */
#pragma once

// Call control with its media side replaced: a test call leg with a static
// SDP (answered at once, later, never, or failing) and a conversation
// manager that records every hook with its arguments, every delayed post and
// every media call. Any thread may wait for what was recorded.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dum/DumCommand.hxx"
#include "recon/ConversationManager.hxx"
#include "recon/ConversationProfile.hxx"
#include "recon/MediaStackAdapter.hxx"
#include "recon/RemoteParticipant.hxx"
#include "recon/RemoteParticipantDialogSet.hxx"
#include "rutil/Data.hxx"
#include "stack/HeaderFieldValue.hxx"
#include "stack/SdpContents.hxx"
#include "stack/SipMessage.hxx"

namespace recon::test {

// What happened, in order: a hook with its arguments, a delayed post, or a
// media call of a leg or of the adapter.
struct Record {
  std::string kind;  // the hook's or the call's name; "delayed" for a delayed post
  // Not always a call: some records put a player's or a pager message's id here, and 0 stands for
  // none. A filter by handle 3 therefore also matches records of player 3.
  ParticipantHandle handle = 0;
  // Also the account's id, for hooks that are given an account or a profile.
  int code = 0;  // status code, hold code, delay, tone, flag
  // What the flags mean depends on the kind: for onHoldStateChanged flag1 is the local hold and
  // flag2 the remote one, for onParticipantTerminated flag1 says whether there was a message.
  bool flag1 = false;
  bool flag2 = false;
  std::string text;  // a message's first line, a command's name, a path
};

// A thread-safe list of records that tests wait on.
class RecordLog {
 public:
  void add(Record record) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRecords.push_back(std::move(record));
    mChanged.notify_all();
  }
  std::vector<Record> all() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // A copy, so the caller can walk through it while other threads go on adding.
    return mRecords;
  }
  // The n-th (from 1) record of kind (and handle, unless 0) within ms.
  bool waitFor(const std::string& kind, ParticipantHandle handle = 0, int ms = 10000, size_t n = 1,
               Record* found = nullptr) {
    std::unique_lock<std::mutex> lock(mMutex);
    // The condition is checked before the first wait, so a record added before the call counts
    // too. Each wake-up scans the whole list again with seen back at 0.
    return mChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      size_t seen = 0;
      for (const Record& record : mRecords) {
        // ++seen comes last so that only matching records are counted. With n = 2, the first match
        // makes seen 1 and the scan goes on, the second returns true. n = 0 never matches.
        if (record.kind == kind && (handle == 0 || record.handle == handle) && ++seen == n) {
          // Copied while the lock is held, because a later add() may move the vector's elements.
          // On a timeout *found is left as it was.
          if (found != nullptr) {
            *found = record;
          }
          return true;
        }
      }
      return false;
    });
  }
  // Tells the number at this moment without waiting. To check that nothing more came, first wait
  // for a record known to come later.
  size_t count(const std::string& kind, ParticipantHandle handle = 0) const {
    std::lock_guard<std::mutex> lock(mMutex);
    size_t seen = 0;
    for (const Record& record : mRecords) {
      seen += record.kind == kind && (handle == 0 || record.handle == handle);
    }
    return seen;
  }
  // The kinds of the hooks for handle (0: all), in order, without the
  // delayed posts and media calls.
  std::vector<std::string> hooks(ParticipantHandle handle = 0) const {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<std::string> kinds;
    for (const Record& record : mRecords) {
      // Hooks are told apart by the prefix "on" alone, so the kind of a media call must not begin
      // with it.
      if (record.kind.rfind("on", 0) == 0 && (handle == 0 || record.handle == handle)) {
        kinds.push_back(record.kind);
      }
    }
    return kinds;
  }
  std::string names() const {
    std::string text;
    // Goes through all() and takes no lock of its own, since mMutex can't be locked twice by one
    // thread. An entry looks like "onInviteTimeout(3,0) ".
    for (const Record& record : all()) {
      text += record.kind + "(" + std::to_string(record.handle) + "," +
              std::to_string(record.code) + ") ";
    }
    return text;
  }

 private:
  // mutable because the const readers lock it as well.
  mutable std::mutex mMutex;
  std::condition_variable mChanged;
  // Only ever grows: to wait for a second event of the same kind, pass n = 2 to waitFor(), or the
  // first one satisfies it at once.
  std::vector<Record> mRecords;
};

inline std::string firstLine(const resip::SipMessage& msg) {
  return msg.brief().toString();
}

// Offers name port 40000, answers 41000 (video: 2 more), as the SIPp
// scenarios expect.
constexpr int kOfferPort = 40000;
constexpr int kAnswerPort = 41000;

// An SDP of audio (PCMU and telephone-event) and, with video, VP8, each
// with the direction given, on 127.0.0.1.
inline resip::SdpContents staticSdp(const std::string& direction, bool video, int port,
                                    int version = 1) {
  // The session id stays the same while the version changes, which is how SDP marks a new
  // description of the same session.
  std::string text = "v=0\r\no=- 4711 " + std::to_string(version) +
                     " IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                     "m=audio " +
                     std::to_string(port) +
                     " RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:101 "
                     "telephone-event/8000\r\na=" +
                     direction + "\r\n";
  if (video) {
    // Two above the audio port, 40002 in an offer and 41002 in an answer, which leaves the odd
    // port between them for the audio's RTCP.
    text += "m=video " + std::to_string(port + 2) +
            " RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\na=" + direction + "\r\n";
  }
  std::unique_ptr<resip::Contents> body =
      resip::Contents::createContents(resip::SdpContents::getStaticType(), resip::Data(text));
  // Returns a copy, as body and the object it owns end with this function.
  return *dynamic_cast<resip::SdpContents*>(body.get());
}

// RFC 3264 section 6.1: the direction that answers an offered one.
inline std::string answerDirection(const resip::SdpContents& offer) {
  for (const auto& medium : offer.session().media()) {
    // Port 0 marks a stream that is refused or switched off, so its direction says nothing about
    // the call.
    if (medium.port() == 0) {
      continue;
    }
    const resip::Data& offered = medium.getDirection().name();
    // The first active medium decides for the whole answer: an audio line with sendonly gives
    // recvonly, and staticSdp() writes that to the video line too.
    if (offered == "sendonly") {
      return "recvonly";
    }
    if (offered == "recvonly") {
      return "sendonly";
    }
    if (offered == "inactive") {
      return "inactive";
    }
  }
  // Reached for an offered sendrecv, and also when no medium is active.
  return "sendrecv";
}

// The leg and the manager refer to each other. The leg's members that need the whole manager are
// defined below that class.
class RecordingConversationManager;

// Test code for the SIP processing thread.
class RunCmd : public resip::DumCommandAdapter {
 public:
  explicit RunCmd(std::function<void()> fn) : mFn(std::move(fn)) {}
  void executeCommand() override { mFn(); }
  std::ostream& encode(std::ostream& str) const override { return str << " RunCmd: "; }

 private:
  std::function<void()> mFn;
};

// How a test leg gives its offers and answers.
enum class SdpMode { Now, Later, Never, Fail };

// A call leg whose media side is a static SDP: its offer holds the hold
// flags (sendonly while held), its answer mirrors the offer's direction.
// Media calls are recorded.
class TestRemoteParticipant : public RemoteParticipant {
 public:
  TestRemoteParticipant(ParticipantHandle handle, RecordingConversationManager& manager,
                        resip::DialogUsageManager& dum, RemoteParticipantDialogSet& dialogSet);

  void buildSdpOffer(SdpReadyCallback done) override {
    // The hold flags, the version and mHeld have no lock; they rely on being used on the owner
    // thread.
    VLTO_DCHECK_RUN_ON(&ownerThread());
    const bool held = mLocalAudioHold;
    const bool video = mMediaSettings.videoEnabled;
    // The request is turned into "offer sent" exactly once, by the first offer built after it, so
    // later offers aren't taken for the upgrade.
    if (mVideoUpgradeRequested) {
      mVideoUpgradeRequested = false;
      mVideoUpgradeOfferSent = true;
    }
    // The version is raised before use and starts at 1, so a leg's first SDP carries 2.
    resip::SdpContents offer =
        staticSdp(held ? "sendonly" : "sendrecv", video, kOfferPort, ++mVersion);
    // Stored before give(), which may call done at once and takes the offer over. The local SDP is
    // therefore set even when the mode is Never or Fail.
    setLocalSdp(offer);
    give(std::move(done), std::move(offer));
  }
  void buildSdpAnswer(const resip::SdpContents& remoteOffer, SdpReadyCallback done) override {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    const bool video = sdpHasActiveVideo(remoteOffer) && mMediaSettings.acceptVideo;
    // Written back to the settings, so later offers of this leg have video only if this answer had
    // it.
    mMediaSettings.videoEnabled = video;
    setHasVideo(video);
    resip::SdpContents answer =
        staticSdp(answerDirection(remoteOffer), video, kAnswerPort, ++mVersion);
    setLocalSdp(answer);
    give(std::move(done), std::move(answer));
  }
  // Only PCMU (or PCMA) can be answered.
  bool canAcceptSdp(const resip::SdpContents& remoteOffer) override {
    // One match in any medium is enough; an offer without media or codecs is refused.
    for (const auto& medium : remoteOffer.session().media()) {
      for (const auto& codec : medium.codecs()) {
        if (resip::isEqualNoCase(codec.getName(), "PCMU") ||
            resip::isEqualNoCase(codec.getName(), "PCMA")) {
          return true;
        }
      }
    }
    return false;
  }
  void handleAnswer() override { media("handleAnswer"); }
  // Recorded without the "on" prefix, so hooks() leaves it out.
  void onSdpUpdated(bool isOffer) override { media(isOffer ? "sdpOffer" : "sdpAnswer"); }
  void setExternalRenderer(IRtcRenderer*, bool) override { media("setExternalRenderer"); }
  // The adapter records the same kind, "recordCall", with the same fields, so a wait for it is met
  // by either of them.
  void recordCall(const std::string& path) override { media("recordCall", path); }
  bool muteMic(bool mute) override {
    // media() leaves code at 0, so the flag goes into the text. The adapter's own call is recorded
    // as "adapterMuteMic" to keep the two apart.
    media("muteMic", mute ? "1" : "0");
    return true;
  }
  bool muteCam(bool mute) override {
    media("muteCam", mute ? "1" : "0");
    return true;
  }
  // Text: the digits, their duration and the pause, "12 100/70".
  void insertDtmfAsRtp(const DtmfRequest& request) override {
    media("insertDtmfAsRtp", request.digits + " " + std::to_string(request.durationMs) + "/" +
                                 std::to_string(request.pauseMs));
  }
  void insertDtmfAsInfo(char signal, int durationMs) override {
    media("insertDtmfAsInfo", std::string(1, signal));
    // Unlike the RTP variant, this one also runs the base class's code after recording.
    RemoteParticipant::insertDtmfAsInfo(signal, durationMs);
  }
  // The length is given because the text has a NUL inside: 11 characters of JSON, the NUL and
  // "tail" make 16. Without it the string would end after the 11.
  std::string getCallStats() override { return std::string("{\"stats\":1}\0tail", 16); }

  // This leg gives its SDP this way rather than as the manager says.
  void setSdpMode(SdpMode mode) { mSdpMode = mode; }
  // Gives the offer or answer kept back (SdpMode::Later) now.
  void releaseHeldSdp() {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    if (mHeld) {
      // Taken out of mHeld before the call, since done may lead to another build that stores a new
      // callback there, which would destroy the one still running.
      auto held = std::move(mHeld);
      held();
    }
  }

 private:
  void give(SdpReadyCallback done, resip::SdpContents sdp);
  void media(const std::string& kind, const std::string& text = std::string());

  RecordingConversationManager& mManager;
  // Empty until setSdpMode(); while it is, give() reads the manager's sdpMode anew each time.
  std::optional<SdpMode> mSdpMode;
  // Shared by offers and answers, so the number rises with every SDP the leg builds, whichever
  // kind it is.
  int mVersion = 1;
  // Room for one: a second SDP held back replaces the first, whose done is then never called.
  std::function<void()> mHeld;
};

// The media back end: records what call control asks of it.
class RecordingMediaAdapter : public MediaStackAdapter {
 public:
  RecordingMediaAdapter(ConversationManager& manager, RecordLog& log)
      : MediaStackAdapter(manager), mLog(log) {}
  void shutdown() override {}
  void recordCall(ParticipantHandle call, const std::string& path) override {
    add("recordCall", call, 0, path);
  }
  void playAudio(uint32_t playerId, ParticipantHandle call, const std::string& path, int tone,
                 int) override {
    // handle holds the call here, so the player's id is added to the path: "/tmp/a.wav#7" for
    // player 7.
    add("playAudio", call, tone, path + "#" + std::to_string(playerId));
  }
  void playInternalTone(int kind, uint32_t playerId, const std::string&) override {
    add("playInternalTone", playerId, kind);
  }
  // With no call given, the player's id takes the place of the handle.
  void stopPlayback(uint32_t playerId) override { add("stopPlayback", playerId); }
  void muteMic(ParticipantHandle call, bool mute) override { add("adapterMuteMic", call, mute); }
  void switchToCall(ParticipantHandle call, bool on) override { add("switchToCall", call, on); }
  void releaseCall(ParticipantHandle call) override { add("releaseCall", call); }
  void makeConference() override { add("makeConference"); }
  void setLocalVideoRenderer(IRtcRenderer*) override { add("setLocalVideoRenderer"); }
  void setVideoParams(int deviceIndex, int, int, int, int, const std::optional<std::string>& path,
                      int) override {
    // "(kept)" sets an absent path apart from one that is given but empty.
    add("setVideoParams", 0, deviceIndex, path.value_or("(kept)"));
  }
  // Stays false even after initAndStartPlayout(), so call control sees playout as stopped each
  // time it asks.
  bool isPlayoutStarted() const override { return false; }
  void initAndStartPlayout() override { add("initAndStartPlayout"); }
  void stopPlayout() override { add("stopPlayout"); }
  bool vuMeterEnabled() const override { return vuMeter; }

  // Set by a test to choose what vuMeterEnabled() answers.
  bool vuMeter = false;

 private:
  void add(const std::string& kind, ParticipantHandle handle = 0, int code = 0,
           const std::string& text = std::string()) {
    mLog.add({kind, handle, code, false, false, text});
  }
  RecordLog& mLog;
};

// The module's side as the tests see it: every hook recorded; incoming
// calls optionally checked (canAcceptCall) and answered from the test's
// thread, never from the SIP processing thread.
class RecordingConversationManager : public ConversationManager, public RecordLog {
 public:
  RecordingConversationManager() {
    // Passes the manager twice, once as the ConversationManager and once as the log. Both base
    // classes are already constructed at this point.
    auto adapter = std::make_unique<RecordingMediaAdapter>(*this, *this);
    // Fetched before the move, after which the local pointer is null.
    mAdapter = adapter.get();
    setMediaStackAdapter(std::move(adapter));
  }
  // The adapter refers to the RecordLog base, which is destroyed before the ConversationManager
  // base. It is released here, while the log still exists.
  ~RecordingConversationManager() override { releaseMediaStackAdapter(); }

  RecordingMediaAdapter& adapter() { return *mAdapter; }
  // How new legs give their SDP.
  std::atomic<SdpMode> sdpMode{SdpMode::Now};
  // Runs on the SIP processing thread with each new leg.
  std::function<void(TestRemoteParticipant&)> onLegMade;

  // Runs fn on the SIP processing thread, in order with the commands.
  void runOnSipThread(std::function<void()> fn) {
    postCommand(std::make_unique<RunCmd>(std::move(fn)));
  }
  // The test leg of handle; SIP processing thread only.
  TestRemoteParticipant* testLeg(ParticipantHandle handle) {
    // The cast gives null for a participant that isn't a test leg, so check the result before use.
    return dynamic_cast<TestRemoteParticipant*>(getRemoteParticipant(handle));
  }

  RemoteParticipant* createRemoteParticipantInstance(ParticipantHandle handle,
                                                     resip::DialogUsageManager& dum,
                                                     RemoteParticipantDialogSet& dialogSet,
                                                     bool) override {
    auto* leg = new TestRemoteParticipant(handle, *this, dum, dialogSet);
    // Runs before the leg is handed back, so a setSdpMode() made in it already holds for the leg's
    // first offer or answer.
    if (onLegMade) {
      onLegMade(*leg);
    }
    return leg;
  }
  void postCommandDelayed(const resip::DumCommand& command, int64_t delayMs) override {
    note("delayed", 0, static_cast<int>(delayMs), false, false, command.brief().toString());
    // The command is still scheduled for real, so a test that needs its effect has to wait out the
    // delay.
    ConversationManager::postCommandDelayed(command, delayMs);
  }

  bool onPlayingInternalTone(int tone, bool start) override {
    note("onPlayingInternalTone", 0, tone, start);
    // The tone is recorded even when vetoed: with vetoInternalTones set, the record is added and
    // the hook returns false.
    return !vetoInternalTones;
  }
  bool vetoInternalTones = false;
  void onInviteTimeout(ParticipantHandle handle) override { note("onInviteTimeout", handle); }
  void onVideoUpgraded(ParticipantHandle handle, bool withVideo, bool flag) override {
    note("onVideoUpgraded", handle, 0, withVideo, flag);
  }
  void onVuMeterTimer() override {
    note("onVuMeterTimer");
    // Started again on each tick, so the records keep coming and a test can wait for the n-th.
    startVuMeterTimer();
  }
  void onAudioDevicesChanged(int flag) override { note("onAudioDevicesChanged", 0, flag); }
  void onAudioDevicesDefChanged(bool isMicrophone, const std::string& deviceId,
                                bool delayed) override {
    note("onAudioDevicesDefChanged", 0, 0, isMicrophone, delayed, deviceId);
  }
  void onIncomingParticipant(ParticipantHandle handle, const resip::SipMessage& msg, bool,
                             ConversationProfile& profile) override {
    // code is the account's id, and flag1 tells whether the INVITE offers video.
    note("onIncomingParticipant", handle, static_cast<int>(profile.accId()),
         messageOffersVideo(msg), false, firstLine(msg));
  }
  void onFirstRtpPacketReceived(ParticipantHandle handle) override {
    note("onFirstRtpPacketReceived", handle);
  }
  void onUpgradeToVideoRequested(ParticipantHandle handle, bool flag) override {
    note("onUpgradeToVideoRequested", handle, 0, flag);
  }
  void onParticipantTerminated(ParticipantHandle handle, unsigned statusCode,
                               const resip::SipMessage* msg) override {
    // There may be no message, for which flag1 is false and the text empty.
    note("onParticipantTerminated", handle, static_cast<int>(statusCode), msg != nullptr, false,
         msg != nullptr ? firstLine(*msg) : std::string());
  }
  void onParticipantDestroyed(ParticipantHandle handle) override {
    note("onParticipantDestroyed", handle);
  }
  void onParticipantProceeding(ParticipantHandle handle, const resip::SipMessage& msg) override {
    note("onParticipantProceeding", handle, statusOf(msg), false, false, firstLine(msg));
  }
  void onParticipantAlerting(ParticipantHandle handle, const resip::SipMessage& msg) override {
    note("onParticipantAlerting", handle, statusOf(msg), false, false, firstLine(msg));
  }
  void onParticipantConnected(ParticipantHandle handle, const resip::SipMessage& msg,
                              bool withVideo) override {
    note("onParticipantConnected", handle, statusOf(msg), withVideo, false, firstLine(msg));
  }
  void onParticipantConnectedConfirmed(ParticipantHandle handle, const resip::SipMessage& msg,
                                       bool withVideo) override {
    // code is left at 0 here, unlike in onParticipantConnected, where it is the message's status.
    note("onParticipantConnectedConfirmed", handle, 0, withVideo, false, firstLine(msg));
  }
  void onDtmfEvent(ParticipantHandle handle, int tone, int, bool up) override {
    note("onDtmfEvent", handle, tone, up);
  }
  void onCallSwitched(ParticipantHandle handle) override { note("onCallSwitched", handle); }
  void onHoldStateChanged(ParticipantHandle handle, bool localHold, bool remoteHold,
                          int code) override {
    note("onHoldStateChanged", handle, code, localHold, remoteHold);
  }
  void onParticipantOfferReceived(ParticipantHandle handle, const resip::SipMessage& msg) override {
    note("onParticipantOfferReceived", handle, 0, false, false, firstLine(msg));
  }
  void onPlayerState(uint32_t playerId, int state) override {
    // The player's id goes into handle, so hooks(5) lists the states of player 5 along with the
    // hooks of call 5.
    note("onPlayerState", playerId, state);
  }
  bool onReceiveIMFromParticipant(ParticipantHandle handle, const resip::SipMessage& msg) override {
    note("onReceiveIMFromParticipant", handle, 0, false, false, bodyOf(msg));
    return true;
  }
  void onRequestOutgoingParticipant(ParticipantHandle handle, const resip::SipMessage& refer,
                                    ConversationProfile& profile) override {
    note("onRequestOutgoingParticipant", handle, static_cast<int>(profile.accId()), false, false,
         firstLine(refer));
  }
  // text: the Event header's value, a blank and the body.
  void onReceivedRequestNotify(uint32_t accountId, const resip::SipMessage& notify) override {
    const std::string event =
        notify.exists(resip::h_Event) ? notify.header(resip::h_Event).value().toString() : "";
    note("onReceivedRequestNotify", 0, static_cast<int>(accountId), false, false,
         event + " " + bodyOf(notify));
  }
  void onPagerMessageSentState(PagerMessageId id, bool success,
                               const std::string& response) override {
    note("onPagerMessageSentState", id, 0, success, false, response);
  }
  // text: the content type, a blank and the body.
  void onPagerMessageReceived(PagerMessageId id, uint32_t accountId,
                              const resip::SipMessage& message) override {
    const resip::Contents* body = message.getContents();
    // Without a body the type is empty and the text is just the blank; a plain text body "hi"
    // gives "text/plain hi".
    const std::string type = body != nullptr ? body->getType().type().toString() + "/" +
                                                   body->getType().subType().toString()
                                             : "";
    note("onPagerMessageReceived", id, static_cast<int>(accountId), false, false,
         type + " " + bodyOf(message));
  }
  // handle: the call taken over; code: the call that takes it over.
  void onRelatedConversation(const resip::SipMessage& msg, ParticipantHandle relatedHandle,
                             ParticipantHandle handle) override {
    note("onRelatedConversation", handle, static_cast<int>(relatedHandle), false, false,
         firstLine(msg));
  }
  void onParticipantRedirectSuccess(ParticipantHandle handle) override {
    note("onParticipantRedirectSuccess", handle);
  }
  void onParticipantRedirectFailure(ParticipantHandle handle, unsigned statusCode) override {
    note("onParticipantRedirectFailure", handle, static_cast<int>(statusCode));
  }
  void onParticipantSendIMFailure(ParticipantHandle handle, const resip::SipMessage& response,
                                  std::unique_ptr<resip::Contents> body) override {
    // The hook owns the body, which ends with it, so the text is copied into the record.
    note("onParticipantSendIMFailure", handle, statusOf(response), false, false,
         body != nullptr ? body->getBodyData().toString() : std::string());
  }

 private:
  void note(std::string kind, ParticipantHandle handle = 0, int code = 0, bool flag1 = false,
            bool flag2 = false, std::string text = std::string()) {
    // The values fill Record in the order of its fields, so a change of that order has to be made
    // here and in the other places that build one from a list.
    add({std::move(kind), handle, code, flag1, flag2, std::move(text)});
  }
  static std::string bodyOf(const resip::SipMessage& msg) {
    const resip::Contents* body = msg.getContents();
    // No body and an empty body look the same in the record.
    return body != nullptr ? body->getBodyData().toString() : std::string();
  }
  static int statusOf(const resip::SipMessage& msg) {
    // Only a response has a status line, so a request gives 0: a 180 is recorded as 180, an ACK as
    // 0.
    return msg.isResponse() ? msg.header(resip::h_StatusLine).statusCode() : 0;
  }

  // Doesn't own the adapter; the base class was given it in the constructor.
  RecordingMediaAdapter* mAdapter = nullptr;
};

// Stands after the manager's class because handing the manager to the base class needs its full
// definition; inline since a header may be included in several sources.
inline TestRemoteParticipant::TestRemoteParticipant(ParticipantHandle handle,
                                                    RecordingConversationManager& manager,
                                                    resip::DialogUsageManager& dum,
                                                    RemoteParticipantDialogSet& dialogSet)
    : RemoteParticipant(handle, manager, dum, dialogSet), mManager(manager) {}

inline void TestRemoteParticipant::give(SdpReadyCallback done, resip::SdpContents sdp) {
  switch (mSdpMode.value_or(mManager.sdpMode)) {
    case SdpMode::Now:
      // Runs inside buildSdpOffer() or buildSdpAnswer(), before they return.
      done(true, sdp);
      break;
    case SdpMode::Later:
      // The SDP is kept as it was built, so changes to the leg before releaseHeldSdp() don't show
      // in it.
      mHeld = [done = std::move(done), sdp = std::move(sdp)] { done(true, sdp); };
      break;
    // done is dropped without a call, so whoever asked for the SDP never hears back.
    case SdpMode::Never:
      break;
    case SdpMode::Fail:
      // The callback still runs, with false and an empty SDP, which sets this apart from Never.
      done(false, resip::SdpContents());
      break;
  }
}

inline void TestRemoteParticipant::media(const std::string& kind, const std::string& text) {
  // Adds the leg's own handle, so a test can wait for the media calls of one call among several.
  mManager.add({kind, getParticipantHandle(), 0, false, false, text});
}

}  // namespace recon::test
