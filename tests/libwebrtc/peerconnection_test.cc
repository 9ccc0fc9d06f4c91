/*
 * Drives one peer connection without a second peer and checks its states, transceivers, codec
 * preferences, error texts and shutdown order. A fixture builds the connection from a factory and
 * registers an observer that stores notice names, which tests read back by waiting on the
 * recorder. Operations that finish through callbacks go through a helper that turns the success or
 * failure handler into one Outcome, including the thread it ran on. The connection has to be
 * closed or released before the base fixture tears the factory down. Two small tests at the end
 * cover constraints and ICE candidates and need no connection.
 */
#include "rtc_peerconnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "factory_fixture.h"
#include "notice_recorder.h"
#include "rtc_rtp_encoding_parameters.h"
#include "rtc_rtp_transceiver_init.h"

namespace {

using libwebrtc::RTCMediaType;
using libwebrtc::RTCRtpTransceiverDirection;
using libwebrtc::RTCSignalingState;
using libwebrtc::scoped_refptr;
using libwebrtc::string;
using libwebrtc::vector;

// Records the name of each notice.
class RecordingObserver : public libwebrtc::RTCPeerConnectionObserver {
 public:
  void OnSignalingStateChanged(RTCSignalingState) override { notices.record("signaling"); }
  void OnPeerConnectionStateChanged(libwebrtc::RTCPeerConnectionState) override {
    notices.record("connection");
  }
  void OnIceGatheringStateChanged(libwebrtc::RTCIceGatheringState) override {
    notices.record("gathering");
  }
  void OnIceConnectionStateChanged(libwebrtc::RTCIceConnectionState) override {
    notices.record("ice");
  }
  void OnIceCandidate(scoped_refptr<libwebrtc::RTCIceCandidate>) override {
    notices.record("candidate");
  }
  void OnIceCandidateError(const string&, int, const string&, int, const string&) override {
    notices.record("candidate-error");
  }
  void OnIceCandidatesRemoved(const vector<scoped_refptr<libwebrtc::RTCIceCandidate>>&) override {
    notices.record("candidates-removed");
  }
  void OnIceConnectionReceivingChange(bool) override { notices.record("receiving"); }
  void OnRenegotiationNeeded() override { notices.record("renegotiation"); }
  void OnTrack(scoped_refptr<libwebrtc::RTCRtpTransceiver>) override { notices.record("track"); }
  void OnAddTrack(scoped_refptr<libwebrtc::RTCRtpReceiver>) override {
    notices.record("add-track");
  }
  void OnRemoveTrack(scoped_refptr<libwebrtc::RTCRtpReceiver>) override {
    notices.record("remove-track");
  }
  void CandidatePairChanged(const string&, const string&, int) override { notices.record("pair"); }

  // Filled from the callbacks, which run on a different thread from the test, so a test waits for
  // a count before it looks at the entries.
  libwebrtc_test::NoticeRecorder<std::string> notices;
};

// What a completion handler reported. The error text is filled by the failure path, and the thread
// is the one the handler ran on, so a test can compare it with its own.
struct Outcome {
  bool success = false;
  std::string error;
  std::thread::id thread;
};

class PeerConnectionTest : public libwebrtc_test::FactoryFixture {
 protected:
  void SetUp() override {
    FactoryFixture::SetUp();
    libwebrtc::RTCConfiguration configuration;
    configuration.call_id = 201;
    pc_ = factory_->Create(configuration, libwebrtc::RTCMediaConstraints::Create());
    ASSERT_TRUE(pc_);
    // The connection gets a plain pointer to a fixture member, so the observer has to outlive the
    // connection's use of it.
    pc_->RegisterRTCPeerConnectionObserver(&observer_);
  }

  void TearDown() override {
    // Null when creation failed in SetUp or when a test has already released the connection
    // itself.
    if (pc_) {
      pc_->Close();
      // The reference is dropped here because the base TearDown handles the factory next, and the
      // connection came from that factory.
      pc_ = nullptr;
    }
    FactoryFixture::TearDown();
  }

  // Each call makes a new source and a new track, though the label is the same each time.
  scoped_refptr<libwebrtc::RTCMediaTrack> audioTrack() {
    return factory_->CreateAudioTrack(factory_->CreateAudioSource(1, 1), "VeltoAudio");
  }

