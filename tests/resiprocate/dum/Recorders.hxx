/*
 * Turns the callbacks of registrations, subscriptions, publications, pager messages and
 * out-of-dialog requests into an ordered log that a test can query. Each callback reduces its
 * message to an Event through eventOf and appends it to the EventLog its recorder inherits. Some
 * recorders also act: they accept subscription updates and answer incoming requests, so the
 * exchange goes on without the test's help. Public fields carry state both ways: saved handles and
 * texts for the test to read, preset answers for the callbacks to return.
 */
#pragma once

// Handlers that record what the dialog layer tells them, for the tests.

#include <functional>
#include <string>
#include <vector>

#include "dum/ClientPagerMessage.hxx"
#include "dum/ClientPagerMessageHandler.hxx"
#include "dum/ClientPublication.hxx"
#include "dum/ClientPublicationHandler.hxx"
#include "dum/ClientRegistration.hxx"
#include "dum/ClientRegistrationHandler.hxx"
#include "dum/ClientSubscription.hxx"
#include "dum/ClientSubscriptionHandler.hxx"
#include "dum/OutOfDialogHandler.hxx"
#include "dum/ServerOutOfDialogReq.hxx"
#include "dum/ServerPagerMessage.hxx"
#include "dum/ServerPagerMessageHandler.hxx"
#include "stack/Contents.hxx"
#include "stack/SipMessage.hxx"

namespace resip::test {

// One handler call: its name, the status code of the message (0 for a
// request or none) and the message's body.
struct Event {
  std::string name;
  int code = 0;
  std::string body;
};

// Copies what it needs, so the event stays usable after the callback's message is gone. A null
// message gives code 0 and an empty body.
inline Event eventOf(const std::string& name, const SipMessage* msg) {
  Event event;
  event.name = name;
  if (msg != nullptr) {
    // Only a response has a status line, so the kind is checked before it is read: a 200 gives
    // 200, a NOTIFY gives 0.
    event.code = msg->isResponse() ? msg->header(h_StatusLine).statusCode() : 0;
    event.body = msg->getRawBody().toString();
  }
  return event;
}

// Entries stay in order of arrival and are not removed, so counts only grow. To wait for a second
// "success", wait for a count of 2, not for a new 1.
class EventLog {
 public:
  void add(Event event) { mEvents.push_back(std::move(event)); }
  size_t count(const std::string& name) const {
    size_t n = 0;
    for (const Event& event : mEvents) {
      n += event.name == name ? 1 : 0;
    }
    return n;
  }
  // This refers to the live log. A later add may move the entries, so don't hold a reference to
  // one across further callbacks.
  const std::vector<Event>& all() const { return mEvents; }
  // Needs at least one recorded event; check count first.
  const Event& last() const { return mEvents.back(); }
  // Gives text for failure messages, such as "retry(503) success(200) ".
  std::string names() const {
    std::string text;
    for (const Event& event : mEvents) {
      text += event.name + "(" + std::to_string(event.code) + ") ";
    }
    return text;
  }

 private:
  std::vector<Event> mEvents;
};

class RegistrationRecorder : public ClientRegistrationHandler, public EventLog {
 public:
  void onSuccess(ClientRegistrationHandle h, const SipMessage& response) override {
    handle = h;
    // A snapshot at the latest success; later changes to the contacts don't alter it.
    allContacts = h->allContacts().size();
    add(eventOf("success", &response));
  }
  void onRemoved(ClientRegistrationHandle /*h*/, const SipMessage& response) override {
    add(eventOf("removed", &response));
  }
  int onRequestRetry(ClientRegistrationHandle /*h*/, int retrySeconds,
                     const SipMessage& response) override {
    add(eventOf("retry", &response));
    // Keeps the delay the layer passed in, apart from the answer given back. It stays -1 until a
    // retry is asked about.
    lastRetryMinimum = retrySeconds;
    return retryAnswer;
  }
  void onFailure(ClientRegistrationHandle /*h*/, const SipMessage& response) override {
    add(eventOf("failure", &response));
    // The event holds only code and body, so the whole text is kept for checks on headers.
    lastFailure = response.toData().toString();
  }
  bool isAppInBackground(ClientRegistrationHandle /*h*/) override { return inBackground; }
  void onFlowTerminated(ClientRegistrationHandle /*h*/) override {
    add(eventOf("flow terminated", nullptr));
  }

