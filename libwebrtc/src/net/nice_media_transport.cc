/*
 * Carries RTP and RTCP over a libnice agent, with a secure channel between the agent and the
 * observer. Public calls that change ICE post their work to the network thread, which holds a
 * current stream and, during a restart, perhaps the previous one. Received datagrams pass through
 * classification and unprotection to the observer. Sends may come from other threads and use,
 * under send_mutex_, the stream that updateMediaStream() chose. state_mutex_ guards the
 * credentials, candidates and addresses that the getters read. Closing bars sends first and then
 * releases the agent.
 */
#include "nice_media_transport.h"

#include <nice/interfaces.h>
#include <openssl/rand.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "ice_server_uri.h"
#include "packet_kind.h"

namespace libwebrtc {

namespace {

constexpr char kNoIceFoundation[] = "velto_no_ice";
constexpr size_t kUfragLength = 4;  // RFC 8839 5.4: 4 to 256 ice-chars
constexpr size_t kPwdLength = 24;   // RFC 8839 5.4: 22 to 256 ice-chars
// Above the largest UDP payload over IPv4, 65507 bytes, so a whole datagram fits the receive
// buffer.
constexpr size_t kMaxDatagram = 65536;
constexpr size_t kMaxPendingCandidates = 64;

// The alphabet has 64 characters and 256 is a multiple of 64, so the remainder favours none of
// them: byte 200 gives index 8, "I". Each character carries 6 random bits, so a fragment has 24
// and a password 144.
std::string randomIceChars(size_t count) {
  static const char kIceChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> bytes(count);
  RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
  std::string text;
  for (unsigned char byte : bytes) {
    text += kIceChars[byte % 64];
  }
  return text;
}

// A change in either part counts as an ICE restart.
bool sameCredentials(const NiceMediaTransport::Credentials& a,
                     const NiceMediaTransport::Credentials& b) {
  return a.ufrag == b.ufrag && a.pwd == b.pwd;
}

std::string addressText(const NiceAddress& address) {
  char text[NICE_ADDRESS_STRING_LEN];
  nice_address_to_string(&address, text);
  return text;
}

const char* typeName(NiceCandidateType type) {
  switch (type) {
    case NICE_CANDIDATE_TYPE_HOST:
      return "host";
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE:
      return "srflx";
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE:
      return "prflx";
    case NICE_CANDIDATE_TYPE_RELAYED:
      return "relay";
  }
  // Reached only for a value outside the enumeration.
  return "host";
}

// An unknown type name is treated as a host candidate.
NiceCandidateType typeFromName(const std::string& name) {
  if (name == "srflx") {
    return NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE;
  }
  if (name == "prflx") {
    return NICE_CANDIDATE_TYPE_PEER_REFLEXIVE;
  }
  if (name == "relay") {
    return NICE_CANDIDATE_TYPE_RELAYED;
  }
  return NICE_CANDIDATE_TYPE_HOST;
}

// RFC 8839 4.2.1.2: the default candidate is the one most likely to reach
// the peer: relayed, then server-reflexive, then host.
int typeRank(const std::string& type) {
  if (type == "relay") {
    return 2;
  }
  return type == "srflx" ? 1 : 0;
}

// Ports are kept apart from addresses here, so a colon can only come from IPv6 text.
bool isIpv6(const std::string& address) {
  return address.find(':') != std::string::npos;
}

// The remote candidate as libnice takes it; free with nice_candidate_free.
NiceCandidate* toNiceCandidate(const CandidateAttribute& attribute, guint stream_id,
                               const std::string& foundation) {
  NiceCandidate* candidate = nice_candidate_new(typeFromName(attribute.type));
  candidate->transport = NICE_CANDIDATE_TRANSPORT_UDP;
  candidate->stream_id = stream_id;
  candidate->component_id = static_cast<guint>(attribute.component);
  candidate->priority = attribute.priority;
  // The address goes in before the port, because the text settles the address family and the
  // port's place depends on it.
  nice_address_set_from_string(&candidate->addr, attribute.address.c_str());
  nice_address_set_port(&candidate->addr, attribute.port);
  // The base address is set only when a related address is given and can be read; its port follows
  // for the same reason as above.
  if (!attribute.related_address.empty() &&
      nice_address_set_from_string(&candidate->base_addr, attribute.related_address.c_str())) {
    nice_address_set_port(&candidate->base_addr, attribute.related_port);
  }
  g_strlcpy(candidate->foundation, foundation.c_str(), NICE_CANDIDATE_MAX_FOUNDATION);
  return candidate;
}

std::vector<std::string> interfaceAddresses() {
  std::vector<std::string> addresses;
  // The first pass leaves loopback out; the second, with loopback, runs only when the first found
  // nothing.
  for (const gboolean with_loopback : std::initializer_list<gboolean>{FALSE, TRUE}) {
    GList* list = nice_interfaces_get_local_ips(with_loopback);
    for (GList* item = list; item != nullptr; item = item->next) {
      addresses.emplace_back(static_cast<const char*>(item->data));
    }
    g_list_free_full(list, g_free);
    if (!addresses.empty()) {
      break;
    }
  }
  return addresses;
}

void setPropertyIfKnown(NiceAgent* agent, const char* name, gboolean value) {
  // Setting a property that the class lacks makes GLib print a warning, so a libnice without it is
  // left as it is.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), name) != nullptr) {
    g_object_set(agent, name, value, nullptr);
  }
}

}  // namespace

