#ifndef TESTS_LIBWEBRTC_AUDIO_CALL_H_
#define TESTS_LIBWEBRTC_AUDIO_CALL_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "peer_pair.h"

namespace libwebrtc_test {

// A second factory beside the one under test, for the far ends of calls:
// without sound devices, media on 127.0.0.1. Needs the library initialised.
inline scoped_refptr<libwebrtc::RTCPeerConnectionFactory> startFarFactory() {
  libwebrtc::RTCFactoryConfiguration configuration;
  configuration.field_trials = "Velto-MediaAddresses/127.0.0.1/";
  configuration.audio_layer = libwebrtc::RTCFactoryConfiguration::kAudioLayerNone;
  auto factory = libwebrtc::LibWebRTC::CreateRTCPeerConnectionFactory(configuration);
  return factory && factory->Initialize(libwebrtc::RTCMediaType::kAudio) ? factory : nullptr;
}

// One end of an audio call: a peer connection with one send-and-receive
// audio transceiver, identified in its factory's mixer by its call id.
struct CallEnd {
  uint32_t call_id = 0;
  scoped_refptr<libwebrtc::RTCPeerConnection> pc;
  scoped_refptr<libwebrtc::RTCRtpTransceiver> transceiver;
  PeerObserver observer;

  // processing: the audio source's (1 cleans the microphone).
  void open(libwebrtc::RTCPeerConnectionFactory& factory, uint32_t id, int processing) {
    call_id = id;
    libwebrtc::RTCConfiguration configuration;
    configuration.call_id = id;
    configuration.srtp_mode = libwebrtc::SrtpMode::kNone;
    pc = factory.Create(configuration, libwebrtc::RTCMediaConstraints::Create());
    ASSERT_TRUE(pc);
    pc->RegisterRTCPeerConnectionObserver(&observer);
    auto track = factory.CreateAudioTrack(factory.CreateAudioSource(1, processing),
                                          "Track" + std::to_string(id));
    auto init = libwebrtc::RTCRtpTransceiverInit::Create(
        libwebrtc::RTCRtpTransceiverDirection::kSendRecv, {}, {});
    transceiver = pc->AddTransceiver(track, init);
    ASSERT_TRUE(transceiver);
  }

  libwebrtc::RTCAudioTrack& remoteTrack() {
    return *static_cast<libwebrtc::RTCAudioTrack*>(transceiver->receiver()->track().get());
  }

  void close() {
    if (pc) {
      pc->DeRegisterRTCPeerConnectionObserver();
      pc->Close();
    }
    transceiver = nullptr;
    pc = nullptr;
  }
};

// Offer, answer and the candidates of both ends (loopback ICE, no SRTP).
inline void connectCall(CallEnd& offerer, CallEnd& answerer) {
  const Result offer = createDescription(*offerer.pc, true);
  ASSERT_TRUE(offer.ok) << offer.text;
  ASSERT_TRUE(setDescription(*offerer.pc, true, offer.sdp, "offer").ok);
  ASSERT_TRUE(setDescription(*answerer.pc, false, offer.sdp, "offer").ok);
  const Result answer = createDescription(*answerer.pc, false);
  ASSERT_TRUE(answer.ok) << answer.text;
  ASSERT_TRUE(setDescription(*answerer.pc, true, answer.sdp, "answer").ok);
  ASSERT_TRUE(setDescription(*offerer.pc, false, answer.sdp, "answer").ok);
  for (auto [from, to] : {std::pair{&offerer, &answerer}, std::pair{&answerer, &offerer}}) {
    ASSERT_TRUE(from->observer.waitGatheringComplete());
    for (const auto& candidate : from->observer.candidates.notices()) {
      to->pc->AddCandidate(candidate.mid, candidate.mline_index, candidate.text);
    }
  }
}

// The last `seconds` of a 48 kHz mono recording.
inline std::vector<int16_t> lastSeconds(const std::vector<int16_t>& samples, double seconds) {
  const auto count = static_cast<size_t>(seconds * 48000);
  return samples.size() > count
             ? std::vector<int16_t>(samples.end() - static_cast<std::ptrdiff_t>(count),
                                    samples.end())
             : samples;
}

}  // namespace libwebrtc_test

#endif  // TESTS_LIBWEBRTC_AUDIO_CALL_H_
