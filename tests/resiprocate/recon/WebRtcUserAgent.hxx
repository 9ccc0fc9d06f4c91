#pragma once

// A user agent whose calls carry media through the WebRTC call leg and the
// media stack adapter over the library stand-in, its hooks recorded as the
// recording manager does. Made inside a private network namespace, its
// media stays on loopback.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "recon/LibWebRTCMediaStackAdapter.hxx"
#include "resiprocate/recon/UserAgentHarness.hxx"

namespace recon::test {

class WebRtcConversationManager : public RecordingConversationManager {
 public:
  explicit WebRtcConversationManager(const MediaInitSettings& settings) {
    releaseMediaStackAdapter();
    auto adapter = std::make_unique<LibWebRTCMediaStackAdapter>(*this);
    adapter->initialize(settings);
    mMedia = adapter.get();
    setMediaStackAdapter(std::move(adapter));
  }
  ~WebRtcConversationManager() override { mMedia->shutdown(); }

  // The WebRTC call leg, not the recording manager's test leg.
  RemoteParticipant* createRemoteParticipantInstance(ParticipantHandle handle,
                                                     resip::DialogUsageManager& dum,
                                                     RemoteParticipantDialogSet& dialogSet,
                                                     bool isInitialOutgoingLeg) override {
    return ConversationManager::createRemoteParticipantInstance(handle, dum, dialogSet,
                                                                isInitialOutgoingLeg);
  }

  LibWebRTCMediaStackAdapter& media() { return *mMedia; }

 private:
  LibWebRTCMediaStackAdapter* mMedia = nullptr;
};

// Runs a function on the SIP processing thread.
class FunctionCmd : public resip::DumCommandAdapter {
 public:
  explicit FunctionCmd(std::function<void()> work) : mWork(std::move(work)) {}
  void executeCommand() override {
    mWork();
    mDone.set_value();
  }
  std::ostream& encode(std::ostream& str) const override { return str << " FunctionCmd: "; }
  std::future<void> done() { return mDone.get_future(); }

 private:
  std::function<void()> mWork;
  std::promise<void> mDone;
};

class WebRtcUserAgent {
 public:
  explicit WebRtcUserAgent(const MediaInitSettings& settings = MediaInitSettings())
      : mManager(settings),
        mMasterProfile(std::make_shared<UserAgentMasterProfile>()),
        mUserAgent(std::make_unique<RecordingUserAgent>(mManager, mMasterProfile)) {}
  ~WebRtcUserAgent() { stop(); }
  WebRtcUserAgent(const WebRtcUserAgent&) = delete;
  WebRtcUserAgent& operator=(const WebRtcUserAgent&) = delete;

  using Customise = std::function<void(ConversationProfile&)>;

  // Starts the threads and adds an account of user on a UDP transport of
  // 127.0.0.1, customised before it is added; false when no transport came.
  bool start(const std::string& user, const Customise& customise = nullptr) {
    if (!startTransport("127.0.0.1")) {
      return false;
    }
    addAccount(user, customise);
    return true;
  }
  // Starts the threads and a UDP transport on address (every IPv4 address
  // when empty); false when no transport came.
  bool startTransport(const std::string& address) {
    mUserAgent->startStackThread();
    mSipThread = std::thread([this] {
      while (!mUserAgent->isDumDeletable()) {
        mUserAgent->process(100);
      }
    });
    TransportInfo info;
    info.protocol = resip::UDP;
    info.ipInterface = address;
    mTransport = mUserAgent->addTransport(info);
    RecordingUserAgent::Event created;
    if (!mUserAgent->waitFor("transport", mTransport, created)) {
      return false;
    }
    mPort = created.number;
    return true;
  }
  // Adds an account of user on the transport, customised before it is
  // added.
  void addAccount(const std::string& user, const Customise& customise = nullptr) {
    auto profile = std::make_shared<ConversationProfile>(mMasterProfile);
    const std::string server = "127.0.0.1:" + std::to_string(mPort);
    profile->setDefaultFrom(
        resip::NameAddr(resip::Data("<sip:" + user + "@" + server + ";transport=udp>")));
    profile->transportId = mTransport;
    profile->udpTransport = true;
    profile->setDefaultRegistrationTime(0);
    // The media's address before the user agent has found the transport's.
    profile->preferredLocalIp = "127.0.0.1";
    if (customise) {
      customise(*profile);
    }
    mAccount = mUserAgent->addConversationProfile(profile, true);
    mProfile = profile;
  }
  // Runs work on the SIP processing thread; false when it did not run
  // within five seconds.
  bool onSipThread(std::function<void()> work) {
    auto command = std::make_unique<FunctionCmd>(std::move(work));
    std::future<void> done = command->done();
    mManager.postCommand(std::move(command));
    return done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  }
  void stop() {
    if (!mSipThread.joinable()) {
      return;
    }
    mUserAgent->shutdown();
    mSipThread.join();
    mUserAgent->stopStackThread();
  }

  WebRtcConversationManager& manager() { return mManager; }
  uint32_t account() const { return mAccount; }
  // The account's profile: the SIP processing thread's once calls exist.
  ConversationProfile& profile() { return *mProfile; }
  int port() const { return mPort; }
  // The SIP address of user at this agent.
  std::string uri(const std::string& user) const {
    return "<sip:" + user + "@127.0.0.1:" + std::to_string(mPort) + ">";
  }

 private:
  WebRtcConversationManager mManager;
  std::shared_ptr<UserAgentMasterProfile> mMasterProfile;
  std::unique_ptr<RecordingUserAgent> mUserAgent;
  std::thread mSipThread;
  std::shared_ptr<ConversationProfile> mProfile;
  resip::TransportKey mTransport = 0;
  uint32_t mAccount = 0;
  int mPort = 0;
};

}  // namespace recon::test
