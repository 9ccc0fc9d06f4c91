#ifndef LIBWEBRTC_SRC_NET_NICE_MEDIA_TRANSPORT_H_
#define LIBWEBRTC_SRC_NET_NICE_MEDIA_TRANSPORT_H_

#include <nice/agent.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "candidate_attribute.h"
#include "media_transport.h"
#include "secure_channel.h"

namespace libwebrtc {

// MediaTransport over one libnice agent. Every libnice call that can emit a
// signal, every notice and all fields not marked otherwise belong to the
// network thread; SendRtp/SendRtcp run on the caller's thread under
// send_mutex_.
class NiceMediaTransport final : public MediaTransport, private SecureChannel::Link {
 public:
  NiceMediaTransport(MediaTransportConfig config, Observer* observer);
  ~NiceMediaTransport() override;

  // MediaTransport
  std::string local_ice_ufrag() const override;
  std::string local_ice_pwd() const override;
  std::string local_fingerprint() const override;
  void StartGathering() override;
  void RestartIce() override;
  bool SetRemoteParameters(const MediaTransportRemote& remote) override;
  bool AddRemoteCandidate(const std::string& candidate) override;
  bool SendRtp(const uint8_t* data, size_t size) override;
  bool SendRtcp(const uint8_t* data, size_t size) override;
  MediaTransportStats GetStats() const override;
  void Close() override;

  struct Credentials {
    std::string ufrag;
    std::string pwd;
  };

 private:
  static constexpr int kMaxComponents = 2;

  // One ICE stream: the first, then one more per ICE restart. During a
  // restart the old stream carries the media until the new one is selected.
  struct IceStream {
    guint id = 0;
    Credentials local;
    std::optional<Credentials> remote;
    bool gathering_started = false;
    std::vector<CandidateAttribute> local_candidates;
    // Per component (index component - 1).
    std::array<NiceComponentState, kMaxComponents> states{NICE_COMPONENT_STATE_DISCONNECTED,
                                                          NICE_COMPONENT_STATE_DISCONNECTED};
    std::array<bool, kMaxComponents> selected{false, false};
    std::array<std::optional<CandidateAttribute>, kMaxComponents> no_ice_remote;
  };

  // SecureChannel::Link
  bool sendDatagram(int component, const uint8_t* data, size_t size) override;
  void onSecureChannelReady() override;
  void onSecureChannelFailed(const std::string& reason) override;

  // Runs the task on the network thread unless the transport closed first.
  void onNetwork(std::function<void()> task);

  // Network thread.
  void createAgent();
  std::unique_ptr<IceStream> addStream(Credentials local);
  void removeStream(std::unique_ptr<IceStream>& stream);
  void gather(IceStream& stream);
  void restartOnNetwork(Credentials local);
  void applyRemote(const MediaTransportRemote& remote);
  std::optional<Credentials> remoteCredentials() const;
  // The stream takes the peer's credentials and the candidates waiting for them.
  void giveCredentials(IceStream& stream, const Credentials& remote);
  void addRemoteOnNetwork(const CandidateAttribute& candidate);
  void addIceCandidate(IceStream& stream, const CandidateAttribute& candidate);
  void selectWithoutIce(IceStream& stream, const CandidateAttribute& remote);
  const CandidateAttribute* localForNoIce(const IceStream& stream,
                                          const CandidateAttribute& remote) const;
  void retryPendingNoIce(IceStream& stream);
  void teardown();

  IceStream* streamById(guint id);
  int componentsInUse() const;
  bool streamSelected(const IceStream& stream) const;
  void onLocalCandidate(NiceCandidate* candidate);
  void onGatheringDone(guint stream_id);
  void onComponentState(guint stream_id, guint component, guint state);
  void onSelectedPair(guint stream_id, guint component, NiceCandidate* local,
                      NiceCandidate* remote);
  void onDatagram(guint stream_id, guint component, uint8_t* data, size_t size);
  void reportSelectedPair(IceStream& stream, int component);
  void updateConnectionState();
  void updateMediaStream();
  void updateWritable();
  void deliverMedia(int component, uint8_t* data, size_t size);

  // Calls the observer unless the transport closed (also from inside an
  // earlier notice of the same turn).
  template <typename Notice>
  void notify(Notice&& notice) {
    if (*alive_) {
      notice(*observer_);
    }
  }

  // Any thread.
  bool send(const uint8_t* data, size_t size, bool rtcp);
  void log(const std::string& text) const;
  void countDrop() { packets_dropped_.fetch_add(1, std::memory_order_relaxed); }

  static void onCandidateSignal(NiceAgent* agent, NiceCandidate* candidate, gpointer self);
  static void onGatheringDoneSignal(NiceAgent* agent, guint stream_id, gpointer self);
  static void onComponentStateSignal(NiceAgent* agent, guint stream_id, guint component,
                                     guint state, gpointer self);
  static void onSelectedPairSignal(NiceAgent* agent, guint stream_id, guint component,
                                   NiceCandidate* local, NiceCandidate* remote, gpointer self);
  static void onReceive(NiceAgent* agent, guint stream_id, guint component, guint size, gchar* data,
                        gpointer self);

  const MediaTransportConfig config_;
  Observer* const observer_;  // not owned; outlives Close()
  std::vector<std::string> local_addresses_;

  NiceAgent* agent_ = nullptr;                  // set before any other thread sees the transport
  std::unique_ptr<IceStream> current_;          // gets new candidates and checks
  std::unique_ptr<IceStream> previous_;         // carries media during a restart
  std::optional<MediaTransportRemote> remote_;  // the latest
  std::vector<CandidateAttribute> pending_remote_;  // for credentials not given yet
  const std::unique_ptr<SecureChannel> secure_;
  // Cleared by Close() on the network thread; tasks posted there check it.
  const std::shared_ptr<bool> alive_;
  RTCIceConnectionState connection_state_ = RTCIceConnectionState::kNew;
  bool reported_writable_ = false;
  bool selecting_without_ice_ = false;  // libnice's own pair notices are held back
  std::vector<uint8_t> receive_buffer_;

  mutable std::mutex state_mutex_;
  Credentials local_credentials_;  // guarded by state_mutex_; the newest
  MediaTransportStats path_;       // guarded by state_mutex_: the texts only

  std::mutex send_mutex_;
  bool closed_ = false;               // guarded by send_mutex_
  guint media_stream_ = 0;            // guarded by send_mutex_; 0 until a pair is selected
  bool rtcp_on_component_2_ = false;  // guarded by send_mutex_
  bool writable_ = false;             // guarded by send_mutex_
  std::vector<uint8_t> send_buffer_;  // guarded by send_mutex_

  std::atomic<uint64_t> packets_sent_{0};
  std::atomic<uint64_t> bytes_sent_{0};
  std::atomic<uint64_t> packets_received_{0};
  std::atomic<uint64_t> bytes_received_{0};
  std::atomic<uint64_t> packets_dropped_{0};
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_NET_NICE_MEDIA_TRANSPORT_H_
