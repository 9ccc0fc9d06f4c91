#ifndef TESTS_LIBWEBRTC_PEER_PAIR_H_
#define TESTS_LIBWEBRTC_PEER_PAIR_H_

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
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
  void OnPeerConnectionStateChanged(libwebrtc::RTCPeerConnectionState) override {}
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

// Writes a mono 16-bit WAVE file holding a sine.
inline void writeToneWav(const std::string& path, double frequency, double amplitude, int rate,
                         int milliseconds) {
  const uint32_t count = static_cast<uint32_t>(rate) * milliseconds / 1000;
  std::string bytes = "RIFF";
  auto put32 = [&](uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
  };
  auto put16 = [&](uint16_t value) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
  };
  put32(36 + count * 2);
  bytes += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(1);
  put32(static_cast<uint32_t>(rate));
  put32(static_cast<uint32_t>(rate) * 2);
  put16(2);
  put16(16);
  bytes += "data";
  put32(count * 2);
  for (uint32_t i = 0; i < count; ++i) {
    put16(static_cast<uint16_t>(static_cast<int16_t>(
        std::lround(amplitude * std::sin(6.283185307179586 * frequency * i / rate)))));
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

// The mono samples of a 16-bit WAVE file the library wrote, and its rate.
inline std::vector<int16_t> readWav(const std::string& path, int& rate) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples;
  rate = 0;
  if (bytes.size() < 44) {
    return samples;
  }
  auto u8 = [&](size_t at) { return static_cast<uint8_t>(bytes[at]); };
  rate = u8(24) | (u8(25) << 8) | (u8(26) << 16) | (u8(27) << 24);
  for (size_t at = 44; at + 1 < bytes.size(); at += 2) {
    samples.push_back(static_cast<int16_t>(u8(at) | (u8(at + 1) << 8)));
  }
  return samples;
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

}  // namespace libwebrtc_test

#endif  // TESTS_LIBWEBRTC_PEER_PAIR_H_