// config_ has to be initialised before the members that read it, since the parameter itself has
// been moved from by then.
NiceMediaTransport::NiceMediaTransport(MediaTransportConfig config, Observer* observer)
    : config_(std::move(config)),
      observer_(observer),
      local_addresses_(config_.local_addresses.empty() ? interfaceAddresses()
                                                       : config_.local_addresses),
      secure_(std::make_unique<SecureChannel>(config_.security, config_.certificate,
                                              config_.network_thread->context(),
                                              static_cast<Link*>(this))),
      alive_(std::make_shared<bool>(true)),
      receive_buffer_(kMaxDatagram) {
  {
    MutexLock lock(state_mutex_);
    // Both values must be given; with only one, a fresh pair replaces them, so that fragment and
    // password belong together.
    const bool given = !config_.ice_ufrag.empty() && !config_.ice_pwd.empty();
    local_credentials_ =
        given ? Credentials{config_.ice_ufrag, config_.ice_pwd}
              : Credentials{randomIceChars(kUfragLength), randomIceChars(kPwdLength)};
  }
  // Waits, so the agent and its first stream exist before another call can post work for them.
  config_.network_thread->invoke([this] {
    WEBRTC_DCHECK_RUN_ON(&network_);
    createAgent();
  });
}

// After a Close() from inside a notice the agent still exists and is released here; after an
// ordinary Close() teardown() finds it gone and returns.
NiceMediaTransport::~NiceMediaTransport() {
  Close();
  config_.network_thread->invoke([this] {
    WEBRTC_DCHECK_RUN_ON(&network_);
    teardown();
  });
}

std::string NiceMediaTransport::local_ice_ufrag() const {
  MutexLock lock(state_mutex_);
  return local_credentials_.ufrag;
}

std::string NiceMediaTransport::local_ice_pwd() const {
  MutexLock lock(state_mutex_);
  return local_credentials_.pwd;
}

std::string NiceMediaTransport::local_fingerprint() const {
  return config_.security == MediaSecurity::kDtls ? config_.certificate->fingerprint()
                                                  : std::string();
}

void NiceMediaTransport::StartGathering() {
  onNetwork([this] {
    WEBRTC_DCHECK_RUN_ON(&network_);
    gather(*current_);
  });
}

void NiceMediaTransport::RestartIce() {
  // The credentials are made on the calling thread, so the getters show them as soon as this
  // returns, although the restart itself is only queued. The old candidates and default addresses
  // are cleared under the same lock, so GetLocal() cannot mix them with the new credentials.
  Credentials fresh{randomIceChars(kUfragLength), randomIceChars(kPwdLength)};
  {
    MutexLock lock(state_mutex_);
    local_credentials_ = fresh;
    gathered_.clear();
    selected_local_ = {};
  }
  onNetwork([this, fresh] {
    WEBRTC_DCHECK_RUN_ON(&network_);
    restartOnNetwork(fresh);
  });
}

bool NiceMediaTransport::SetRemoteParameters(const MediaTransportRemote& remote) {
  // Checked on the calling thread, as the posted part can no longer return a result.
  if (!SecureChannel::acceptable(config_.security, remote)) {
    return false;
  }
  onNetwork([this, remote] {
    WEBRTC_DCHECK_RUN_ON(&network_);
    applyRemote(remote);
  });
  return true;
}

bool NiceMediaTransport::AddRemoteCandidate(const std::string& text) {
  std::optional<CandidateAttribute> candidate = CandidateAttribute::parse(text);
  // The component later indexes arrays as component - 1, so a number above the limit must not get
  // through.
  if (!candidate || candidate->transport != "udp" || candidate->component > kMaxComponents) {
    return false;
  }
  // Posted like SetRemoteParameters(), so the two are applied in the order they were called.
  onNetwork([this, attribute = std::move(*candidate)] {
    WEBRTC_DCHECK_RUN_ON(&network_);
    addRemoteOnNetwork(attribute);
  });
  return true;
}

bool NiceMediaTransport::SendRtp(const uint8_t* data, size_t size) {
  return send(data, size, false);
}

bool NiceMediaTransport::SendRtcp(const uint8_t* data, size_t size) {
  return send(data, size, true);
}

MediaTransportStats NiceMediaTransport::GetStats() const {
  MediaTransportStats stats;
  {
    MutexLock lock(state_mutex_);
    stats = path_;
  }
  // Each counter is read on its own, so the numbers may be a packet apart from one another while
  // traffic flows.
  stats.packets_sent = packets_sent_.load(std::memory_order_relaxed);
  stats.bytes_sent = bytes_sent_.load(std::memory_order_relaxed);
  stats.packets_received = packets_received_.load(std::memory_order_relaxed);
  stats.bytes_received = bytes_received_.load(std::memory_order_relaxed);
  stats.srtp_failures = secure_->srtpFailures();
  stats.dtls_failures = secure_->dtlsFailures();
  // The channel counts its own failures, so they are added here: 3 unusable datagrams, 2 SRTP and
  // 1 DTLS failures report 6 drops.
  stats.packets_dropped =
      packets_dropped_.load(std::memory_order_relaxed) + stats.srtp_failures + stats.dtls_failures;
  stats.dtls_state = secure_->stateName();
  stats.srtp_cipher = secure_->cipherName();
  return stats;
}

MediaTransportLocal NiceMediaTransport::GetLocal() const {
  MediaTransportLocal local;
  // Held to the end, because defaultEndpoint() reads the same state without locking.
  MutexLock lock(state_mutex_);
  for (const CandidateAttribute& candidate : gathered_) {
    local.candidates.push_back(candidate.toText());
  }
  local.rtp = defaultEndpoint(1);
  local.rtcp = defaultEndpoint(2);
  return local;
}

