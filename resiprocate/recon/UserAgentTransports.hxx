#pragma once

#include <map>
#include <vector>

#include "recon/TransportInfo.hxx"
#include "stack/Tuple.hxx"
#include "velto/vlto_rtc/thread_checker.h"

namespace recon {

class UserAgent;

// The user agent's SIP transports: one record per transport it added to
// the stack, keyed by the transport id (also the stack's transport key),
// kept until the transport goes for good with its account, so that a
// removed transport can be added again; the TLS material each secure transport needs; the removal
// of a transport from the stack.
//
// Threads: made and deleted by the user agent on the host thread while the
// SIP processing thread does not run; tryBindPort runs on the host thread
// and touches no state; every other operation runs on the SIP processing
// thread (the dialog usage manager's, checked in debug builds).
class UserAgentTransports {
 public:
  // userAgent (not owned) owns this object and outlives it.
  explicit UserAgentTransports(UserAgent& userAgent);
  UserAgentTransports(const UserAgentTransports&) = delete;
  UserAgentTransports& operator=(const UserAgentTransports&) = delete;

  // Host thread, synchronous: moves a TCP or TLS port past ports in use.
  static void tryBindPort(TransportInfo& info);

  // Makes the transport and stores its record with the port it bound;
  // onTransportCreated tells of it. A transport the stack cannot make is
  // logged and leaves no record.
  void addTransportImpl(resip::TransportKey id, const TransportInfo& info);
  // Asks the stack to remove the transport; its completion comes back to
  // the network switch (handleRemoveTransport).
  void removeTransportImpl(resip::TransportKey key);
  // The transport goes for good (its account was deleted): the stack
  // removes it, without a completion, and its record is forgotten, so that
  // no network switch or failing socket brings it back.
  void retireTransport(resip::TransportKey key);
  const TransportInfo* findTransport(resip::TransportKey id) const;
  // The ids of every record, in order.
  std::vector<resip::TransportKey> transportIds() const;

  // --- Re-adding (network switch, failing sockets) ---
  // Whether the transport's IP version no longer fits the network; the
  // version it is to get is noted in the record then.
  bool markForReAdd(resip::TransportKey id, bool ipv4, bool ipv6);
  // The transport is to come back as it was once its removal completes.
  void markForReAddAsIs(resip::TransportKey id);
  // A removed transport marked for it is made again with the noted version.
  void reAddIfMarked(resip::TransportKey id);

 private:
  // Reading the system's CA store takes a good part of a second: the first
  // TLS transport reads it.
  void loadTrustedRoots() VLTO_RUN_ON(mSipThread);

  UserAgent& mUserAgent;
  const vlto_rtc::ThreadChecker& mSipThread;
  std::map<resip::TransportKey, TransportInfo> mTransports VLTO_GUARDED_BY(mSipThread);
  bool mTrustedRootsLoaded VLTO_GUARDED_BY(mSipThread) = false;
};

}  // namespace recon
