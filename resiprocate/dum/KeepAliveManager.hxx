#pragma once

#include <cstdint>
#include <map>

#include "dum/KeepAliveTimeout.hxx"
#include "stack/Tuple.hxx"

namespace resip {

class DialogUsageManager;

// Keeps the flows of registrations alive: a CRLFCRLF ping on each flow every
// interval (RFC 5626 section 4.4.1; on UDP as a datagram). For a registrar
// that supports outbound, a ping must be answered by a pong within ten
// seconds, or the flow counts as broken and its registrations hear
// onFlowTerminated. Several registrations on one flow share its pings.
// Belongs to the dialog usage manager's thread.
class KeepAliveManager {
 public:
  static constexpr unsigned kPongTimeoutMs = 10000;

  KeepAliveManager();
  virtual ~KeepAliveManager();
  KeepAliveManager(const KeepAliveManager&) = delete;
  KeepAliveManager& operator=(const KeepAliveManager&) = delete;

  // Set by the dialog usage manager when it takes the manager over.
  void setDialogUsageManager(DialogUsageManager* dum) { mDum = dum; }

  // One more registration on target's flow, pinged every keepAliveSeconds.
  virtual void add(const Tuple& target, int keepAliveSeconds, bool targetSupportsOutbound);
  // One registration less; the pings stop with the last.
  virtual void remove(const Tuple& target);
  // A timer of this manager fell due.
  virtual void process(const KeepAliveTimeout& timeout);
  // A pong arrived on flow.
  virtual void receivedPong(const Tuple& flow);

  // Milliseconds at which the application went into the background; 0 in
  // the foreground. While it is set a due ping is skipped and that flow's
  // pings stop until the flow is added again.
  void setBackgroundSince(uint64_t ms) { mBackgroundSince = ms; }
  uint64_t getBackgroundSince() const { return mBackgroundSince; }

  bool isKeptAlive(const Tuple& target) const { return mAssociations.count(target) != 0; }

 private:
  struct Association {
    int refCount = 0;
    int keepAliveSeconds = 0;
    uint64_t id = 0;
    bool supportsOutbound = false;
    // The pong wait under way (0: none).
    uint64_t pongWaitId = 0;
  };

  void schedule(KeepAliveTimeout::Type type, const Tuple& target, uint64_t id, unsigned ms,
                uint64_t pongWaitId = 0);

  DialogUsageManager* mDum = nullptr;
  // By address, port and type: the flow a registration's answers came on.
  std::map<Tuple, Association> mAssociations;
  uint64_t mLastId = 0;
  uint64_t mBackgroundSince = 0;
};

}  // namespace resip
