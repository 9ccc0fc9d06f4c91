#pragma once

#include "stack/Tuple.hxx"

namespace resip {

class DialogUsageManager;
class SipMessage;

// The flow a registration's answers arrive on, kept alive by the keep-alive
// manager while the registration lasts (RFC 5626). Belongs to its
// registration and the dialog usage manager's thread.
class NetworkAssociation {
 public:
  explicit NetworkAssociation(DialogUsageManager& dum) : mDum(dum) {}
  ~NetworkAssociation() { clear(); }
  NetworkAssociation(const NetworkAssociation&) = delete;
  NetworkAssociation& operator=(const NetworkAssociation&) = delete;

  // From an answer of the registrar: keeps its flow alive every
  // keepAliveSeconds (0: no pings unless the registrar supports outbound).
  // Does nothing without a keep-alive manager.
  void update(const SipMessage& response, int keepAliveSeconds, bool targetSupportsOutbound);
  // Stops keeping the flow alive and forgets it.
  void clear();

  bool isActive() const { return mActive; }
  const Tuple& getTarget() const { return mTarget; }

 private:
  DialogUsageManager& mDum;
  Tuple mTarget;
  bool mActive = false;
};

}  // namespace resip