// Call with state_mutex_ held. A selected pair wins; otherwise the best-ranked candidate of the
// component does, and among equals the first gathered. With host, srflx and relay gathered, the
// relay's address is returned; with none, an empty endpoint.
MediaTransportEndpoint NiceMediaTransport::defaultEndpoint(int component) const {
  if (selected_local_[component - 1].known()) {
    return selected_local_[component - 1];
  }
  const CandidateAttribute* best = nullptr;
  for (const CandidateAttribute& candidate : gathered_) {
    if (candidate.component == component &&
        (best == nullptr || typeRank(candidate.type) > typeRank(best->type))) {
      best = &candidate;
    }
  }
  return best == nullptr ? MediaTransportEndpoint()
                         : MediaTransportEndpoint{best->address, best->port};
}

void NiceMediaTransport::Close() {
  {
    // send() holds this mutex for its whole run, so once it is taken here no send is under way,
    // and later ones see writable_ false.
    MutexLock lock(send_mutex_);
    if (closed_) {
      return;
    }
    closed_ = true;
    writable_ = false;
  }
  if (config_.network_thread->isCurrent()) {
    // Inside a notice: no notice follows, and the sockets go with the
    // transport, since the libnice call that led here is still running.
    *alive_ = false;
    return;
  }
  // Waits for the teardown, so no notice is still running when Close() returns.
  config_.network_thread->invoke([this] {
    WEBRTC_DCHECK_RUN_ON(&network_);
    teardown();
  });
}

// --- SecureChannel::Link ---

bool NiceMediaTransport::sendDatagram(int component, const uint8_t* data, size_t size) {
  // Does not ask for writable_, which stays false until the keys exist: the handshake that makes
  // the keys has to send through here first.
  MutexLock lock(send_mutex_);
  if (closed_ || media_stream_ == 0) {
    return false;
  }
  return nice_agent_send(send_agent_, media_stream_, static_cast<guint>(component),
                         static_cast<guint>(size), reinterpret_cast<const gchar*>(data)) >= 0;
}

void NiceMediaTransport::onSecureChannelReady() {
  WEBRTC_DCHECK_RUN_ON(&network_);
  // The path and the keys may become ready in either order, so both events lead to the same check.
  updateWritable();
}

void NiceMediaTransport::onSecureChannelFailed(const std::string& reason) {
  WEBRTC_DCHECK_RUN_ON(&network_);
  log("secure channel failed: " + reason);
  notify([&](Observer& observer) { observer.OnSecurityFailed(reason); });
}

// --- network thread ---

void NiceMediaTransport::onNetwork(std::function<void()> task) {
  // The task holds its own reference to the flag, which therefore outlives the transport. A task
  // still queued at teardown finds it false and never touches the transport. The flag is read and
  // cleared on the network thread, so it needs no lock.
  config_.network_thread->post([alive = alive_, task = std::move(task)] {
    if (*alive) {
      task();
    }
  });
}

void NiceMediaTransport::createAgent() {
  // The agent runs on the network thread's context, so its sockets and timers wake that thread.
  agent_ = nice_agent_new_full(config_.network_thread->context(), NICE_COMPATIBILITY_RFC5245,
                               NICE_AGENT_OPTION_REGULAR_NOMINATION);
  // UDP candidates only; no UPnP requests into the local network.
  setPropertyIfKnown(agent_, "ice-tcp", FALSE);
  setPropertyIfKnown(agent_, "upnp", FALSE);
  for (const IceServerSettings& server : config_.ice_servers) {
    std::optional<IceServerUri> uri = IceServerUri::parse(server.uri);
    if (uri && uri->kind == IceServerUri::Kind::kStun) {
      // The agent holds a single STUN server, so the last "stun:" entry is the one used. TURN
      // servers are set for each stream in addStream(), and a URI that cannot be parsed is
      // skipped.
      g_object_set(agent_, "stun-server", uri->host.c_str(), "stun-server-port",
                   static_cast<guint>(uri->port), nullptr);
    }
  }
  for (const std::string& text : local_addresses_) {
    NiceAddress address;
    nice_address_init(&address);
    // Text that is not an address is skipped, yet keeps its place in the list, so the network ids
    // of the others do not shift.
    if (nice_address_set_from_string(&address, text.c_str())) {
      nice_agent_add_local_address(agent_, &address);
    }
  }
  // Connected before a stream exists, so no signal about a stream is missed.
  g_signal_connect(agent_, "new-candidate-full", G_CALLBACK(onCandidateSignal), this);
  g_signal_connect(agent_, "candidate-gathering-done", G_CALLBACK(onGatheringDoneSignal), this);
  g_signal_connect(agent_, "component-state-changed", G_CALLBACK(onComponentStateSignal), this);
  g_signal_connect(agent_, "new-selected-pair-full", G_CALLBACK(onSelectedPairSignal), this);
  Credentials local;
  {
    MutexLock lock(state_mutex_);
    local = local_credentials_;
  }
  // Made before gathering is asked for, so remote parameters and candidates that come early have a
  // stream to go to.
  current_ = addStream(std::move(local));
}