  ClientRegistrationHandle handle;
  std::string lastFailure;
  size_t allContacts = 0;
  // Set it before the retry callback can run. By resiprocate's convention -1 declines the retry, 0
  // retries at once and a positive number is a delay in seconds.
  int retryAnswer = -1;
  int lastRetryMinimum = -1;
  bool inBackground = false;
};

// The three update callbacks share one path and differ only in the name logged.
class SubscriptionRecorder : public ClientSubscriptionHandler, public EventLog {
 public:
  void onUpdatePending(ClientSubscriptionHandle h, const SipMessage& notify,
                       bool outOfOrder) override {
    update("pending", h, notify, outOfOrder);
  }
  void onUpdateActive(ClientSubscriptionHandle h, const SipMessage& notify,
                      bool outOfOrder) override {
    update("active", h, notify, outOfOrder);
  }
  void onUpdateExtension(ClientSubscriptionHandle h, const SipMessage& notify,
                         bool outOfOrder) override {
    update("extension", h, notify, outOfOrder);
  }
  // The message may be null here, for an end that no message brought; it is then logged with code
  // 0.
  void onTerminated(ClientSubscriptionHandle /*h*/, const SipMessage* msg) override {
    add(eventOf("terminated", msg));
  }
  // Only saves the handle and logs; accepting the NOTIFY is left to the update callbacks.
  void onNewSubscription(ClientSubscriptionHandle h, const SipMessage& notify) override {
    handle = h;
    add(eventOf("new", &notify));
  }
  int onRequestRetry(ClientSubscriptionHandle /*h*/, int /*retrySeconds*/,
                     const SipMessage& msg) override {
    add(eventOf("retry", &msg));
    return retryAnswer;
  }

  ClientSubscriptionHandle handle;
  int retryAnswer = -1;
  size_t outOfOrder = 0;

 private:
  void update(const std::string& name, ClientSubscriptionHandle h, const SipMessage& notify,
              bool late) {
    handle = h;
    // Counts late updates over the whole subscription. The parameter has another name than the
    // member so that the sum reaches the member.
    outOfOrder += late ? 1 : 0;
    add(eventOf(name, &notify));
    // The layer expects each update to be accepted or rejected. It comes last, so the event is
    // already logged when the answer goes out.
    h->acceptUpdate();
  }
};

class PublicationRecorder : public ClientPublicationHandler, public EventLog {
 public:
  void onSuccess(ClientPublicationHandle h, const SipMessage& status) override {
    handle = h;
    add(eventOf("success", &status));
  }
  void onRemove(ClientPublicationHandle /*h*/, const SipMessage& status) override {
    add(eventOf("removed", &status));
  }
  void onFailure(ClientPublicationHandle /*h*/, const SipMessage& status) override {
    add(eventOf("failure", &status));
  }
  int onRequestRetry(ClientPublicationHandle /*h*/, int /*retrySeconds*/,
                     const SipMessage& status) override {
    add(eventOf("retry", &status));
    // The answer is fixed, so a test cannot make a publication retry through this recorder.
    return -1;
  }
  void onStaleUpdate(ClientPublicationHandle /*h*/, const SipMessage& status) override {
    add(eventOf("stale", &status));
  }

  // Assigned on success only; don't use it before a "success" is logged.
  ClientPublicationHandle handle;
};

// Serves both ends of a MESSAGE: "sent" and "failed" come from the sending side, "arrived" from
// the receiving one.
class PagerRecorder : public ClientPagerMessageHandler,
                      public ServerPagerMessageHandler,
                      public EventLog {
 public:
  void onSuccess(ClientPagerMessageHandle /*h*/, const SipMessage& status) override {
    add(eventOf("sent", &status));
  }
  void onFailure(ClientPagerMessageHandle /*h*/, const SipMessage& status,
                 std::unique_ptr<Contents> /*contents*/) override {
    add(eventOf("failed", &status));
  }
  void onMessageArrived(ServerPagerMessageHandle h, const SipMessage& message) override {
    add(eventOf("arrived", &message));
    // accept makes the response and send passes it on; without both, the sender would get no
    // answer from this handler.
    h->send(h->accept());
  }
};

class OutOfDialogRecorder : public OutOfDialogHandler, public EventLog {
 public:
  void onSuccess(ClientOutOfDialogReqHandle /*h*/, const SipMessage& response) override {
    add(eventOf("success", &response));
    // Full text, so headers of an OPTIONS answer can be checked. A failure leaves the previous
    // text in place.
    lastResponse = response.toData().toString();
  }
  void onFailure(ClientOutOfDialogReqHandle /*h*/, const SipMessage& response) override {
    add(eventOf("failure", &response));
  }
  void onReceivedRequest(ServerOutOfDialogReqHandle h, const SipMessage& request) override {
    add(eventOf("request", &request));
    // OPTIONS gets the layer's own answer to a capability query, other methods a plain 200.
    h->send(request.method() == OPTIONS ? h->answerOptions() : h->accept(200));
  }

  std::string lastResponse;
};

}  // namespace resip::test
