#ifndef TESTS_LIBWEBRTC_PEER_PAIR_H_
#define TESTS_LIBWEBRTC_PEER_PAIR_H_

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libwebrtc.h"
#include "notice_recorder.h"
#include "rtc_audio_track.h"
#include "rtc_rtp_transceiver_init.h"

namespace libwebrtc_test {

using libwebrtc::scoped_refptr;
using libwebrtc::string;

// An initialised library with a factory whose audio engine runs and whose
// media stays on 127.0.0.1; null when either fails.
inline scoped_refptr<libwebrtc::RTCPeerConnectionFactory> startLoopbackAudioFactory() {
  if (!libwebrtc::LibWebRTC::Initialize(nullptr)) {
    return nullptr;
  }
  libwebrtc::RTCFactoryConfiguration configuration;
  configuration.field_trials = "Velto-MediaAddresses/127.0.0.1/";
  auto factory = libwebrtc::LibWebRTC::CreateRTCPeerConnectionFactory(configuration);
  return factory && factory->Initialize(libwebrtc::RTCMediaType::kAudio) ? factory : nullptr;
}

// Ends what startLoopbackAudioFactory started, in the media adapter's order.
inline void stopFactory(scoped_refptr<libwebrtc::RTCPeerConnectionFactory>& factory) {
  if (factory) {
    factory->Terminate();
    factory = nullptr;
  }
  libwebrtc::LibWebRTC::Terminate();
}

// Waits (bounded) for the one completion of a wrapper operation.
template <typename T>
class Completion {
 public:
  void set(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_;
    if (calls_ == 1) {
      promise_.set_value(std::move(value));
    }
  }
  bool wait(T& value) {
    auto future = promise_.get_future();
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      return false;
    }
    value = future.get();
    return true;
  }
  int calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::promise<T> promise_;
  int calls_ = 0;
};

// The outcome of an offer, answer or description operation.
struct Result {
  bool ok = false;
  std::string sdp;   // of an offer or answer
  std::string text;  // the failure's text
  std::thread::id thread;
};

inline Result createDescription(libwebrtc::RTCPeerConnection& pc, bool offer,
                                scoped_refptr<libwebrtc::RTCMediaConstraints> constraints =
                                    libwebrtc::RTCMediaConstraints::Create()) {
  auto completion = std::make_shared<Completion<Result>>();
  auto success = [completion](const string& sdp, const string&) {
    completion->set({true, sdp.std_string(), "", std::this_thread::get_id()});
  };
  auto failure = [completion](const char* error) {
    completion->set({false, "", error, std::this_thread::get_id()});
  };
  if (offer) {
    pc.CreateOffer(success, failure, constraints);
  } else {
    pc.CreateAnswer(success, failure, constraints);
  }
  Result result;
  EXPECT_TRUE(completion->wait(result)) << (offer ? "CreateOffer" : "CreateAnswer");
  return result;
}

inline Result setDescription(libwebrtc::RTCPeerConnection& pc, bool local, const std::string& sdp,
                             const char* type) {
  auto completion = std::make_shared<Completion<Result>>();
  auto success = [completion] { completion->set({true, "", "", std::this_thread::get_id()}); };
  auto failure = [completion](const char* error) {
    completion->set({false, "", error, std::this_thread::get_id()});
  };
  if (local) {
    pc.SetLocalDescription(sdp, type, success, failure);
  } else {
    pc.SetRemoteDescription(sdp, type, success, failure);
  }
  Result result;
  EXPECT_TRUE(completion->wait(result)) << (local ? "SetLocalDescription" : "SetRemote...");
  return result;
}

// Records every notice of a connection, the candidates with their m-line.
class PeerObserver : public libwebrtc::RTCPeerConnectionObserver {
 public:
  struct Candidate {
    std::string mid;
    int mline_index;
    std::string text;
  };