std::unique_ptr<NiceMediaTransport::IceStream> NiceMediaTransport::addStream(Credentials local) {
  auto stream = std::make_unique<IceStream>();
  // Follows the local configuration alone. A peer that agrees to share one component later makes
  // componentsInUse() smaller, but the stream keeps the component it was made with.
  const int components = config_.rtcp_mux ? 1 : 2;
  stream->id = nice_agent_add_stream(agent_, static_cast<guint>(components));
  stream->local = std::move(local);
  // Replaces the credentials libnice made for the stream, so that its checks match what the
  // getters report.
  nice_agent_set_local_credentials(agent_, stream->id, stream->local.ufrag.c_str(),
                                   stream->local.pwd.c_str());
  for (guint component = 1; component <= static_cast<guint>(components); ++component) {
    for (const IceServerSettings& server : config_.ice_servers) {
      std::optional<IceServerUri> uri = IceServerUri::parse(server.uri);
      if (!uri || uri->kind != IceServerUri::Kind::kTurn) {
        continue;
      }
      const NiceRelayType type =
          uri->transport == IceServerUri::Transport::kUdp   ? NICE_RELAY_TYPE_TURN_UDP
          : uri->transport == IceServerUri::Transport::kTcp ? NICE_RELAY_TYPE_TURN_TCP
                                                            : NICE_RELAY_TYPE_TURN_TLS;
      nice_agent_set_relay_info(agent_, stream->id, component, uri->host.c_str(), uri->port,
                                server.username.c_str(), server.password.c_str(), type);
    }
    nice_agent_attach_recv(agent_, stream->id, component, config_.network_thread->context(),
                           onReceive, this);
  }
  return stream;
}

void NiceMediaTransport::removeStream(std::unique_ptr<IceStream>& stream) {
  // An empty pointer is accepted, so callers can pass previous_ without a test.
  if (!stream) {
    return;
  }
  const int components = config_.rtcp_mux ? 1 : 2;
  for (guint component = 1; component <= static_cast<guint>(components); ++component) {
    // A null callback detaches the receiver before the stream goes.
    nice_agent_attach_recv(agent_, stream->id, component, config_.network_thread->context(),
                           nullptr, nullptr);
  }
  nice_agent_remove_stream(agent_, stream->id);
  // Leaves the caller's pointer null, which the rest of the code reads as "no such stream".
  stream.reset();
}

void NiceMediaTransport::gather(IceStream& stream) {
  // A repeated StartGathering() does nothing; only the new stream of a restart gathers again.
  if (stream.gathering_started) {
    return;
  }
  stream.gathering_started = true;
  // Reported before the call below, which may already produce candidates.
  notify([&](Observer& observer) { observer.OnGatheringState(RTCIceGatheringState::kGathering); });
  if (!nice_agent_gather_candidates(agent_, stream.id)) {
    log("no local address to gather candidates on");
    // When gathering cannot start, no done signal is to be expected, so completion is reported
    // here to keep the observer from waiting.
    notify([&](Observer& observer) { observer.OnGatheringState(RTCIceGatheringState::kComplete); });
  }
}

void NiceMediaTransport::restartOnNetwork(Credentials local) {
  // Nothing has been gathered with the old credentials, so the stream can stay and simply take the
  // new ones.
  if (!current_->gathering_started) {
    current_->local = local;
    nice_agent_set_local_credentials(agent_, current_->id, local.ufrag.c_str(), local.pwd.c_str());
    return;
  }
  // The stream that carries media stays until the new one is selected.
  const std::optional<Credentials> old_remote = current_->remote;
  // While a previous stream exists, the current one has not taken over yet, so the current one is
  // dropped and the older path keeps the media. Two restarts in a row, A to B to C, thus remove B
  // and keep A until C is selected.
  if (previous_ || !streamSelected(*current_)) {
    removeStream(current_);
  } else {
    previous_ = std::move(current_);
  }
  current_ = addStream(std::move(local));
  log("ICE restart");
  gather(*current_);
  // The peer restarted first: its new credentials are for the new stream.
  const std::optional<Credentials> latest = remoteCredentials();
  // Credentials equal to the old stream's mean that the peer has not restarted yet; the new stream
  // then waits for applyRemote() to bring new ones.
  if (latest && (!old_remote || !sameCredentials(*latest, *old_remote))) {
    giveCredentials(*current_, *latest);
  }
}

void NiceMediaTransport::applyRemote(const MediaTransportRemote& remote) {
  remote_ = remote;
  // Set before any credentials are handed over, so the checks that these allow start in the right
  // role.
  g_object_set(agent_, "controlling-mode", remote.ice_controlling ? TRUE : FALSE, nullptr);
  const std::optional<Credentials> credentials = remoteCredentials();
  // True for the first description and for the first one after this side's restart, whose new
  // stream has no remote credentials yet.
  if (credentials && !current_->remote) {
    giveCredentials(*current_, *credentials);
  } else if (credentials && !sameCredentials(*credentials, *current_->remote)) {
    // New credentials restart ICE on both sides (RFC 8839 4.4.1.1.1); they
    // wait for this side's RestartIce().
    log("the peer restarts ICE");
  }
  // The description may reduce the components in use from two to one. A stream with only component
  // 1 selected is then complete, so the media stream and the connection state are worked out again
  // below.
  secure_->configure(remote, componentsInUse());
  updateMediaStream();
  updateConnectionState();
}

std::optional<NiceMediaTransport::Credentials> NiceMediaTransport::remoteCredentials() const {
  if (!remote_ || remote_->ice_ufrag.empty() || remote_->ice_pwd.empty()) {
    return std::nullopt;  // a peer without ICE
  }
  return Credentials{remote_->ice_ufrag, remote_->ice_pwd};
}

