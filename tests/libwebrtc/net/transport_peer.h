/*
 * Gives a transport test one endpoint that owns a MediaTransport, registers itself as its observer
 * and keeps what the notices deliver. Each callback goes through record, which changes the fields
 * under the mutex, counts the notice and wakes waiters; waitFor and candidate read those fields
 * under the same mutex. Two free functions build small sample RTP and RTCP packets.
 */
#ifndef TESTS_LIBWEBRTC_NET_TRANSPORT_PEER_H_
#define TESTS_LIBWEBRTC_NET_TRANSPORT_PEER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "candidate_attribute.h"
#include "media_transport.h"

namespace libwebrtc {

// One end of a test call: a transport and everything its observer heard.
class TransportPeer : public MediaTransport::Observer {
 public:
  struct SelectedPair {
    int component;
    std::string local;
    std::string remote;
  };

  explicit TransportPeer(MediaTransportConfig config) {
    // The other members are already initialised when this body runs, so a notice delivered during
    // Create finds the mutex and vectors ready; transport itself stays null until Create returns.
    transport = MediaTransport::Create(std::move(config), this);
  }
  ~TransportPeer() override {
    if (transport) {
      // Members are destroyed in reverse order, so transport would go last, after the mutex and
      // vectors its callbacks use; closing it here comes before any of that. With
      // close_when_writable this can be a second Close.
      transport->Close();
    }
  }

  // Waits up to `limit` for the condition over the recorded notices (or
  // the transport's counters, which notify nobody: hence the short slices).
  bool waitFor(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(mutex);
    // The condition runs with the mutex held, so it reads the fields directly and must not call
    // candidate(), which locks the same non-recursive mutex. It is tested before the deadline, so
    // even a zero limit checks it once.
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      // Waiting releases the mutex, which lets callbacks record in the meantime.
      changed.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
  }

  bool waitForGathered() {
    return waitFor([this] { return gathering_complete; });
  }

  // The first gathered candidate of a component with the given type.
  std::optional<CandidateAttribute> candidate(int component, const std::string& type = "host") {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& text : candidates) {
      std::optional<CandidateAttribute> parsed = CandidateAttribute::parse(text);
      // Texts that fail to parse are skipped, and arrival order decides between several matches.
      if (parsed && parsed->component == component && parsed->type == type) {
        return parsed;
      }
    }
    return std::nullopt;
  }

  void OnRtpPacket(const uint8_t* data, size_t size) override {
    record([&] { rtp.emplace_back(data, data + size); });
  }
  void OnRtcpPacket(const uint8_t* data, size_t size) override {
    record([&] { rtcp.emplace_back(data, data + size); });
  }
  void OnLocalCandidate(const std::string& text) override {
    record([&] { candidates.push_back(text); });
  }
  void OnGatheringState(RTCIceGatheringState state) override {
    record([&] {
      gathering_states.push_back(state);
      // Tracks the latest state, so it turns false again if gathering restarts after completing.
      gathering_complete = state == RTCIceGatheringState::kComplete;
    });
  }
  void OnIceConnectionState(RTCIceConnectionState state) override {
    record([&] { connection_states.push_back(state); });
  }
  void OnSelectedPairChanged(int component, const std::string& local,
                             const std::string& remote) override {
    record([&] { pairs.push_back({component, local, remote}); });
  }
  void OnWritable() override {
    record([&] { writable = true; });
    // Runs outside record because the mutex is not recursive: a notice that Close delivered on
    // this thread would otherwise lock it twice.
    if (close_when_writable) {
      transport->Close();
      // The copy is taken before record adds its own increment. If five notices were counted by
      // then, notices_at_close is 5 and notices becomes 6, so with no later notice the two differ
      // by exactly one.
      record([&] { notices_at_close = notices; });
    }
  }
  void OnSecurityFailed(const std::string& reason) override {
    record([&] { security_failure = reason; });
  }

  std::unique_ptr<MediaTransport> transport;
  // Closes the transport from inside its OnWritable notice.
  bool close_when_writable = false;

  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by mutex.
  std::vector<std::vector<uint8_t>> rtp;
  std::vector<std::vector<uint8_t>> rtcp;
  std::vector<std::string> candidates;
  std::vector<RTCIceGatheringState> gathering_states;
  bool gathering_complete = false;
  std::vector<RTCIceConnectionState> connection_states;
  std::vector<SelectedPair> pairs;
  bool writable = false;
  std::string security_failure;
  int notices = 0;
  // Stays -1 until OnWritable has closed the transport.
  int notices_at_close = -1;

 private:
  template <typename Change>
  void record(Change change) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      change();
      ++notices;
    }
    // Notifies after the lock is released, so a woken waiter does not block on it at once.
    changed.notify_all();
  }
};

// A minimal RTP packet: version 2, the payload type, a sequence number and
// a recognisable payload.
inline std::vector<uint8_t> rtpPacket(uint16_t sequence, uint8_t payload_type = 0,
                                      uint32_t ssrc = 0x11223344) {
  // Multi-byte fields go out high byte first: sequence 0x1234 becomes 0x12, 0x34. The timestamp is
  // 160 in every packet, whatever the sequence.
  std::vector<uint8_t> packet = {0x80,
                                 payload_type,
                                 static_cast<uint8_t>(sequence >> 8),
                                 static_cast<uint8_t>(sequence),
                                 0,
                                 0,
                                 0,
                                 160,
                                 static_cast<uint8_t>(ssrc >> 24),
                                 static_cast<uint8_t>(ssrc >> 16),
                                 static_cast<uint8_t>(ssrc >> 8),
                                 static_cast<uint8_t>(ssrc)};
  for (int i = 0; i < 160; ++i) {
    // Payload bytes count up from the sequence's low byte and wrap: sequence 250 starts at 250 and
    // reaches 0 at the seventh byte. The whole packet is 172 bytes.
    packet.push_back(static_cast<uint8_t>(sequence + i));
  }
  return packet;
}

// An RTCP receiver report without report blocks.
inline std::vector<uint8_t> rtcpPacket(uint32_t ssrc = 0x55667788) {
  // The length field counts 32-bit words minus one, so these 8 bytes give 1.
  return {0x80,
          201,
          0,
          1,
          static_cast<uint8_t>(ssrc >> 24),
          static_cast<uint8_t>(ssrc >> 16),
          static_cast<uint8_t>(ssrc >> 8),
          static_cast<uint8_t>(ssrc)};
}

}  // namespace libwebrtc

#endif  // TESTS_LIBWEBRTC_NET_TRANSPORT_PEER_H_
