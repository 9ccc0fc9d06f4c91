/*
 * Brings a transport to the point where media may flow: at path selection for plain RTP, once keys
 * are configured for SDES, or after the DTLS handshake of every component in use. For DTLS,
 * configure() and onPathSelected() may come in either order; the second one starts the endpoints
 * and replays the records held until then. Both keyed modes end in SRTP sessions, stored under a
 * mutex, through which protect() and unprotect() pass media. The link hears of readiness and
 * failure, while atomics keep the state and the failure counts readable without the lock.
 */
#include "secure_channel.h"

#include <utility>

namespace libwebrtc {

namespace {

constexpr size_t kDtlsRecordHeaderSize = 13;

std::string fingerprintAlgorithm(const std::string& fingerprint) {
  return fingerprint.substr(0, fingerprint.find(' '));
}

// Every record of the datagram has a DTLS header (content type 20-25,
// version 1.x) and the length it claims (RFC 6347 4.1).
bool wellFormedRecords(const uint8_t* data, size_t size) {
  size_t offset = 0;
  while (offset < size) {
    if (size - offset < kDtlsRecordHeaderSize) {
      return false;
    }
    const uint8_t* record = data + offset;
    // The payload length is big-endian in bytes 11 and 12: 0x01 0x2c gives 256 + 44 = 300, so the
    // next record starts 313 bytes further on.
    const size_t length = (static_cast<size_t>(record[11]) << 8) | record[12];
    // The header is known to fit by now, so the subtraction cannot wrap below zero.
    if (record[0] < 20 || record[0] > 25 || record[1] != 0xfe ||
        length > size - offset - kDtlsRecordHeaderSize) {
      return false;
    }
    offset += kDtlsRecordHeaderSize + length;
  }
  // An empty datagram skips the loop and is refused here.
  return size > 0;
}

const char* stateText(DtlsEndpoint::State state) {
  switch (state) {
    case DtlsEndpoint::State::kNew:
      return "new";
    case DtlsEndpoint::State::kConnecting:
      return "connecting";
    case DtlsEndpoint::State::kConnected:
      return "connected";
    case DtlsEndpoint::State::kFailed:
      return "failed";
    case DtlsEndpoint::State::kClosed:
      return "closed";
  }
  return "new";
}

}  // namespace

SecureChannel::SecureChannel(MediaSecurity security,
                             std::shared_ptr<const DtlsCertificate> certificate,
                             GMainContext* context, Link* link)
    : security_(security), certificate_(std::move(certificate)), context_(context), link_(link) {}

SecureChannel::~SecureChannel() = default;

bool SecureChannel::acceptable(MediaSecurity security, const MediaTransportRemote& remote) {
  switch (security) {
    case MediaSecurity::kNone:
      return true;
    case MediaSecurity::kSdes:
      // DecodeSdesKey() returns an empty vector for a key it cannot decode, so comparing sizes is
      // the whole check.
      return SrtpSession::DecodeSdesKey(remote.sdes_local_key).size() ==
                 SrtpSession::kKeySaltSize &&
             SrtpSession::DecodeSdesKey(remote.sdes_remote_key).size() == SrtpSession::kKeySaltSize;
    case MediaSecurity::kDtls: {
      const std::string algorithm = fingerprintAlgorithm(remote.dtls_fingerprint);
      // Without a space the algorithm is the entire text, and the strict size comparison turns
      // down a name that has no value after it.
      return algorithm.size() < remote.dtls_fingerprint.size() &&
             DtlsCertificate::KnownAlgorithm(algorithm);
    }
  }
  return false;
}

void SecureChannel::configure(const MediaTransportRemote& remote, int components) {
  WEBRTC_DCHECK_RUN_ON(&network_);
  if (security_ == MediaSecurity::kSdes) {
    configureSdes(remote);
  } else if (security_ == MediaSecurity::kDtls && !endpoints_[0]) {
    configureDtls(remote, components);
  }
}

void SecureChannel::configureSdes(const MediaTransportRemote& remote) {
  // A re-offer with the same keys keeps the contexts: new ones would start
  // their rollover counters afresh while the peer's go on (RFC 3711 3.3.1).
  const SdesKeys keys{remote.sdes_suite, remote.sdes_local_key, remote.sdes_remote_key};
  if (sdes_keys_ && *sdes_keys_ == keys) {
    return;
  }
  sdes_keys_ = keys;
  std::unique_ptr<SrtpSession> session =
      SrtpSession::Create(remote.sdes_suite, SrtpSession::DecodeSdesKey(remote.sdes_local_key),
                          SrtpSession::DecodeSdesKey(remote.sdes_remote_key));
  if (!session) {
    link_->onSecureChannelFailed("SRTP refused the keys");
    return;
  }
  {
    // The lock ends with this block, so the link's code never runs from becomeReady() with the
    // session mutex held.
    MutexLock lock(sessions_mutex_);
    sessions_[0] = std::move(session);
  }
  // New keys on a channel that is already ready only swap the session; the link is not told a
  // second time.
  if (!ready()) {
    becomeReady();
  }
}

void SecureChannel::configureDtls(const MediaTransportRemote& remote, int components) {
  remote_fingerprint_ = remote.dtls_fingerprint;
  components_ = components;
  // Components count from 1 while endpoints_ has two slots counted from 0, so `components` must
  // not exceed 2.
  for (int component = 1; component <= components_; ++component) {
    DtlsEndpoint::Callbacks callbacks;
    callbacks.send = [this, component](const uint8_t* data, size_t size) {
      return link_->sendDatagram(component, data, size);
    };
    // The endpoints run on the network thread and go before the channel.
    callbacks.connected = [this, component] {
      WEBRTC_DCHECK_RUN_ON(&network_);
      onHandshakeDone(component);
    };
    callbacks.failed = [this](const std::string& reason) {
      WEBRTC_DCHECK_RUN_ON(&network_);
      onHandshakeFailed(reason);
    };
    endpoints_[component - 1] = std::make_unique<DtlsEndpoint>(*certificate_, remote.dtls_role,
                                                               context_, std::move(callbacks));
  }
  // A path selected earlier could only be noted, as there were no endpoints to start; running the
  // step again starts them now.
  if (path_selected_) {
    onPathSelected();
  }
}

void SecureChannel::onPathSelected() {
  WEBRTC_DCHECK_RUN_ON(&network_);
  path_selected_ = true;
  if (security_ == MediaSecurity::kNone && !ready()) {
    becomeReady();
    return;
  }
  if (security_ != MediaSecurity::kDtls || !endpoints_[0]) {
    return;
  }
  for (int component = 1; component <= components_; ++component) {
    // An endpoint that has left kNew is passed over, so a repeated path selection does not start
    // its handshake again.
    if (endpoints_[component - 1]->state() == DtlsEndpoint::State::kNew) {
      setState(DtlsEndpoint::State::kConnecting);
      endpoints_[component - 1]->start();
    }
  }
  // The replay comes after the endpoints have started, because onDtlsRecord() now hands records
  // straight to them. clear() gives the moved-from vector a definite empty state, so a later call
  // replays nothing.
  std::vector<std::pair<int, std::vector<uint8_t>>> early = std::move(early_records_);
  early_records_.clear();
  for (const auto& [component, record] : early) {
    onDtlsRecord(component, record.data(), record.size());
  }
}

void SecureChannel::onDtlsRecord(int component, const uint8_t* data, size_t size) {
  WEBRTC_DCHECK_RUN_ON(&network_);
  // Malformed datagrams and DTLS that arrives in another mode share one failure count.
  if (security_ != MediaSecurity::kDtls || !wellFormedRecords(data, size)) {
    dtls_failures_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // Records are copied and held until there are endpoints and a selected path. Once the queue is
  // full further datagrams are dropped, which DTLS survives because the peer retransmits its
  // handshake flights.
  if (!endpoints_[0] || !path_selected_) {
    if (early_records_.size() < kMaxEarlyRecords) {
      early_records_.emplace_back(component, std::vector<uint8_t>(data, data + size));
    }
    return;
  }
  // Held records were queued before the number of components was known, so this also stops those
  // for component 2 when only one is in use.
  if (component > components_) {
    dtls_failures_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  endpoints_[component - 1]->receive(data, size);
}

void SecureChannel::close() {
  WEBRTC_DCHECK_RUN_ON(&network_);
  for (std::unique_ptr<DtlsEndpoint>& endpoint : endpoints_) {
    endpoint.reset();
  }
  // Only a connected channel turns to closed; one that failed goes on reporting the failure.
  if (state_.load() == DtlsEndpoint::State::kConnected) {
    setState(DtlsEndpoint::State::kClosed);
  }
}

bool SecureChannel::protect(std::vector<uint8_t>& packet, bool rtcp) {
  // Plain RTP leaves the packet as it is, but nothing goes out before the path is selected.
  if (security_ == MediaSecurity::kNone) {
    return ready();
  }
  MutexLock lock(sessions_mutex_);
  // Until keys are in place there is no session, and the packet is dropped.
  SrtpSession* session = sessionFor(rtcp);
  return session != nullptr && session->protect(packet, rtcp);
}

bool SecureChannel::unprotect(uint8_t* data, size_t& size, bool rtcp) {
  if (security_ == MediaSecurity::kNone) {
    return true;
  }
  MutexLock lock(sessions_mutex_);
  SrtpSession* session = sessionFor(rtcp);
  if (session == nullptr || !session->unprotect(data, size, rtcp)) {
    srtp_failures_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  return true;
}

std::string SecureChannel::stateName() const {
  // SDES and plain RTP never move state_, so they report "new" even when ready.
  return security_ == MediaSecurity::kDtls ? stateText(state_.load()) : std::string("new");
}

std::string SecureChannel::cipherName() const {
  MutexLock lock(sessions_mutex_);
  return sessions_[0] ? SrtpSession::SuiteName(sessions_[0]->suite()) : std::string();
}

void SecureChannel::onHandshakeDone(int component) {
  DtlsEndpoint& endpoint = *endpoints_[component - 1];
  // The handshake proves only that the peer holds the key of the certificate it showed; the
  // signalled fingerprint ties that certificate to the session. The comparison therefore comes
  // before any SRTP session is made from the keys.
  if (!DtlsCertificate::Matches(endpoint.peerCertificate(), remote_fingerprint_)) {
    onHandshakeFailed("the peer's certificate does not match its fingerprint");
    return;
  }
  const DtlsEndpoint::Keys& keys = endpoint.keys();
  std::unique_ptr<SrtpSession> session = SrtpSession::Create(keys.suite, keys.local, keys.remote);
  if (!session) {
    onHandshakeFailed("SRTP refused the exported keys");
    return;
  }
  {
    MutexLock lock(sessions_mutex_);
    sessions_[component - 1] = std::move(session);
  }
  // With two components the first to finish returns here, and the second makes the channel ready.
  for (int other = 1; other <= components_; ++other) {
    if (endpoints_[other - 1]->state() != DtlsEndpoint::State::kConnected) {
      return;
    }
  }
  setState(DtlsEndpoint::State::kConnected);
  becomeReady();
}

void SecureChannel::onHandshakeFailed(const std::string& reason) {
  // Only the first failure is counted and reported, so two failing components give the link one
  // call.
  if (state_.load() == DtlsEndpoint::State::kFailed) {
    return;
  }
  dtls_failures_.fetch_add(1, std::memory_order_relaxed);
  setState(DtlsEndpoint::State::kFailed);
  link_->onSecureChannelFailed(reason);
}

void SecureChannel::setState(DtlsEndpoint::State state) {
  state_.store(state);
}

void SecureChannel::becomeReady() {
  // Stored before the link is called, so ready() is already true inside its callback.
  ready_.store(true, std::memory_order_release);
  link_->onSecureChannelReady();
}

// The pointer is good only while the caller holds the mutex, since a new session may replace this
// one afterwards.
SrtpSession* SecureChannel::sessionFor(bool rtcp) const {
  // Only DTLS without rtcp-mux keys component 2 apart.
  if (rtcp && sessions_[1]) {
    return sessions_[1].get();
  }
  return sessions_[0].get();
}

}  // namespace libwebrtc