void NiceMediaTransport::giveCredentials(IceStream& stream, const Credentials& remote) {
  // Set before the waiting candidates are replayed, since addRemoteOnNetwork() compares their
  // fragment with it.
  stream.remote = remote;
  nice_agent_set_remote_credentials(agent_, stream.id, remote.ufrag.c_str(), remote.pwd.c_str());
  // Taken out of the member first: a candidate that still does not match is put back into
  // pending_remote_, which must not happen to the list being walked.
  std::vector<CandidateAttribute> waiting = std::move(pending_remote_);
  pending_remote_.clear();
  for (const CandidateAttribute& candidate : waiting) {
    addRemoteOnNetwork(candidate);
  }
}

void NiceMediaTransport::addRemoteOnNetwork(const CandidateAttribute& candidate) {
  // The stream was made without this component, so there is nothing to add the candidate to.
  if (candidate.component > (config_.rtcp_mux ? 1 : 2)) {
    return;
  }
  if (candidate.foundation == kNoIceFoundation) {
    selectWithoutIce(*current_, candidate);
    return;
  }
  // A candidate without a fragment is taken as meant for the current stream, but only once that
  // stream has remote credentials.
  const bool for_current =
      current_->remote && (candidate.ufrag.empty() || candidate.ufrag == current_->remote->ufrag);
  if (for_current) {
    addIceCandidate(*current_, candidate);
    return;
  }
  // A candidate of the credentials in use before a restart is stale.
  const bool stale =
      (current_->remote && !candidate.ufrag.empty()) &&
      (previous_ && previous_->remote && candidate.ufrag == previous_->remote->ufrag);
  if (stale) {
    return;
  }
  // Waits for the credentials it belongs to (bounded: a peer may send many).
  if (pending_remote_.size() >= kMaxPendingCandidates) {
    // Makes room by dropping the oldest, so the 65th waiting candidate pushes out the first.
    pending_remote_.erase(pending_remote_.begin());
  }
  pending_remote_.push_back(candidate);
}

void NiceMediaTransport::addIceCandidate(IceStream& stream, const CandidateAttribute& candidate) {
  // With RTCP on component 1, pairs for component 2 would only be checked for nothing.
  if (candidate.component == 2 && componentsInUse() == 1) {
    return;
  }
  NiceCandidate* nice = toNiceCandidate(candidate, stream.id, candidate.foundation);
  // A list of one node on the stack is enough, because libnice keeps its own copy of the
  // candidate.
  GSList list = {nice, nullptr};
  nice_agent_set_remote_candidates(agent_, stream.id, static_cast<guint>(candidate.component),
                                   &list);
  nice_candidate_free(nice);
}

void NiceMediaTransport::selectWithoutIce(IceStream& stream, const CandidateAttribute& remote) {
  const int component = remote.component;
  // Stored before the search, so that it stays pending when no local candidate fits. A newer
  // address for the same component replaces it.
  stream.no_ice_remote[component - 1] = remote;
  const CandidateAttribute* local = localForNoIce(stream, remote);
  if (local == nullptr) {
    return;  // tried again when a fitting local candidate is gathered
  }
  stream.no_ice_remote[component - 1].reset();
  const std::string local_foundation = local->foundation;
  // The made-up foundation differs for each component: "noice1" for RTP and "noice2" for RTCP.
  NiceCandidate* wanted = toNiceCandidate(remote, stream.id, "noice" + std::to_string(component));
  // libnice picks a host candidate and accepts media from any source, as
  // SIP without ICE expects; the pair is then moved to the wanted local
  // candidate (another network, or the relay).
  selecting_without_ice_ = true;
  bool selected = nice_agent_set_selected_remote_candidate(agent_, stream.id,
                                                           static_cast<guint>(component), wanted);
  NiceCandidate* chosen_local = nullptr;
  NiceCandidate* chosen_remote = nullptr;
  if (selected &&
      nice_agent_get_selected_pair(agent_, stream.id, static_cast<guint>(component), &chosen_local,
                                   &chosen_remote) &&
      local_foundation != chosen_local->foundation) {
    selected = nice_agent_set_selected_pair(agent_, stream.id, static_cast<guint>(component),
                                            local_foundation.c_str(), chosen_remote->foundation);
  }
  selecting_without_ice_ = false;
  nice_candidate_free(wanted);
  // The pending slot is already empty, so a refused address is not tried again when more local
  // candidates arrive.
  if (!selected) {
    log("cannot send to " + hostPort(remote.address, remote.port));
    return;
  }
  stream.selected[component - 1] = true;
  reportSelectedPair(stream, component);
  updateMediaStream();
}

// The component and the IP family must agree. A relay address is paired only with a local relay;
// other types only with a host candidate, best on the same network id, else the first that fits.
// With hosts on networks 1 and 2, a remote on 2 gets the second and a remote on 3 the first.
const CandidateAttribute* NiceMediaTransport::localForNoIce(
    const IceStream& stream, const CandidateAttribute& remote) const {
  const CandidateAttribute* fallback = nullptr;
  for (const CandidateAttribute& local : stream.local_candidates) {
    if (local.component != remote.component || isIpv6(local.address) != isIpv6(remote.address)) {
      continue;
    }
    if (remote.type == "relay") {
      if (local.type == "relay") {
        return &local;
      }
      continue;
    }
    if (local.type != "host") {
      continue;
    }
    if (local.network_id == remote.network_id) {
      return &local;
    }
    if (fallback == nullptr) {
      fallback = &local;
    }
  }
  return fallback;
}

void NiceMediaTransport::retryPendingNoIce(IceStream& stream) {
  for (const std::optional<CandidateAttribute>& pending : stream.no_ice_remote) {
    if (pending) {
      // Copied, because selectWithoutIce() writes to the very slot that this reference points into
      // and may empty it.
      const CandidateAttribute remote = *pending;
      selectWithoutIce(stream, remote);
    }
  }
}