  // Runs one completion-based operation and waits (bounded) for its answer.
  template <typename Start>
  static Outcome await(Start start) {
    // Both handlers capture the promise, and a promise cannot be copied, so they share ownership
    // of it. That also keeps it alive until the last handler is gone, whichever of the two is
    // called.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    start(promise);
    EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return future.get();
  }
  // An offer, counting the handlers the connection calls.
  Outcome createOfferCounting(const std::shared_ptr<std::atomic<int>>& calls) {
    // The inner lambda receives the shared promise from await. Capturing by reference is enough
    // there because it runs before await returns, while the handlers outlive that call and copy
    // what they need.
    return await([&](auto promise) {
      pc_->CreateOffer(
          [promise, calls](const string&, const string&) {
            // Counted before the promise is set: the test reads the counter as soon as the future
            // is ready, and a later increment could be missed. A second handler call would also be
            // counted before set_value throws for an already satisfied promise.
            ++*calls;
            promise->set_value({true, "", std::this_thread::get_id()});
          },
          [promise, calls](const char* error) {
            ++*calls;
            fail(promise, error);
          },
          libwebrtc::RTCMediaConstraints::Create());
    });
  }
  // Shared by the failure handlers. It has to run inside the handler itself, since it takes the
  // current thread as the one that delivered the error.
  static void fail(const std::shared_ptr<std::promise<Outcome>>& promise, const char* error) {
    promise->set_value({false, error, std::this_thread::get_id()});
  }

