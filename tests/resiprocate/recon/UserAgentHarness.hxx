#pragma once

// A user agent on its own stack and threads, as the module runs it, with a
// subclass that records what reaches the module's side.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recon/ConversationProfile.hxx"
#include "recon/UserAgent.hxx"
#include "recon/UserAgentMasterProfile.hxx"
#include "resiprocate/recon/RecordingConversationManager.hxx"
#include "stack/SipMessage.hxx"

namespace recon::test {

// Events of the user agent's hooks, in order; any thread may wait for them.
class RecordingUserAgent : public UserAgent {
 public:
  struct Event {
    std::string kind;  // "registered", "failed", "removed", "transport", "timeout",
                       // "subscription-created", "notify", "subscription-ended"
    uint32_t handle = 0;
    std::string text;  // status line, body or reason
    int number = 0;    // bound port, status code, timer id
  };

  using UserAgent::UserAgent;

  void onRegistrationSuccess(uint32_t handle, const resip::SipMessage& response) override {
    add({"registered", handle, statusText(response), 0});
  }
  void onRegistrationFailure(uint32_t handle, const resip::SipMessage& response) override {
    add({"failed", handle, statusText(response), 0});
  }
  void onRegistrationRemoved(uint32_t handle, const resip::SipMessage& response) override {
    add({"removed", handle, statusText(response), 0});
  }
  void onTransportCreated(resip::TransportKey id, int boundPort, const TransportInfo&) override {
    add({"transport", id, std::string(), boundPort});
  }
  void accUpdate(uint32_t, std::unique_ptr<AccountUpdate>, const resip::Uri&) override {}
  void onApplicationTimeout(uint32_t timerId, int64_t durationMs, uint32_t seq) override {
    add({"timeout", seq, std::to_string(durationMs), int(timerId)});
  }
  void onSubscriptionCreated(uint32_t handle, const resip::SipMessage&) override {
    add({"subscription-created", handle, std::string(), 0});
  }
  void onSubscriptionNotify(uint32_t handle, const resip::Data& body) override {
    add({"notify", handle, body.toString(), 0});
  }
  void onSubscriptionTerminated(uint32_t handle, int statusCode,
                                const resip::Data& reason) override {
    add({"subscription-ended", handle, reason.toString(), statusCode});
  }

  // The first event of that kind (and handle, unless 0) within ms.
  bool waitFor(const std::string& kind, uint32_t handle, Event& found, int ms = 5000) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      for (const Event& event : mEvents) {
        if (event.kind == kind && (handle == 0 || event.handle == handle)) {
          found = event;
          return true;
        }
      }
      return false;
    });
  }
  std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents;
  }

 private:
  static std::string statusText(const resip::SipMessage& response) {
    const resip::StatusLine& status = response.header(resip::h_StatusLine);
    return std::to_string(status.statusCode()) + " " + status.reason().toString();
  }
  void add(Event event) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.push_back(std::move(event));
    mChanged.notify_all();
  }

  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<Event> mEvents;
};

// The conversation manager, the master profile and the user agent; start()
// runs the stack thread and a SIP processing thread as the module does.
class UserAgentHarness {
 public:
  // setUpMaster (may be empty) fills the master profile before the user
  // agent is made.
  explicit UserAgentHarness(
      const std::function<void(UserAgentMasterProfile&)>& setUpMaster = nullptr)
      : mMasterProfile(std::make_shared<UserAgentMasterProfile>()) {
    if (setUpMaster) {
      setUpMaster(*mMasterProfile);
    }
    mUserAgent = std::make_unique<RecordingUserAgent>(mConversationManager, mMasterProfile);
  }
  ~UserAgentHarness() { stop(); }
  UserAgentHarness(const UserAgentHarness&) = delete;
  UserAgentHarness& operator=(const UserAgentHarness&) = delete;

  void start() {
    mUserAgent->startStackThread();
    mSipThread = std::thread([this] {
      while (!mUserAgent->isDumDeletable()) {
        mUserAgent->process(100);
      }
    });
  }
  // Shuts the user agent down; returns once both threads ended.
  void stop() {
    if (!mSipThread.joinable()) {
      return;
    }
    mUserAgent->shutdown();
    mSipThread.join();
    mUserAgent->stopStackThread();
  }

  RecordingUserAgent& userAgent() { return *mUserAgent; }
  RecordingConversationManager& manager() { return mConversationManager; }
  UserAgentMasterProfile& master() { return *mMasterProfile; }
  const std::shared_ptr<UserAgentMasterProfile>& masterPointer() { return mMasterProfile; }

  // A UDP, TCP or TLS transport on 127.0.0.1, any port; its bound port once
  // the stack made it (0 when it did not within a few seconds).
  int addTransport(resip::TransportType protocol, resip::TransportKey& id) {
    TransportInfo info;
    info.protocol = protocol;
    info.ipInterface = "127.0.0.1";
    id = mUserAgent->addTransport(info);
    RecordingUserAgent::Event created;
    return mUserAgent->waitFor("transport", id, created) ? created.number : 0;
  }

  // An account of user at server (host:port) on the transport.
  std::shared_ptr<ConversationProfile> account(const std::string& user, const std::string& server,
                                               resip::TransportKey transportId,
                                               const std::string& transport = "udp") {
    auto profile = std::make_shared<ConversationProfile>(mMasterProfile);
    profile->setDefaultFrom(resip::NameAddr(
        resip::Data("<sip:" + user + "@" + server + ";transport=" + transport + ">")));
    profile->setDigestCredential(resip::Data(server), resip::Data(user), "secret");
    profile->transportId = transportId;
    profile->udpTransport = transport == "udp";
    return profile;
  }

 private:
  RecordingConversationManager mConversationManager;
  std::shared_ptr<UserAgentMasterProfile> mMasterProfile;
  std::unique_ptr<RecordingUserAgent> mUserAgent;
  std::thread mSipThread;
};

}  // namespace recon::test