void NiceMediaTransport::teardown() {
  *alive_ = false;
  if (agent_ == nullptr) {
    return;
  }
  // Signals are cut off first, so removing the streams below cannot call back into this object.
  g_signal_handlers_disconnect_by_data(agent_, this);
  secure_->close();
  removeStream(previous_);
  removeStream(current_);
  {
    // No send uses the agent once it is let go.
    MutexLock lock(send_mutex_);
    send_agent_ = nullptr;
    media_stream_ = 0;
  }
  g_object_unref(agent_);
  agent_ = nullptr;
}

// Null for a stream that was already removed, which lets the handlers drop late signals about it.
NiceMediaTransport::IceStream* NiceMediaTransport::streamById(guint id) {
  if (current_ && current_->id == id) {
    return current_.get();
  }
  if (previous_ && previous_->id == id) {
    return previous_.get();
  }
  return nullptr;
}

int NiceMediaTransport::componentsInUse() const {
  // One component when this side never gathered a second or the peer shares the first. Until a
  // remote description arrives, two gathered components both count.
  if (config_.rtcp_mux || (remote_ && remote_->rtcp_mux)) {
    return 1;
  }
  return 2;
}

bool NiceMediaTransport::streamSelected(const IceStream& stream) const {
  // Each component in use needs a pair: with separate RTCP, a stream whose RTP alone is selected
  // does not carry media yet.
  for (int component = 1; component <= componentsInUse(); ++component) {
    if (!stream.selected[component - 1]) {
      return false;
    }
  }
  return true;
}

void NiceMediaTransport::onLocalCandidate(NiceCandidate* candidate) {
  IceStream* stream = streamById(candidate->stream_id);
  // Peer-reflexive candidates are found by the checks themselves and are not signalled to the
  // peer.
  if (stream == nullptr || candidate->transport != NICE_CANDIDATE_TRANSPORT_UDP ||
      candidate->type == NICE_CANDIDATE_TYPE_PEER_REFLEXIVE) {
    return;
  }
  CandidateAttribute attribute;
  attribute.foundation = candidate->foundation;
  attribute.component = static_cast<int>(candidate->component_id);
  attribute.priority = candidate->priority;
  attribute.address = addressText(candidate->addr);
  attribute.port = static_cast<uint16_t>(nice_address_get_port(&candidate->addr));
  attribute.type = typeName(candidate->type);
  // The base is the host address the candidate was learnt from.
  const std::string base = candidate->type == NICE_CANDIDATE_TYPE_HOST
                               ? attribute.address
                               : addressText(candidate->base_addr);
  if (candidate->type != NICE_CANDIDATE_TYPE_HOST) {
    attribute.related_address = base;
    attribute.related_port = static_cast<uint16_t>(nice_address_get_port(&candidate->base_addr));
  }
  attribute.ufrag = stream->local.ufrag;
  // The id is the position in the address list plus one, so a base on the second address gives 2;
  // 0 marks a base that is not listed.
  const auto network = std::find(local_addresses_.begin(), local_addresses_.end(), base);
  attribute.network_id = network == local_addresses_.end()
                             ? 0
                             : static_cast<int>(network - local_addresses_.begin()) + 1;
  stream->local_candidates.push_back(attribute);
  {
    MutexLock lock(state_mutex_);
    // RestartIce() may have replaced the credentials while its task is still queued. A late
    // candidate of the old stream must then not enter the emptied list.
    if (stream->local.ufrag == local_credentials_.ufrag) {
      gathered_.push_back(attribute);
    }
  }
  // The observer hears only of the stream whose credentials it is signalling now.
  if (stream == current_.get()) {
    notify([&](Observer& observer) { observer.OnLocalCandidate(attribute.toText()); });
  }
  // This candidate may be the one that a no-ICE address was waiting for.
  retryPendingNoIce(*stream);
}

void NiceMediaTransport::onGatheringDone(guint stream_id) {
  if (current_ && current_->id == stream_id) {
    notify([&](Observer& observer) { observer.OnGatheringState(RTCIceGatheringState::kComplete); });
  }
}

void NiceMediaTransport::onComponentState(guint stream_id, guint component, guint state) {
  IceStream* stream = streamById(stream_id);
  // Checked because the arrays below are indexed with component - 1.
  if (stream == nullptr || component < 1 || component > kMaxComponents) {
    return;
  }
  stream->states[component - 1] = static_cast<NiceComponentState>(state);
  if (state == NICE_COMPONENT_STATE_FAILED) {
    // A failed component loses its pair, so the media may fall back to a previous stream, or stop
    // when there is none.
    stream->selected[component - 1] = false;
    updateMediaStream();
  }
  // A previous stream that fails after a restart must not change the reported state.
  if (stream == current_.get()) {
    updateConnectionState();
  }
}

void NiceMediaTransport::onSelectedPair(guint stream_id, guint component) {
  IceStream* stream = streamById(stream_id);
  if (stream == nullptr || component < 1 || component > kMaxComponents) {
    return;
  }
  stream->selected[component - 1] = true;
  if (selecting_without_ice_) {
    return;
  }
  reportSelectedPair(*stream, static_cast<int>(component));
  updateMediaStream();
}

