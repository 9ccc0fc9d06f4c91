/*
 * Calls the hooks of VeltoConvMgr directly with SIP messages built from text, and compares the
 * events it posts with expected lines. The manager posts to EventRecorder, which hands each event
 * to its own thread, turns id and record into one line there and keeps the line under a mutex. A
 * test calls hooks first and take() afterwards, because take() waits for the thread and then
 * empties the list. The small builders make messages whose size is known, since the lines show the
 * size of a SIP message and not its text. The static text helpers are tested without a recorder.
 */
#include "velto/VeltoConvManager.h"

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CallbackTestSupport.h"
#include "recon/ConversationProfile.hxx"
#include "recon/UserAgentMasterProfile.hxx"
#include "stack/NameAddr.hxx"
#include "stack/SipMessage.hxx"
#include "velto/CallbackData.h"
#include "velto/EventPoster.h"
#include "velto/vlto_rtc/message.h"
#include "velto/vlto_rtc/thread.h"
#include "velto/vlto_rtc/typed_message_data.h"

namespace Velto {
namespace {

using vlto_rtc::MessageData;
using vlto_rtc::TypedMessageData;

// The module's side as the manager sees it: every event goes through a
// callback thread of its own to a handler that writes it down, one line per
// event: its id and the record's fields.
class EventRecorder : public EventPoster, public vlto_rtc::MessageHandler {
 public:
  // The members are all constructed before this body runs, so the thread can start delivering at
  // once. EXPECT is used because ASSERT returns from the function and cannot be used in a
  // constructor.
  EventRecorder() { EXPECT_TRUE(thread.Start()); }
  // The thread has to stop before the members go. They are destroyed in reverse order, lines and
  // mutex before thread, so a handler still running would touch a destroyed list.
  ~EventRecorder() override { thread.Stop(); }

  // Called on the thread of whoever posts. Passing this as the handler brings the event back
  // through OnMessage on the recorder's thread, and the record travels as a raw pointer until
  // OnMessage takes it over.
  void postEvent(const vlto_rtc::Location& postedFrom, uint32_t id, MessageData* data) override {
    thread.Post(postedFrom, this, id, data);
  }
  void OnMessage(vlto_rtc::Message* message) override {
    // The recorder owns the record from here and frees it when the function ends. Clearing
    // message->data afterwards keeps the message from pointing at a freed record.
    std::unique_ptr<MessageData> data(message->data);
    message->data = nullptr;
    // The line is built before the lock is taken, so the mutex covers only the append.
    const std::string line = describe(message->id, data.get());
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  }
  // Everything posted so far, once the thread has handed it over.
  std::vector<std::string> take() {
    // Draining has to come before the lock: OnMessage needs the same mutex to store its line, so
    // waiting for the thread with the mutex held would deadlock.
    EXPECT_TRUE(drain(thread));
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> taken;
    // The swap leaves the member empty, so the next take() returns only what was posted after this
    // one.
    taken.swap(lines);
    return taken;
  }

