#pragma once

#include <iosfwd>

#include "stack/TransportControlRequest.hxx"

namespace resip {

// Asks the stack thread to remove a transport. The transport leaves the
// selector at once and is deleted on the selector's next pass; the completion
// follows.
class RemoveTransport : public TransportControlRequest {
 public:
  RemoveTransport(TransportKey key, std::unique_ptr<Message> completion)
      : TransportControlRequest(key, std::move(completion)) {}

  // "RemoveTransport: key=52"
  std::ostream& encode(std::ostream& str) const override;
};

}  // namespace resip