void NiceMediaTransport::onDatagram(guint stream_id, guint component, uint8_t* data, size_t size) {
  // Both streams are accepted, so media on the old path still arrives during a restart.
  if (streamById(stream_id) == nullptr) {
    return;
  }
  // Counted before classification, so datagrams that are dropped later are included.
  packets_received_.fetch_add(1, std::memory_order_relaxed);
  bytes_received_.fetch_add(size, std::memory_order_relaxed);
  switch (classifyPacket(data, size)) {
    case PacketKind::kRtp:
    case PacketKind::kRtcp:
      deliverMedia(static_cast<int>(component), data, size);
      return;
    case PacketKind::kDtls:
      secure_->onDtlsRecord(static_cast<int>(component), data, size);
      return;
    case PacketKind::kStun:  // libnice takes every STUN message it expects
    case PacketKind::kUnknown:
      countDrop();
      return;
  }
}

void NiceMediaTransport::deliverMedia(int component, uint8_t* data, size_t size) {
  // Without rtcp-mux everything on component 2 is RTCP (RFC 3550 11).
  const bool rtcp = component == 2 || classifyPacket(data, size) == PacketKind::kRtcp;
  // Comes before the notices, so the observer never sees a packet that failed its check.
  if (!secure_->unprotect(data, size, rtcp)) {
    return;  // counted by the channel
  }
  if (rtcp) {
    notify([&](Observer& observer) { observer.OnRtcpPacket(data, size); });
  } else {
    notify([&](Observer& observer) { observer.OnRtpPacket(data, size); });
  }
}

void NiceMediaTransport::reportSelectedPair(IceStream& stream, int component) {
  NiceCandidate* local = nullptr;
  NiceCandidate* remote = nullptr;
  if (!nice_agent_get_selected_pair(agent_, stream.id, static_cast<guint>(component), &local,
                                    &remote)) {
    return;
  }
  const std::string local_text = hostPort(
      addressText(local->addr), static_cast<uint16_t>(nice_address_get_port(&local->addr)));
  const std::string remote_text = hostPort(
      addressText(remote->addr), static_cast<uint16_t>(nice_address_get_port(&remote->addr)));
  {
    MutexLock lock(state_mutex_);
    // A pair of the stream from before a restart must not appear as the default address of the new
    // credentials.
    if (stream.local.ufrag == local_credentials_.ufrag) {
      selected_local_[component - 1] = {addressText(local->addr),
                                        static_cast<uint16_t>(nice_address_get_port(&local->addr))};
    }
  }
  // The statistics describe the path of component 1 only.
  if (component == 1) {
    MutexLock lock(state_mutex_);
    path_.local_address = local_text;
    path_.remote_address = remote_text;
    path_.local_candidate_type = typeName(local->type);
    path_.remote_candidate_type = typeName(remote->type);
  }
  log("component " + std::to_string(component) + " selected " + local_text + " -> " + remote_text);
  if (&stream == current_.get()) {
    notify([&](Observer& observer) {
      observer.OnSelectedPairChanged(component, local_text, remote_text);
    });
  }
}

// Folds the components in use into one state. A failure outweighs the rest, and completed or
// connected needs every component: one ready and one connected give kConnected. When no rule fits,
// as with one ready and one still gathering, the last state stays and nothing is reported.
void NiceMediaTransport::updateConnectionState() {
  bool all_ready = true;
  bool all_connected = true;
  bool any_failed = false;
  bool any_checking = false;
  for (int component = 1; component <= componentsInUse(); ++component) {
    const NiceComponentState state = current_->states[component - 1];
    all_ready = all_ready && state == NICE_COMPONENT_STATE_READY;
    all_connected = all_connected && (state == NICE_COMPONENT_STATE_CONNECTED ||
                                      state == NICE_COMPONENT_STATE_READY);
    any_failed = any_failed || state == NICE_COMPONENT_STATE_FAILED;
    any_checking = any_checking || state == NICE_COMPONENT_STATE_CONNECTING;
  }
  RTCIceConnectionState next = connection_state_;
  if (any_failed) {
    next = RTCIceConnectionState::kFailed;
  } else if (all_ready) {
    next = RTCIceConnectionState::kCompleted;
  } else if (all_connected) {
    next = RTCIceConnectionState::kConnected;
  } else if (any_checking) {
    next = RTCIceConnectionState::kChecking;
  }
  if (next == connection_state_) {
    return;
  }
  // Callers rely on connected being reported before completed.
  if (next == RTCIceConnectionState::kCompleted &&
      connection_state_ != RTCIceConnectionState::kConnected) {
    // Stored before the notice, so the state and what was reported agree while the observer runs.
    connection_state_ = RTCIceConnectionState::kConnected;
    notify([](Observer& observer) {
      observer.OnIceConnectionState(RTCIceConnectionState::kConnected);
    });
  }
  connection_state_ = next;
  notify([next](Observer& observer) { observer.OnIceConnectionState(next); });
}

// Chooses the stream that sends use. The current one wins as soon as it is selected on every
// component in use, and only then is the previous one removed; until then a selected previous
// stream keeps the media flowing.
void NiceMediaTransport::updateMediaStream() {
  IceStream* media = nullptr;
  if (current_ && streamSelected(*current_)) {
    media = current_.get();
    removeStream(previous_);
  } else if (previous_ && streamSelected(*previous_)) {
    media = previous_.get();
  }
  {
    // The agent, stream and RTCP component change together under the lock, so a send never sees a
    // mix of two paths.
    MutexLock lock(send_mutex_);
    send_agent_ = media == nullptr ? nullptr : agent_;
    media_stream_ = media == nullptr ? 0 : media->id;
    rtcp_on_component_2_ = componentsInUse() == 2;
  }
  if (media != nullptr) {
    // Called without the lock, because sendDatagram() takes the same mutex and the channel may
    // send in response.
    secure_->onPathSelected();
  }
  updateWritable();
}