 private:
  // Gives the record when data holds exactly this Record type, and null otherwise. A null data
  // pointer also gives null, since dynamic_cast passes null through.
  template <typename Record>
  static const Record* as(MessageData* data) {
    auto* typed = dynamic_cast<TypedMessageData<Record>*>(data);
    return typed != nullptr ? &typed->data() : nullptr;
  }
  // Tries the record types one after another and prints the first that matches. The id comes from
  // the event and the word from the record type, so an event posted with the right id but the
  // wrong record shows up as a different line. Flags print as 0 or 1.
  static std::string describe(uint32_t id, MessageData* data) {
    std::ostringstream out;
    out << id;
    if (const auto* r = as<CallIdData>(data)) {
      out << " call " << r->callId;
    } else if (const auto* r = as<RingerStateData>(data)) {
      out << " ringer " << r->started;
    } else if (const auto* r = as<PlayerStateData>(data)) {
      // The cast makes the state print as a number; VELTO_PLAYER_STOPPED appears as 1 in "33
      // player 205 1".
      out << " player " << r->playerId << ' ' << int(r->state);
    } else if (const auto* r = as<CallIncomingData>(data)) {
      // Texts stand in brackets so that an empty one is still visible as [], and spaces inside a
      // name cannot be mistaken for field separators.
      out << " incoming " << r->callId << ' ' << r->accId << ' ' << r->withVideo << " [" << r->from
          << "] [" << r->to << "] " << r->sipMessage.size();
    } else if (const auto* r = as<CallConnectedData>(data)) {
      out << " connected " << r->callId << " [" << r->from << "] [" << r->to << "] " << r->withVideo
          << ' ' << r->sipMessage.size();
    } else if (const auto* r = as<CallTerminatedData>(data)) {
      out << " terminated " << r->callId << ' ' << r->statusCode << ' ' << r->destroyed << ' '
          << r->sipMessage.size();
    } else if (const auto* r = as<CallProceedingData>(data)) {
      out << " proceeding " << r->callId << ' ' << r->statusCode << " [" << r->response << "] "
          << r->sipMessage.size();
    } else if (const auto* r = as<CallDtmfReceivedData>(data)) {
      out << " dtmf " << r->callId << ' ' << r->tone;
    } else if (const auto* r = as<CallHeldData>(data)) {
      out << " held " << r->callId << ' ' << r->localHold << ' ' << r->remoteHold << ' '
          << r->holdResult;
    } else if (const auto* r = as<CallVideoUpgradeData>(data)) {
      out << " upgraded " << r->callId << ' ' << r->withVideo << ' ' << r->flag;
    } else if (const auto* r = as<VideoUpgradeData>(data)) {
      out << " upgradeRequested " << r->callId << ' ' << r->flag;
    } else if (const auto* r = as<CallTrasferredData>(data)) {
      out << " transferred " << r->callId << ' ' << r->statusCode << " [" << r->text << ']';
    } else if (const auto* r = as<CallRedirectData>(data)) {
      out << " redirected " << r->origCallId << ' ' << r->relatedCallId << " [" << r->referTo
          << "] " << r->sipMessage.size();
    } else if (const auto* r = as<MessageSentData>(data)) {
      out << " messageSent " << r->msgId << ' ' << r->success << " [" << r->response << ']';
    } else if (const auto* r = as<MessageReceivedData>(data)) {
      out << " message " << r->msgId << ' ' << r->accId << " [" << r->from << "] [" << r->body
          << ']';
    } else if (const auto* r = as<SipNotifyData>(data)) {
      out << " notify " << r->accId << " [" << r->event << "] [" << r->body << ']';
    } else {
      // Reached for a record type not listed above and also for an event without a record, so
      // neither passes unnoticed.
      out << " unexpected record";
    }
    return out.str();
  }