  // Declared before the connection, so it is destroyed after it: members are destroyed in reverse
  // order.
  RecordingObserver observer_;
  scoped_refptr<libwebrtc::RTCPeerConnection> pc_;
};

TEST_F(PeerConnectionTest, CreatedStableAndClosedOnce) {
  EXPECT_TRUE(pc_->IsInitialized());
  EXPECT_EQ(pc_->signaling_state(), RTCSignalingState::kStable);
  EXPECT_TRUE(pc_->transceivers().empty());
  pc_->Close();
  EXPECT_EQ(pc_->signaling_state(), RTCSignalingState::kClosed);
  // Closing again must be harmless and leave the state at closed.
  pc_->Close();
  EXPECT_EQ(pc_->signaling_state(), RTCSignalingState::kClosed);
  // A closed connection answers with a null transceiver instead of adding one.
  EXPECT_FALSE(pc_->AddTransceiver(RTCMediaType::kAudio));
}

TEST_F(PeerConnectionTest, TransceiverFromInitCarriesTrackAndDirection) {
  auto encoding = libwebrtc::RTCRtpEncodingParameters::Create();
  encoding->set_max_bitrate_bps(600000);
  auto init = libwebrtc::RTCRtpTransceiverInit::Create(RTCRtpTransceiverDirection::kSendRecv,
                                                       vector<string>(), {encoding});
  EXPECT_EQ(init->send_encodings()[0]->max_bitrate_bps(), 600000);
  auto track = audioTrack();
  auto transceiver = pc_->AddTransceiver(track, init);
  ASSERT_TRUE(transceiver);
  EXPECT_EQ(transceiver->media_type(), RTCMediaType::kAudio);
  EXPECT_EQ(transceiver->direction(), RTCRtpTransceiverDirection::kSendRecv);
  // Compares ids, so the check holds whether or not the sender hands back the same wrapper object.
  EXPECT_EQ(transceiver->sender()->track()->id(), track->id());
  EXPECT_TRUE(transceiver->sender()->dtmf_sender());
  EXPECT_EQ(transceiver->receiver()->track()->kind().std_string(), "audio");
  ASSERT_EQ(pc_->transceivers().size(), 1u);
  EXPECT_EQ(pc_->transceivers()[0], transceiver);

  // The notice arrives asynchronously. Without this wait the list could still be empty, and
  // front() on an empty list is undefined.
  ASSERT_TRUE(observer_.notices.waitFor(1));
  EXPECT_EQ(observer_.notices.notices().front(), "renegotiation");
  EXPECT_NE(observer_.notices.threads().front(), std::this_thread::get_id());
}

TEST_F(PeerConnectionTest, AddTrackReusesAnIdleSenderOfItsKind) {
  auto transceiver = pc_->AddTransceiver(RTCMediaType::kAudio);
  ASSERT_TRUE(transceiver);
  // A transceiver added by kind alone has a sender without a track, which is what makes it idle
  // and open to reuse below.
  EXPECT_FALSE(transceiver->sender()->track());
  auto sender = pc_->AddTrack(audioTrack(), vector<string>());
  // The track lands in the existing sender, so the transceiver count stays at one rather than
  // growing to two.
  EXPECT_EQ(sender, transceiver->sender());
  EXPECT_EQ(pc_->transceivers().size(), 1u);
  EXPECT_TRUE(pc_->RemoveTrack(sender));
  // Removing a track empties the sender but keeps it, so the connection still lists one sender and
  // one receiver.
  EXPECT_FALSE(sender->track());
  EXPECT_EQ(pc_->senders().size(), 1u);
  EXPECT_EQ(pc_->receivers().size(), 1u);
}

TEST_F(PeerConnectionTest, DirectionAndCodecPreferencesFollowTheRules) {
  auto audio = pc_->AddTransceiver(RTCMediaType::kAudio);
  auto video = pc_->AddTransceiver(RTCMediaType::kVideo);
  // The call returns an error text, and an empty one means success. The refused change to stopped
  // must leave the earlier receive-only direction in place.
  EXPECT_TRUE(audio->SetDirectionWithError(RTCRtpTransceiverDirection::kRecvOnly).empty());
  EXPECT_FALSE(audio->SetDirectionWithError(RTCRtpTransceiverDirection::kStopped).empty());
  EXPECT_EQ(audio->direction(), RTCRtpTransceiverDirection::kRecvOnly);

  // Letters of the other kind, unsupported codecs (J G729) and repeats are skipped.
  ASSERT_TRUE(factory_->SetCodecPreferences(audio, "GJPAGH", RTCMediaType::kAudio));
  // Traced through "GJPAGH": G gives PCMA, J is unsupported, P belongs to video, A gives opus, the
  // second G is a repeat and H gives telephone-event. The order of the letters is the order of
  // preference.
  EXPECT_EQ(audio->codec_preferences().std_vector(),
            (std::vector<string>{"PCMA", "opus", "telephone-event"}));
  ASSERT_TRUE(factory_->SetCodecPreferences(video, "QP", RTCMediaType::kVideo));
  EXPECT_EQ(video->codec_preferences().std_vector(), (std::vector<string>{"VP8", "H264"}));
  EXPECT_FALSE(factory_->SetCodecPreferences(video, "QP", RTCMediaType::kAudio));
  // With J skipped nothing remains, and a list that names no usable codec is refused.
  EXPECT_FALSE(factory_->SetCodecPreferences(audio, "J", RTCMediaType::kAudio));
  EXPECT_EQ(audio->codec_preferences().size(), 3u);  // a refused list changes nothing
  ASSERT_TRUE(factory_->SetCodecPreferences(audio, "", RTCMediaType::kAudio));
  EXPECT_TRUE(audio->codec_preferences().empty());
}

TEST_F(PeerConnectionTest, DescriptionFailuresComeOnceWithAClearText) {
  struct Case {
    const char* name;
    std::function<Outcome()> run;
    const char* expected;
  };
  // Applies a description on the local or remote side and waits for the result. It returns an
  // Outcome, so each table entry can be a plain call.
  auto set = [&](bool local, const char* sdp, const char* type) {
    return await([&](auto promise) {
      auto success = [promise] { promise->set_value({true, "", std::this_thread::get_id()}); };
      auto failure = [promise](const char* error) { fail(promise, error); };
      if (local) {
        pc_->SetLocalDescription(sdp, type, success, failure);
      } else {
        pc_->SetRemoteDescription(sdp, type, success, failure);
      }
    });
  };
  // The cases run in order on the same connection, so each refused description must leave the
  // state unchanged. After the garbage offer fails, for example, an answer is still refused for
  // want of an offer. The last case offers one m-line while the fixture has added no transceivers,
  // hence 1 against 0.
  const Case cases[] = {
      {"garbage", [&] { return set(false, "hello", "offer"); },
       "Failed to parse the remote description: Invalid SDP line 1 (hello): not of the form "
       "<type>=<value>"},
      {"answer without offer", [&] { return set(false, "v=0\r\n", "answer"); },
       "a remote answer needs a local offer first"},
      {"local answer without offer", [&] { return set(true, "v=0\r\n", "answer"); },
       "a local answer needs a remote offer first"},
      {"unknown type", [&] { return set(false, "v=0\r\n", "rollback"); },
       "unknown description type \"rollback\""},
      {"answer created without offer",
       [&] {
         return await([&](auto promise) {
           pc_->CreateAnswer(
               [promise](const string&, const string&) {
                 promise->set_value({true, "", std::this_thread::get_id()});
               },
               [promise](const char* error) { fail(promise, error); },
               libwebrtc::RTCMediaConstraints::Create());
         });
       },
       "an answer needs a remote offer first"},
      {"local offer with other m-lines",
       [&] { return set(true, "v=0\r\nm=audio 9 RTP/AVP 0\r\n", "offer"); },
       "the local description has 1 m-lines where the connection has 0"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = c.run();
    EXPECT_FALSE(outcome.success) << c.name;
    EXPECT_EQ(outcome.error, c.expected) << c.name;
    // Even errors that could be found at once are delivered from another thread, not from inside
    // the call.
    EXPECT_NE(outcome.thread, std::this_thread::get_id()) << c.name;
  }
  EXPECT_FALSE(pc_->AddCandidate("0", 0, "not a candidate"));
  // Candidates before the remote description wait for it.
  EXPECT_TRUE(pc_->AddCandidate("0", 0, "candidate:1 1 udp 1 127.0.0.1 5000 typ host"));
}

TEST_F(PeerConnectionTest, StatisticsOfAnIdleConnectionAreEmpty) {
  // Here success does not mean that the call worked but that the list of reports was empty. A
  // failed call also yields false, so one check covers both.
  const Outcome stats = await([&](auto promise) {
    EXPECT_TRUE(pc_->GetStats(
        [promise](const vector<scoped_refptr<libwebrtc::MediaRTCStats>>& reports) {
          promise->set_value({reports.empty(), "", std::this_thread::get_id()});
        },
        [promise](const char* error) { fail(promise, error); }));
  });
  EXPECT_TRUE(stats.success);
}

TEST_F(PeerConnectionTest, ClosedConnectionReportsNoMoreNoticesAndFailsOperations) {
  pc_->Close();
  // On an open connection this would raise a renegotiation notice. Closing first must suppress it,
  // and closing must not record a notice of its own either.
  pc_->AddTransceiver(RTCMediaType::kAudio);
  const Outcome answer = await([&](auto promise) {
    pc_->CreateAnswer(
        [promise](const string&, const string&) {
          promise->set_value({true, "", std::this_thread::get_id()});
        },
        [promise](const char* error) { fail(promise, error); },
        libwebrtc::RTCMediaConstraints::Create());
  });
  EXPECT_FALSE(answer.success);
  EXPECT_TRUE(observer_.notices.notices().empty());
}

TEST_F(PeerConnectionTest, CompletionsStillArriveAfterTheFactoryTerminates) {
  factory_->Terminate();
  auto calls = std::make_shared<std::atomic<int>>(0);
  const Outcome offer = createOfferCounting(calls);
  // Whether the offer succeeds is left open here. What counts is that exactly one handler runs,
  // and not on the calling thread.
  EXPECT_NE(offer.thread, std::this_thread::get_id());
  EXPECT_EQ(*calls, 1);
}

TEST_F(PeerConnectionTest, OperationsAfterTheLibraryTerminatesFailOnce) {
  libwebrtc::LibWebRTC::Terminate();
  auto calls = std::make_shared<std::atomic<int>>(0);
  const Outcome offer = createOfferCounting(calls);
  EXPECT_FALSE(offer.success);
  EXPECT_EQ(offer.error, "the library is terminated");
  EXPECT_EQ(*calls, 1);
}

TEST_F(PeerConnectionTest, ReleasedWithoutCloseFreesEverything) {
  pc_->AddTransceiver(RTCMediaType::kVideo);
  // The observer is detached first, since the connection is then released without being closed.
  // With the pointer null, TearDown skips its own Close.
  pc_->DeRegisterRTCPeerConnectionObserver();
  pc_ = nullptr;  // the leak checker of the sanitizer build verifies the release
}

TEST(MediaConstraintsTest, LaterValueOfAKeyWins) {
  auto constraints = libwebrtc::RTCMediaConstraints::Create();
  constraints->AddMandatoryConstraint("IceRestart", "false");
  constraints->AddMandatoryConstraint("IceRestart", "true");
  string value = "untouched";
  // Mandatory and optional constraints are looked up separately, and a failed lookup must leave
  // the caller's string as it was.
  EXPECT_FALSE(constraints->GetOptionalConstraint("IceRestart", value));
  EXPECT_EQ(value.std_string(), "untouched");
  ASSERT_TRUE(constraints->GetMandatoryConstraint("IceRestart", value));
  EXPECT_EQ(value.std_string(), "true");
}

TEST(IceCandidateTest, KeepsItsFields) {
  // The mid and the m-line index differ on purpose of the check, 0 against 1, so swapping the two
  // fields would be noticed.
  auto candidate = libwebrtc::RTCIceCandidate::Create("candidate:1 1 udp 2 ::1 9 typ host", "0", 1);
  EXPECT_EQ(candidate->candidate().std_string(), "candidate:1 1 udp 2 ::1 9 typ host");
  EXPECT_EQ(candidate->sdp_mid().std_string(), "0");
  EXPECT_EQ(candidate->sdp_mline_index(), 1);
}

}  // namespace