void NiceMediaTransport::updateWritable() {
  bool writable = false;
  {
    MutexLock lock(send_mutex_);
    // Needs a transport still open, a selected stream and the keys.
    writable_ = !closed_ && media_stream_ != 0 && secure_->ready();
    writable = writable_;
  }
  // OnWritable() is given once; a path that is lost and found again does not repeat it. The notice
  // runs outside the lock, so the observer can send from it.
  if (writable && !reported_writable_) {
    reported_writable_ = true;
    notify([&](Observer& observer) { observer.OnWritable(); });
  }
}

// --- any thread ---

bool NiceMediaTransport::send(const uint8_t* data, size_t size, bool rtcp) {
  // Held through protection and sending, so packets leave in the order they were protected, the
  // shared buffer has one user, and the agent cannot be released meanwhile.
  MutexLock lock(send_mutex_);
  if (!writable_) {
    return false;
  }
  // Protection changes the bytes in place and may add to them, so it works on a copy of the
  // caller's data.
  send_buffer_.assign(data, data + size);
  if (!secure_->protect(send_buffer_, rtcp)) {
    return false;
  }
  // RTCP uses component 2 only while both components are in use; RTP goes out on component 1.
  const guint component = rtcp && rtcp_on_component_2_ ? 2 : 1;
  const gint sent = nice_agent_send(send_agent_, media_stream_, component,
                                    static_cast<guint>(send_buffer_.size()),
                                    reinterpret_cast<const gchar*>(send_buffer_.data()));
  if (sent < 0) {
    return false;
  }
  packets_sent_.fetch_add(1, std::memory_order_relaxed);
  // Counts the size after protection, as it goes on the wire.
  bytes_sent_.fetch_add(send_buffer_.size(), std::memory_order_relaxed);
  return true;
}

void NiceMediaTransport::log(const std::string& text) const {
  if (config_.log) {
    config_.log("MediaTransport: " + text);
  }
}

// --- libnice signal trampolines ---
//
// libnice emits a signal on the thread whose call queued it; everything but
// nice_agent_send runs on the network thread, where these run at once. A
// notice that another thread's send happens to emit is moved there.

void NiceMediaTransport::onCandidateSignal(NiceAgent*, NiceCandidate* candidate, gpointer self) {
  auto* transport = static_cast<NiceMediaTransport*>(self);
  if (transport->config_.network_thread->isCurrent()) {
    WEBRTC_DCHECK_RUN_ON(&transport->network_);
    transport->onLocalCandidate(candidate);
    return;
  }
  // The candidate belongs to libnice and may be gone when the posted task runs, so the task gets a
  // copy.
  NiceCandidate* copy = nice_candidate_copy(candidate);
  transport->onNetwork([transport, copy] {
    WEBRTC_DCHECK_RUN_ON(&transport->network_);
    transport->onLocalCandidate(copy);
    nice_candidate_free(copy);
  });
}

void NiceMediaTransport::onGatheringDoneSignal(NiceAgent*, guint stream_id, gpointer self) {
  auto* transport = static_cast<NiceMediaTransport*>(self);
  if (transport->config_.network_thread->isCurrent()) {
    WEBRTC_DCHECK_RUN_ON(&transport->network_);
    transport->onGatheringDone(stream_id);
    return;
  }
  transport->onNetwork([transport, stream_id] {
    WEBRTC_DCHECK_RUN_ON(&transport->network_);
    transport->onGatheringDone(stream_id);
  });
}

void NiceMediaTransport::onComponentStateSignal(NiceAgent*, guint stream_id, guint component,
                                                guint state, gpointer self) {
  auto* transport = static_cast<NiceMediaTransport*>(self);
  if (transport->config_.network_thread->isCurrent()) {
    WEBRTC_DCHECK_RUN_ON(&transport->network_);
    transport->onComponentState(stream_id, component, state);
    return;
  }
  transport->onNetwork([transport, stream_id, component, state] {
    WEBRTC_DCHECK_RUN_ON(&transport->network_);
    transport->onComponentState(stream_id, component, state);
  });
}

void NiceMediaTransport::onSelectedPairSignal(NiceAgent*, guint stream_id, guint component,
                                              NiceCandidate*, NiceCandidate*, gpointer self) {
  // The signal's two candidates are not passed on; reportSelectedPair() asks the agent for the
  // pair, so a posted notice reports the one selected by then.
  auto* transport = static_cast<NiceMediaTransport*>(self);
  if (transport->config_.network_thread->isCurrent()) {
    WEBRTC_DCHECK_RUN_ON(&transport->network_);
    transport->onSelectedPair(stream_id, component);
    return;
  }
  transport->onNetwork([transport, stream_id, component] {
    WEBRTC_DCHECK_RUN_ON(&transport->network_);
    transport->onSelectedPair(stream_id, component);
  });
}

void NiceMediaTransport::onReceive(NiceAgent*, guint stream_id, guint component, guint size,
                                   gchar* data, gpointer self) {
  auto* transport = static_cast<NiceMediaTransport*>(self);
  // Needs no posting like the signals, since addStream() attached this callback to the network
  // thread's own context.
  WEBRTC_DCHECK_RUN_ON(&transport->network_);
  if (size > transport->receive_buffer_.size()) {
    transport->countDrop();
    return;
  }
  // One buffer serves all datagrams, and the next one overwrites it, so an observer must copy what
  // it wants to keep.
  std::copy(data, data + size, transport->receive_buffer_.begin());
  transport->onDatagram(stream_id, component, transport->receive_buffer_.data(), size);
}

}  // namespace libwebrtc
