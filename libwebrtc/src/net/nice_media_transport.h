#ifndef LIBWEBRTC_SRC_NET_NICE_MEDIA_TRANSPORT_H_
#define LIBWEBRTC_SRC_NET_NICE_MEDIA_TRANSPORT_H_

#include <nice/agent.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/thread_checker.h"
#include "candidate_attribute.h"
#include "media_transport.h"
#include "secure_channel.h"

namespace libwebrtc {

// MediaTransport over one libnice agent. Every libnice call that can emit a
// signal, every notice and the fields guarded by network_ belong to the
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
  MediaTransportLocal GetLocal() const override;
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

  // Runs the task on the network thread unless the transport closed first;
  // each task begins with WEBRTC_DCHECK_RUN_ON(&network_).
  void onNetwork(std::function<void()> task);

  // Network thread.
  void createAgent() WEBRTC_RUN_ON(network_);
  std::unique_ptr<IceStream> addStream(Credentials local) WEBRTC_RUN_ON(network_);
  void removeStream(std::unique_ptr<IceStream>& stream) WEBRTC_RUN_ON(network_);
  void gather(IceStream& stream) WEBRTC_RUN_ON(network_);
  void restartOnNetwork(Credentials local) WEBRTC_RUN_ON(network_);
  void applyRemote(const MediaTransportRemote& remote) WEBRTC_RUN_ON(network_);
  std::optional<Credentials> remoteCredentials() const WEBRTC_RUN_ON(network_);
  // The stream takes the peer's credentials and the candidates waiting for them.
  void giveCredentials(IceStream& stream, const Credentials& remote) WEBRTC_RUN_ON(network_);
  void addRemoteOnNetwork(const CandidateAttribute& candidate) WEBRTC_RUN_ON(network_);
  void addIceCandidate(IceStream& stream, const CandidateAttribute& candidate)
      WEBRTC_RUN_ON(network_);
  void selectWithoutIce(IceStream& stream, const CandidateAttribute& remote)
      WEBRTC_RUN_ON(network_);
  const CandidateAttribute* localForNoIce(const IceStream& stream,
                                          const CandidateAttribute& remote) const
      WEBRTC_RUN_ON(network_);
  void retryPendingNoIce(IceStream& stream) WEBRTC_RUN_ON(network_);
  void teardown() WEBRTC_RUN_ON(network_);

  IceStream* streamById(guint id) WEBRTC_RUN_ON(network_);
  int componentsInUse() const WEBRTC_RUN_ON(network_);
  bool streamSelected(const IceStream& stream) const WEBRTC_RUN_ON(network_);
  void onLocalCandidate(NiceCandidate* candidate) WEBRTC_RUN_ON(network_);
  void onGatheringDone(guint stream_id) WEBRTC_RUN_ON(network_);
  void onComponentState(guint stream_id, guint component, guint state) WEBRTC_RUN_ON(network_);
  void onSelectedPair(guint stream_id, guint component) WEBRTC_RUN_ON(network_);
  void onDatagram(guint stream_id, guint component, uint8_t* data, size_t size)
      WEBRTC_RUN_ON(network_);
  void reportSelectedPair(IceStream& stream, int component) WEBRTC_RUN_ON(network_);
  void updateConnectionState() WEBRTC_RUN_ON(network_);
  void updateMediaStream() WEBRTC_RUN_ON(network_);
  void updateWritable() WEBRTC_RUN_ON(network_);
  void deliverMedia(int component, uint8_t* data, size_t size) WEBRTC_RUN_ON(network_);

  // Calls the observer unless the transport closed (also from inside an
  // earlier notice of the same turn).
  template <typename Notice>
  void notify(Notice&& notice) WEBRTC_RUN_ON(network_) {
    if (*alive_) {
      notice(*observer_);
    }
  }

  // Any thread.
  MediaTransportEndpoint defaultEndpoint(int component) const WEBRTC_REQUIRES(state_mutex_);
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
  const std::vector<std::string> local_addresses_;
  const std::unique_ptr<SecureChannel> secure_;
  // Cleared by Close() or teardown() on the network thread; the notices and
  // the tasks posted there check it.
  const std::shared_ptr<bool> alive_;

  ThreadChecker network_;
  NiceAgent* agent_ WEBRTC_GUARDED_BY(network_) = nullptr;
  // Gets new candidates and checks.
  std::unique_ptr<IceStream> current_ WEBRTC_GUARDED_BY(network_);
  // Carries media during a restart.
  std::unique_ptr<IceStream> previous_ WEBRTC_GUARDED_BY(network_);
  std::optional<MediaTransportRemote> remote_ WEBRTC_GUARDED_BY(network_);  // the latest
  // For credentials not given yet.
  std::vector<CandidateAttribute> pending_remote_ WEBRTC_GUARDED_BY(network_);
  RTCIceConnectionState connection_state_ WEBRTC_GUARDED_BY(network_) = RTCIceConnectionState::kNew;
  bool reported_writable_ WEBRTC_GUARDED_BY(network_) = false;
  // libnice's own pair notices are held back.
  bool selecting_without_ice_ WEBRTC_GUARDED_BY(network_) = false;
  std::vector<uint8_t> receive_buffer_ WEBRTC_GUARDED_BY(network_);

  mutable Mutex state_mutex_;
  Credentials local_credentials_ WEBRTC_GUARDED_BY(state_mutex_);  // the newest
  MediaTransportStats path_ WEBRTC_GUARDED_BY(state_mutex_);       // the texts only
  // Of the newest credentials: what they gathered, the local ends selected.
  std::vector<CandidateAttribute> gathered_ WEBRTC_GUARDED_BY(state_mutex_);
  std::array<MediaTransportEndpoint, kMaxComponents> selected_local_
      WEBRTC_GUARDED_BY(state_mutex_);

  Mutex send_mutex_;
  bool closed_ WEBRTC_GUARDED_BY(send_mutex_) = false;
  // The agent and stream media go out on; null and 0 until a pair is selected.
  NiceAgent* send_agent_ WEBRTC_GUARDED_BY(send_mutex_) = nullptr;
  guint media_stream_ WEBRTC_GUARDED_BY(send_mutex_) = 0;
  bool rtcp_on_component_2_ WEBRTC_GUARDED_BY(send_mutex_) = false;
  bool writable_ WEBRTC_GUARDED_BY(send_mutex_) = false;
  std::vector<uint8_t> send_buffer_ WEBRTC_GUARDED_BY(send_mutex_);

  std::atomic<uint64_t> packets_sent_{0};
  std::atomic<uint64_t> bytes_sent_{0};
  std::atomic<uint64_t> packets_received_{0};
  std::atomic<uint64_t> bytes_received_{0};
  std::atomic<uint64_t> packets_dropped_{0};
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_NET_NICE_MEDIA_TRANSPORT_H_
