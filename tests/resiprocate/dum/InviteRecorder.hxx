/*
 * Turns callbacks of the dialog layer into named events in the inherited EventLog, so that a test
 * can wait for a name, count it or check the order. The handles that come with the callbacks are
 * kept in public fields, through which tests end, accept or refer the calls. Flags and hooks, set
 * before the traffic starts, decide what the recorder answers by itself. The callbacks come while
 * the test's thread runs the manager, so the fields are plain and have no lock.
 */
#pragma once

// An invite session, dialog set and redirect handler that records what the
// dialog layer tells it, with a few answers it can give by itself, and the
// session descriptions the tests use.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "dum/ClientInviteSession.hxx"
#include "dum/ClientSubscription.hxx"
#include "dum/ClientSubscriptionHandler.hxx"
#include "dum/DialogSetHandler.hxx"
#include "dum/InviteSessionHandler.hxx"
#include "dum/RedirectHandler.hxx"
#include "dum/ServerInviteSession.hxx"
#include "dum/ServerSubscription.hxx"
#include "dum/ServerSubscriptionHandler.hxx"
#include "resiprocate/dum/Recorders.hxx"
#include "stack/SdpContents.hxx"
#include "stack/SipFrag.hxx"

namespace resip::test {

// An audio session description with the given direction ("sendrecv",
// "sendonly", "recvonly", "inactive") and origin version.
inline std::unique_ptr<Contents> audioSdp(const std::string& direction = "sendrecv",
                                          int version = 1, int port = 40000) {
  // The version goes into the origin line, the port into the media line: audioSdp("sendonly", 2,
  // 41000) yields "o=- 4711 2 ...", "m=audio 41000 ..." and "a=sendonly".
  const std::string text = "v=0\r\no=- 4711 " + std::to_string(version) +
                           " IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                           "m=audio " +
                           std::to_string(port) +
                           " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=" + direction + "\r\n";
  // The caller owns the result. Where it is passed on as *audioSdp() or audioSdp().get(), it lives
  // only to the end of that statement.
  return Contents::createContents(SdpContents::getStaticType(), Data(text));
}

// The direction attribute of a session description text ("" when none).
inline std::string directionOf(const std::string& sdp) {
  // The order of this list decides, not the order in the text: with "a=inactive" on one stream and
  // "a=sendonly" on a later one, the result is "sendonly".
  for (const char* direction : {"sendrecv", "sendonly", "recvonly", "inactive"}) {
    if (sdp.find(std::string("a=") + direction) != std::string::npos) {
      return direction;
    }
  }
  return "";
}

// One object plays all the handler roles, so callbacks of the same name differ only in the handle
// type. Of the three onTerminated overloads, the one for invite sessions logs "terminated", the
// one for client subscriptions logs "referSubscriptionEnded" and the one for server subscriptions
// logs nothing.
class InviteRecorder : public InviteSessionHandler,
                       public DialogSetHandler,
                       public RedirectHandler,
                       public ClientSubscriptionHandler,
                       public ServerSubscriptionHandler,
                       public EventLog {
 public:
  // Answers given by itself: an offer is answered with answerSdp (the
  // direction mirrored when mirrorHold), an offer is given when one is
  // asked for, NOTIFYs of REFERs are accepted.
  bool autoAnswer = true;
  // When false, every offer is answered with "sendrecv", whatever its direction.
  bool mirrorHold = true;
  // When false, a request for an offer is only logged; the test then has to provide the offer and
  // accept the session itself.
  bool autoOffer = true;
  // The value onTryingNextTarget returns to the dialog layer; the target is recorded either way.
  bool followRedirects = true;
  // A server session is accepted once its offer is answered (or its
  // offer given).
  bool autoAccept = false;
  // Runs on every new server session (to look at its INVITE).
  std::function<void(ServerInviteSessionHandle, const SipMessage&)> onIncoming;
  // Without a hook a REFER is only logged and gets no answer from this class.
  std::function<void(InviteSessionHandle, ServerSubscriptionHandle, const SipMessage&)>
      onReferAction;
  std::function<void(InviteSessionHandle, const SipMessage&)> onReferNoSubAction;

  // These handles follow the latest call: a new session overwrites them. A test with several calls
  // has to copy a handle before it starts the next call.
  ClientInviteSessionHandle client;
  ServerInviteSessionHandle server;
  InviteSessionHandle session;
  ClientSubscriptionHandle referSubscription;
  // Holds a real reason only after a "terminated" event; until then it is just this start value.
  TerminatedReason lastReason = Error;
  // The first body line of each recorded NOTIFY, in order of arrival, including the one that ends
  // the subscription.
  std::vector<std::string> notifyFrags;

  // --- InviteSessionHandler ---
  void onNewSession(ClientInviteSessionHandle h, InviteSession::OfferAnswerType oat,
                    const SipMessage& msg) override {
    client = h;
    session = h->getSessionHandle();
    add(eventOf(oat == InviteSession::Offer ? "newClient(offer)" : "newClient", &msg));
  }
  void onNewSession(ServerInviteSessionHandle h, InviteSession::OfferAnswerType oat,
                    const SipMessage& msg) override {
    server = h;
    session = h->getSessionHandle();
    add(eventOf(oat == InviteSession::Offer ? "newServer(offer)" : "newServer", &msg));
    // The handles are set and the event is logged before the hook runs, so the hook can already
    // use them.
    if (onIncoming) {
      onIncoming(h, msg);
    }
  }
  void onFailure(ClientInviteSessionHandle, const SipMessage& msg) override {
    add(eventOf("failure", &msg));
  }
  void onEarlyMedia(ClientInviteSessionHandle, const SipMessage& msg, const SdpContents&) override {
    add(eventOf("earlyMedia", &msg));
  }
  void onProvisional(ClientInviteSessionHandle, const SipMessage& msg) override {
    add(eventOf("provisional", &msg));
  }
  void onConnected(ClientInviteSessionHandle h, const SipMessage& msg) override {
    // Set again here because another session may have been reported since this one was created;
    // tests go on with the one that connected.
    client = h;
    session = h->getSessionHandle();
    add(eventOf("connected", &msg));
  }
  void onConnected(InviteSessionHandle, const SipMessage& msg) override {
    // Named differently from the client's event, so that "connected" counts only the calls this
    // side made.
    add(eventOf("connectedServer", &msg));
  }
  void onConnectedConfirmed(InviteSessionHandle, const SipMessage& msg) override {
    add(eventOf("confirmed", &msg));
  }
  void onPrack(ServerInviteSessionHandle, const SipMessage& msg) override {
    add(eventOf("prack", &msg));
  }
  void onStaleCallTimeout(ClientInviteSessionHandle) override {
    add(eventOf("staleCall", nullptr));
  }
  void onTerminated(InviteSessionHandle, TerminatedReason reason, const SipMessage* msg) override {
    lastReason = reason;
    add(eventOf("terminated", msg));
  }
  void onForkDestroyed(ClientInviteSessionHandle) override {
    add(eventOf("forkDestroyed", nullptr));
  }
  void onRedirected(ClientInviteSessionHandle, const SipMessage& msg) override {
    add(eventOf("redirected", &msg));
  }
  void onAnswer(InviteSessionHandle, const SipMessage& msg, const SdpContents&) override {
    add(eventOf("answer", &msg));
  }
  void onOffer(InviteSessionHandle h, const SipMessage& msg, const SdpContents& sdp) override {
    add(eventOf("offer", &msg));
    if (autoAnswer) {
      // The answer has to be in place before the session is accepted, as the acceptance carries it
      // to the caller. With autoAnswer off neither step happens, and the test does both.
      answerOffer(h, sdp);
      acceptIfAsked(h);
    }
  }
  void onRemoteSdpChanged(InviteSessionHandle, const SipMessage& msg, const SdpContents&) override {
    add(eventOf("remoteSdpChanged", &msg));
  }
  void onOfferRequestRejected(InviteSessionHandle, const SipMessage& msg) override {
    add(eventOf("offerRequestRejected", &msg));
  }
  void onOfferRequired(InviteSessionHandle h, const SipMessage& msg) override {
    add(eventOf("offerRequired", &msg));
    if (autoOffer) {
      // The version is raised first, so the first description made here has version 2, after the
      // default 1 of the offers that tests make themselves.
      h->provideOffer(*audioSdp("sendrecv", ++mVersion));
      acceptIfAsked(h);
    }
  }
  void onOfferRejected(InviteSessionHandle, const SipMessage* msg) override {
    add(eventOf("offerRejected", msg));
  }
  void onInfo(InviteSessionHandle h, const SipMessage& msg) override {
    add(eventOf("info", &msg));
    // An INFO waits for the application's verdict; accepting it at once lets the peer's
    // transaction finish.
    h->acceptNIT();
  }
  void onInfoSuccess(InviteSessionHandle, const SipMessage& msg) override {
    add(eventOf("infoSuccess", &msg));
  }
  void onInfoFailure(InviteSessionHandle, const SipMessage& msg) override {
    add(eventOf("infoFailure", &msg));
  }
  void onMessage(InviteSessionHandle h, const SipMessage& msg) override {
    add(eventOf("message", &msg));
    h->acceptNIT();
  }
  void onMessageSuccess(InviteSessionHandle, const SipMessage& msg) override {
    add(eventOf("messageSuccess", &msg));
  }
  void onMessageFailure(InviteSessionHandle, const SipMessage& msg) override {
    add(eventOf("messageFailure", &msg));
  }
  void onRefer(InviteSessionHandle h, ServerSubscriptionHandle sub,
               const SipMessage& msg) override {
    add(eventOf("refer", &msg));
    if (onReferAction) {
      onReferAction(h, sub, msg);
    }
  }
  void onReferNoSub(InviteSessionHandle h, const SipMessage& msg) override {
    add(eventOf("referNoSub", &msg));
    if (onReferNoSubAction) {
      onReferNoSubAction(h, msg);
    }
  }
  void onReferRejected(InviteSessionHandle, const SipMessage& msg) override {
    add(eventOf("referRejected", &msg));
  }
  void onReferAccepted(InviteSessionHandle, ClientSubscriptionHandle sub,
                       const SipMessage& msg) override {
    referSubscription = sub;
    add(eventOf("referAccepted", &msg));
  }
  void onAckReceived(InviteSessionHandle, const SipMessage& msg) override {
    add(eventOf("ack", &msg));
  }
  void onSessionExpired(InviteSessionHandle) override { add(eventOf("sessionExpired", nullptr)); }
  void onIllegalNegotiation(InviteSessionHandle h, const SipMessage& msg) override {
    add(eventOf("illegalNegotiation", &msg));
    // Ending the call here keeps a failed negotiation from leaving a session open that the test
    // would wait on.
    h->end();
  }

  // --- DialogSetHandler ---
  void onTrying(AppDialogSetHandle, const SipMessage& msg) override {
    add(eventOf("trying", &msg));
  }
  void onNonDialogCreatingProvisional(AppDialogSetHandle, const SipMessage& msg) override {
    add(eventOf("nonDialogProvisional", &msg));
  }

  // --- RedirectHandler ---
  void onRedirectReceived(AppDialogSetHandle, const SipMessage& msg) override {
    add(eventOf("redirectReceived", &msg));
  }
  bool onTryingNextTarget(AppDialogSetHandle, const SipMessage& msg) override {
    add(eventOf("tryingNextTarget", &msg));
    // The user part tells the targets apart, so a test can check which were offered and in what
    // order. It includes a target that followRedirects then turns down.
    nextTargets.push_back(msg.header(h_RequestLine).uri().user().toString());
    return followRedirects;
  }
  std::vector<std::string> nextTargets;

  // --- Subscriptions of REFERs ---
  void onUpdatePending(ClientSubscriptionHandle h, const SipMessage& notify, bool) override {
    recordNotify(h, notify, "notifyPending");
  }
  void onUpdateActive(ClientSubscriptionHandle h, const SipMessage& notify, bool) override {
    recordNotify(h, notify, "notifyActive");
  }
  void onUpdateExtension(ClientSubscriptionHandle h, const SipMessage& notify, bool) override {
    recordNotify(h, notify, "notifyExtension");
  }
  void onTerminated(ClientSubscriptionHandle, const SipMessage* msg) override {
    // The message may be null, or a response when the subscription failed. Only a NOTIFY request
    // carries a status line, and the closing one arrives here instead of in the onUpdate
    // callbacks, so without this step the final status would be missing from notifyFrags.
    if (msg != nullptr && msg->isRequest()) {
      notifyFrags.push_back(fragOf(*msg));
    }
    add(eventOf("referSubscriptionEnded", msg));
  }
  void onNewSubscription(ClientSubscriptionHandle, const SipMessage&) override {}
  // A negative value tells the dialog layer not to retry.
  int onRequestRetry(ClientSubscriptionHandle, int, const SipMessage&) override { return -1; }
  void onNewSubscription(ServerSubscriptionHandle, const SipMessage& msg) override {
    add(eventOf("newSubscription", &msg));
  }
  void onTerminated(ServerSubscriptionHandle) override {}

 private:
  void acceptIfAsked(InviteSessionHandle h) {
    // The handle is of the base type; for a call this side made, the cast gives null and nothing
    // is accepted. The early check keeps a later offer in a running call from accepting the
    // session a second time.
    auto* server = dynamic_cast<ServerInviteSession*>(h.get());
    if (autoAccept && server != nullptr && server->isEarly()) {
      server->accept();
    }
  }
  void answerOffer(InviteSessionHandle h, const SdpContents& offer) {
    std::string direction = "sendrecv";
    if (mirrorHold) {
      const std::string offered = directionOf(offer.getBodyData().toString());
      // The answer takes the opposite role: an offer of "sendonly" (hold) gets "recvonly" and the
      // reverse, while "inactive" stays. An offer without a direction falls through to "sendrecv",
      // which is also what SDP assumes by default.
      direction = offered == "sendonly"   ? "recvonly"
                  : offered == "recvonly" ? "sendonly"
                  : offered == "inactive" ? "inactive"
                                          : "sendrecv";
    }
    // Port 41000 sets answers apart from offers, which use 40000 by default.
    h->provideAnswer(*audioSdp(direction, ++mVersion, 41000));
  }
  static std::string fragOf(const SipMessage& notify) {
    const std::string body = notify.getRawBody().toString();
    // "SIP/2.0 200 OK\r\n" gives "SIP/2.0 200 OK". With no carriage return find() yields npos and
    // the whole body is kept; an empty body gives "".
    return body.substr(0, body.find('\r'));
  }
  void recordNotify(ClientSubscriptionHandle h, const SipMessage& notify, const char* name) {
    notifyFrags.push_back(fragOf(notify));
    add(eventOf(name, &notify));
    // Accepting answers the NOTIFY, so that the peer can go on to its next one.
    h->acceptUpdate();
  }

  // Shared by answers and offers of all sessions and never reset, so each description made here
  // has a higher version than the one before.
  int mVersion = 1;
};

}  // namespace resip::test