  void OnSignalingStateChanged(libwebrtc::RTCSignalingState state) override {
    signaling.record(static_cast<int>(state));
  }
  void OnPeerConnectionStateChanged(libwebrtc::RTCPeerConnectionState state) override {
    connection.record(static_cast<int>(state));
  }
  void OnIceGatheringStateChanged(libwebrtc::RTCIceGatheringState state) override {
    gathering.record(static_cast<int>(state));
  }
  void OnIceConnectionStateChanged(libwebrtc::RTCIceConnectionState state) override {
    ice.record(static_cast<int>(state));
  }
  void OnIceCandidate(scoped_refptr<libwebrtc::RTCIceCandidate> candidate) override {
    candidates.record({candidate->sdp_mid().std_string(), candidate->sdp_mline_index(),
                       candidate->candidate().std_string()});
  }
  void OnIceCandidateError(const string&, int, const string&, int, const string&) override {}
  void OnIceCandidatesRemoved(
      const libwebrtc::vector<scoped_refptr<libwebrtc::RTCIceCandidate>>&) override {}
  void OnIceConnectionReceivingChange(bool) override {}
  void OnRenegotiationNeeded() override {}
  void OnTrack(scoped_refptr<libwebrtc::RTCRtpTransceiver>) override {}
  void OnAddTrack(scoped_refptr<libwebrtc::RTCRtpReceiver>) override {}
  void OnRemoveTrack(scoped_refptr<libwebrtc::RTCRtpReceiver>) override {}
  void CandidatePairChanged(const string& local, const string& remote, int component) override {
    pairs.record(local.std_string() + " " + remote.std_string() + " " + std::to_string(component));
  }

  // True once gathering completed (bounded wait).
  bool waitGatheringComplete() {
    for (int i = 0; i < 500; ++i) {
      for (int state : gathering.notices()) {
        if (state == static_cast<int>(libwebrtc::RTCIceGatheringState::kComplete)) {
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  NoticeRecorder<int> signaling;
  NoticeRecorder<int> gathering;
  NoticeRecorder<int> ice;
  NoticeRecorder<int> connection;
  NoticeRecorder<Candidate> candidates;
  NoticeRecorder<std::string> pairs;
};

class ReceiverObserver : public libwebrtc::RTCRtpReceiverObserver {
 public:
  void OnFirstPacketReceived() override { first_packets.record(true); }
  void OnDtmfReceived(int tone) override { dtmf.record(tone); }

  NoticeRecorder<bool> first_packets;
  NoticeRecorder<int> dtmf;
};

// A temporary file's name, unique to the process and the tag.
inline std::string temporaryPath(const std::string& tag) {
  return "/tmp/velto_webrtc_" + std::to_string(getpid()) + "_" + tag;
}

// The bytes of a file, 0 while it does not exist.
inline std::uintmax_t fileSize(const std::string& path) {
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(path, error);
  return error ? 0 : bytes;
}

// A condition that holds once a recording of the library (48 kHz mono,
// written as it plays) has grown by `seconds` of audio from now: a slow
// build plays out late, so tests wait for audio, not for wall time.
inline std::function<bool()> recordingGrew(const std::string& path, double seconds) {
  const std::uintmax_t wanted = fileSize(path) + static_cast<std::uintmax_t>(seconds * 48000 * 2);
  return [path, wanted] { return fileSize(path) >= wanted; };
}

// Waits (bounded by 30 s) until `done` holds.
inline bool waitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Edits an SDP text line by line.
inline std::string editSdp(const std::string& sdp,
                           const std::function<bool(std::string& line)>& keep) {
  std::istringstream in(sdp);
  std::string line;
  std::string out;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (keep(line)) {
      out += line + "\r\n";
    }
  }
  return out;
}

// The description as a SIP peer without ICE sees it, as the call layer
// makes it: the gathered address and ports in place of the placeholders,
// no ICE attributes or candidates.
inline std::string withoutIce(const std::string& sdp,
                              const std::vector<PeerObserver::Candidate>& candidates) {
  std::string address, rtp_port, rtcp_port;
  for (const auto& candidate : candidates) {
    std::istringstream words(candidate.text);
    std::string foundation, component, transport, priority, host, port;
    words >> foundation >> component >> transport >> priority >> host >> port;
    address = host;
    (component == "1" ? rtp_port : rtcp_port) = port;
  }
  return editSdp(sdp, [&](std::string& line) {
    for (const char* dropped : {"a=ice-", "a=candidate", "a=end-of-candidates", "a=extmap",
                                "a=ssrc", "a=group", "a=msid-semantic"}) {
      if (line.rfind(dropped, 0) == 0) {
        return false;
      }
    }
    if (line.rfind("a=rtcp:", 0) == 0) {
      line = "a=rtcp:" + rtcp_port + " IN IP4 " + address;
      return !rtcp_port.empty();
    }
    if (line == "c=IN IP4 0.0.0.0") {
      line = "c=IN IP4 " + address;
    } else if (line.rfind("m=audio 9 ", 0) == 0) {
      line = "m=audio " + rtp_port + line.substr(9);
    }
    return true;
  });
}

}  // namespace libwebrtc_test

#endif  // TESTS_LIBWEBRTC_PEER_PAIR_H_