  vlto_rtc::Thread thread;
  std::mutex mutex;
  std::vector<std::string> lines;
};

// The whole text is printed when no message comes out of it. Single headers are parsed by the SIP
// stack only when they are first read, so a message with a malformed header still gets through
// here.
std::unique_ptr<resip::SipMessage> parse(const std::string& text) {
  auto msg = resip::SipMessage::make(resip::Data(text));
  EXPECT_NE(msg, nullptr) << text;
  return msg;
}

// Expects headers to end with a line break, then adds the length and the blank line. A body "hi"
// gives "Content-Length: 2", a blank line and "hi"; an empty body gives a length of 0.
std::string withBody(const std::string& headers, const std::string& body) {
  return headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Builds the INVITE of an incoming call from alice to bob. The display name carries %20 on
// purpose, so that the tests can tell the decoded party text from the untouched message text.
std::string invite(const std::string& sdp) {
  std::string headers =
      "INVITE sip:bob@127.0.0.1:5070 SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 127.0.0.1:5080;branch=z9hG4bK1\r\n"
      "Max-Forwards: 70\r\n"
      "From: \"Al%20Ice\" <sip:alice@127.0.0.1:5080>;tag=a1\r\n"
      "To: <sip:bob@127.0.0.1:5070>\r\n"
      "Call-ID: c1@127.0.0.1\r\n"
      "CSeq: 1 INVITE\r\n"
      "Contact: <sip:alice@127.0.0.1:5080>\r\n";
  // An INVITE without SDP must not announce a content type; it then has a Content-Length of 0 and
  // no body.
  if (!sdp.empty()) {
    headers += "Content-Type: application/sdp\r\n";
  }
  return withBody(headers, sdp);
}

// An SDP offer with one audio and one video stream. In SDP a port of 0 marks a stream as not used,
// so offer(0) still has a video line but offers no video.
std::string offer(int videoPort) {
  return "v=0\r\n"
         "o=- 1 1 IN IP4 127.0.0.1\r\n"
         "s=-\r\n"
         "c=IN IP4 127.0.0.1\r\n"
         "t=0 0\r\n"
         "m=audio 6000 RTP/AVP 0\r\n"
         "m=video " +
         std::to_string(videoPort) + " RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n";
}

// A response to an INVITE that bob sent to carol. From therefore names the local side, and To has
// both a display name and an IPv6 host, which the party text has to keep in brackets.
std::string response(int code, const std::string& reason) {
  return withBody("SIP/2.0 " + std::to_string(code) + " " + reason +
                      "\r\n"
                      "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK2\r\n"
                      "From: <sip:bob@127.0.0.1:5070>;tag=b1\r\n"
                      "To: \"Carol\" <sip:carol@[::1]:5090>;tag=c1\r\n"
                      "Call-ID: c2@127.0.0.1\r\n"
                      "CSeq: 1 INVITE\r\n",
                  "");
}

class VeltoConvMgrTest : public testing::Test {
 protected:
  // The managers are locals of the test bodies and hold this recorder by reference; as a fixture
  // member it outlives them.
  EventRecorder events;
};

// One row of the party text table: the display name without the quotes of the header, the URI to
// parse, and the text expected from the two.
struct PartyCase {
  const char* name;
  const char* displayName;
  const char* uri;
  const char* text;
};

TEST(VeltoConvMgrTextTest, PartyTexts) {
  const PartyCase cases[] = {
      {"name, user, host and port", "Alice", "sip:alice@example.com:5070",
       "\"Alice\" <sip:alice@example.com:5070>"},
      {"percent escape decoded", "Al%20Ice", "sip:alice@example.com",
       "\"Al Ice\" <sip:alice@example.com>"},
      {"quotes kept", "Say \"hi\"", "sip:alice@example.com",
       "\"Say \"hi\"\" <sip:alice@example.com>"},
      {"no display name: the bare URI", "", "sip:alice@example.com", "sip:alice@example.com"},
      {"no user: no at sign", "", "sip:example.com:5060", "sip:example.com:5060"},
      {"port 0: no port", "Bob", "sips:bob@example.com", "\"Bob\" <sips:bob@example.com>"},
      {"IPv6 host bracketed", "", "sip:carol@[::1]:5090", "sip:carol@[::1]:5090"},
      {"parameters and headers left out", "", "sip:dave@example.com;transport=tcp?Subject=x",
       "sip:dave@example.com"},
  };
  for (const PartyCase& c : cases) {
    const resip::Uri uri{resip::Data(c.uri)};
    // The row's name is printed with a failure, since all rows share this one check.
    EXPECT_EQ(VeltoConvMgr::formatPartyText(resip::Data(c.displayName), uri), c.text) << c.name;
  }
}

TEST(VeltoConvMgrTextTest, FromAndToOfAMessageAndItsWholeText) {
  const std::string text = invite("");
  const auto msg = parse(text);
  std::string from;
  std::string to;
  VeltoConvMgr::getFromToText(*msg, from, to);
  EXPECT_EQ(from, "\"Al Ice\" <sip:alice@127.0.0.1:5080>");
  EXPECT_EQ(to, "sip:bob@127.0.0.1:5070");
  // Compared byte for byte: the message text keeps "Al%20Ice" as it was received, while the party
  // text above has the escape decoded. Reading From and To must not change the message.
  EXPECT_EQ(VeltoConvMgr::sipMessageText(*msg), text);
}

// A peer's From that does not parse gives an empty text, not an exception
// into call control.
TEST(VeltoConvMgrTextTest, AnUnreadablePartyGivesAnEmptyText) {
  std::string text = invite("");
  text.replace(text.find("From: "), std::string("From: \"Al%20Ice\" <sip").size(),
               "From: \"Al%20Ice\" <<<");
  // This succeeds although From is malformed, because the header is parsed only when getFromToText
  // reads it.
  const auto msg = parse(text);
  // Starts with a text so that the empty result below proves it was overwritten. To is still
  // filled, so one unreadable party does not cost the other.
  std::string from = "x";
  std::string to;
  VeltoConvMgr::getFromToText(*msg, from, to);
  EXPECT_EQ(from, "");
  EXPECT_EQ(to, "sip:bob@127.0.0.1:5070");
}

TEST_F(VeltoConvMgrTest, AnIncomingCallNamesItsAccountPartiesAndVideo) {
  VeltoConvMgr manager(events, false);
  recon::ConversationProfile profile(std::make_shared<recon::UserAgentMasterProfile>());
  // This number comes back as the second field of each incoming line, which shows that the account
  // is taken from the profile.
  profile.setAccId(3);
  const std::string withoutSdp = invite("");
  manager.onIncomingParticipant(201, *parse(withoutSdp), false, profile);
  // Video is decided by the offer: port 6002 gives 1, port 0 gives 0, and the INVITE without SDP
  // before it gives 0 as well.
  manager.onIncomingParticipant(202, *parse(invite(offer(6002))), false, profile);
  manager.onIncomingParticipant(203, *parse(invite(offer(0))), false, profile);
  const std::string parties = "[\"Al Ice\" <sip:alice@127.0.0.1:5080>] [sip:bob@127.0.0.1:5070] ";
  EXPECT_EQ(events.take(),
            (std::vector<std::string>{
                "40 incoming 201 3 0 " + parties + std::to_string(withoutSdp.size()),
                "40 incoming 202 3 1 " + parties + std::to_string(invite(offer(6002)).size()),
                "40 incoming 203 3 0 " + parties + std::to_string(invite(offer(0)).size()),
            }));
}

TEST_F(VeltoConvMgrTest, EachProvisionalResponseIsOneProceedingEvent) {
  VeltoConvMgr manager(events, false);
  const std::string trying = response(100, "Trying");
  const std::string ringing = response(180, "Ringing");
  // Two different hooks lead to the same event id 43. The response field joins status code and
  // reason, as in "180 Ringing".
  manager.onParticipantProceeding(201, *parse(trying));
  manager.onParticipantAlerting(201, *parse(ringing));
  EXPECT_EQ(events.take(),
            (std::vector<std::string>{
                "43 proceeding 201 100 [100 Trying] " + std::to_string(trying.size()),
                "43 proceeding 201 180 [180 Ringing] " + std::to_string(ringing.size())}));
}

TEST_F(VeltoConvMgrTest, AnAnsweredCallIsConnectedFromEitherSide) {
  VeltoConvMgr manager(events, false);
  const std::string ok = response(200, "OK");
  const std::string ack = invite("");
  // The event lists From before To whoever placed the call: here bob is the local caller, in the
  // confirmed call below alice is the remote one. The last argument becomes the video flag.
  manager.onParticipantConnected(201, *parse(ok), true);
  manager.onParticipantConnectedConfirmed(202, *parse(ack), false);
  EXPECT_EQ(events.take(),
            (std::vector<std::string>{
                "41 connected 201 [sip:bob@127.0.0.1:5070] [\"Carol\" <sip:carol@[::1]:5090>] 1 " +
                    std::to_string(ok.size()),
                "41 connected 202 [\"Al Ice\" <sip:alice@127.0.0.1:5080>] "
                "[sip:bob@127.0.0.1:5070] 0 " +
                    std::to_string(ack.size())}));
}

TEST_F(VeltoConvMgrTest, AnEndedCallIsReportedTerminatedThenDestroyed) {
  VeltoConvMgr manager(events, false);
  const std::string busy = response(486, "Busy Here");
  // The temporary message lives until the end of this statement, so the pointer is valid only
  // during the call, and the manager has to copy the text it posts.
  manager.onParticipantTerminated(201, 486, parse(busy).get());
  // Both ends use event 42. The destroyed report has status 0, the flag set to 1 and no message,
  // so its line is "201 0 1 0"; a null message likewise gives size 0.
  manager.onParticipantDestroyed(201);
  manager.onParticipantTerminated(202, 487, nullptr);
  EXPECT_EQ(events.take(), (std::vector<std::string>{
                               "42 terminated 201 486 0 " + std::to_string(busy.size()),
                               "42 terminated 201 0 1 0",
                               "42 terminated 202 487 0 0",
                           }));
}

TEST_F(VeltoConvMgrTest, EveryOtherCallHookPostsItsEvent) {
  VeltoConvMgr manager(events, false);
  manager.onInviteTimeout(201);
  manager.onFirstRtpPacketReceived(201);
  manager.onCallSwitched(0);
  manager.onHoldStateChanged(201, true, false, 491);
  manager.onDtmfEvent(201, 11, 100, false);
  // A tone number above 16 bits is reported by its low 16 bits: 65536 + 11 comes out as 11, the
  // same as the call before it. The last two arguments do not appear in the event.
  manager.onDtmfEvent(201, 65536 + 11, 100, true);
  manager.onPlayerState(205, VELTO_PLAYER_STOPPED);
  manager.onVideoUpgraded(201, true, true);
  manager.onUpgradeToVideoRequested(201, false);
  EXPECT_EQ(events.take(), (std::vector<std::string>{
                               "49 call 201",
                               "46 call 201",
                               "47 call 0",
                               "48 held 201 1 0 491",
                               "44 dtmf 201 11",
                               "44 dtmf 201 11",
                               "33 player 205 1",
                               "51 upgraded 201 1 1",
                               "52 upgradeRequested 201 0",
                           }));
}

// The host that plays its own ringer hears ring start and stop instead; the
// other tones are never vetoed.
TEST_F(VeltoConvMgrTest, AnExternalRingerVetoesOnlyTheRingTone) {
  VeltoConvMgr external(events, true);
  // False tells the caller not to play the tone itself. The event is posted for the stop as well
  // as for the start.
  EXPECT_FALSE(external.onPlayingInternalTone(kToneRing, true));
  EXPECT_FALSE(external.onPlayingInternalTone(kToneRing, false));
  // The other tones return true and post nothing; the list below holds the two ringer events
  // alone.
  EXPECT_TRUE(external.onPlayingInternalTone(kToneDial, true));
  EXPECT_TRUE(external.onPlayingInternalTone(kToneWait, true));
  EXPECT_EQ(events.take(), (std::vector<std::string>{"34 ringer 1", "34 ringer 0"}));

  // Shares the recorder with the first manager. The take() above emptied it, so a ringer event
  // from this one would be seen.
  VeltoConvMgr internal(events, false);
  EXPECT_TRUE(internal.onPlayingInternalTone(kToneRing, true));
  EXPECT_TRUE(events.take().empty());
}

// The slot still follows the tone (a vetoed start counts as on), so the ring
// is started and stopped once each.
TEST_F(VeltoConvMgrTest, TheRingToneOfAnExternalRingerBecomesRingerEvents) {
  VeltoConvMgr manager(events, true);
  // A slot of 0 means that the tone is off; any other value is the player that has it.
  uint32_t slot = 0;
  manager.playInternalTone(kToneRing, &slot, true, "");
  EXPECT_EQ(slot, recon::ConversationManager::kRingTonePlayerId);
  // The slot is already set, so this second start posts nothing; the second stop further down
  // finds 0 and is ignored in the same way.
  manager.playInternalTone(kToneRing, &slot, true, "");
  manager.playInternalTone(kToneRing, &slot, false, "");
  EXPECT_EQ(slot, 0u);
  manager.playInternalTone(kToneRing, &slot, false, "");
  EXPECT_EQ(events.take(), (std::vector<std::string>{"34 ringer 1", "34 ringer 0"}));
}

// Builds a request from bob to alice. The method goes into the request line and into CSeq, which
// have to agree in SIP. Each extra header must bring its own line break, because Content-Length
// follows directly.
std::string request(const std::string& method, const std::string& extraHeaders,
                    const std::string& body) {
  return withBody(method +
                      " sip:alice@127.0.0.1:5070 SIP/2.0\r\n"
                      "Via: SIP/2.0/UDP 127.0.0.1:5080;branch=z9hG4bK3\r\n"
                      "Max-Forwards: 70\r\n"
                      "From: \"Bob\" <sip:bob@127.0.0.1:5080>;tag=b3\r\n"
                      "To: <sip:alice@127.0.0.1:5070>\r\n"
                      "Call-ID: c3@127.0.0.1\r\n"
                      "CSeq: 1 " +
                      method + "\r\n" + extraHeaders,
                  body);
}

TEST_F(VeltoConvMgrTest, ATransferReportsItsOneOutcome) {
  VeltoConvMgr manager(events, false);
  // Success is reported as status 0 and failure with the status given, both under event 45.
  manager.onParticipantRedirectSuccess(201);
  manager.onParticipantRedirectFailure(202, 487);
  EXPECT_EQ(events.take(),
            (std::vector<std::string>{"45 transferred 201 0 []", "45 transferred 202 487 []"}));
}

// The REFER names the new call's target; an INVITE with Replaces has no
// Refer-To.
TEST_F(VeltoConvMgrTest, ARelatedCallNamesTheOldOneAndTheReferTo) {
  VeltoConvMgr manager(events, false);
  const std::string refer =
      request("REFER", "Refer-To: \"Carol\" <sip:carol@127.0.0.1:5090;transport=udp>\r\n", "");
  const std::string replacing =
      request("INVITE", "Replaces: c1@127.0.0.1;to-tag=a;from-tag=b\r\n", "");
  // The hook takes the new call before the old one, while the line prints the old one first: (250,
  // 201) becomes "201 250". The transport parameter of the Refer-To address is left out of the
  // text.
  manager.onRelatedConversation(*parse(refer), 250, 201);
  manager.onRelatedConversation(*parse(replacing), 251, 202);
  EXPECT_EQ(events.take(), (std::vector<std::string>{
                               "50 redirected 201 250 [\"Carol\" <sip:carol@127.0.0.1:5090>] " +
                                   std::to_string(refer.size()),
                               "50 redirected 202 251 [] " + std::to_string(replacing.size())}));
}

// Bodies of any type are passed as they are; a request without body reaches
// nobody; the Event package comes without its parameters.
TEST_F(VeltoConvMgrTest, MessagesAndNotifiesWithABodyReachTheHost) {
  VeltoConvMgr manager(events, false);
  manager.onPagerMessageSentState(701, true, "200 OK");
  manager.onPagerMessageSentState(702, false, "");
  manager.onPagerMessageReceived(
      703, 2, *parse(request("MESSAGE", "Content-Type: application/json\r\n", "{\"a\":1}")));
  // No body, so no event: 704 is absent from the list below, and so is the NOTIFY for dialog
  // further down.
  manager.onPagerMessageReceived(704, 2, *parse(request("MESSAGE", "", "")));
  manager.onReceivedRequestNotify(2, *parse(request("NOTIFY",
                                                    "Event: message-summary;id=7\r\nContent-Type: "
                                                    "application/simple-message-summary\r\n",
                                                    "Messages-Waiting: yes\r\n")));
  // A NOTIFY without an Event header is still delivered because it has a body; its package name is
  // then empty.
  manager.onReceivedRequestNotify(
      3, *parse(request("NOTIFY", "Content-Type: text/plain\r\n", "no event")));
  manager.onReceivedRequestNotify(2, *parse(request("NOTIFY", "Event: dialog\r\n", "")));
  EXPECT_EQ(events.take(), (std::vector<std::string>{
                               "100 messageSent 701 1 [200 OK]",
                               "100 messageSent 702 0 []",
                               "101 message 703 2 [\"Bob\" <sip:bob@127.0.0.1:5080>] [{\"a\":1}]",
                               "102 notify 2 [message-summary] [Messages-Waiting: yes\r\n]",
                               "102 notify 3 [] [no event]",
                           }));
}

}  // namespace
}  // namespace Velto
