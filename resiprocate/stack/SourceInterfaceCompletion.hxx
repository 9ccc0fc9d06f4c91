#pragma once

#include "rutil/Data.hxx"
#include "stack/Tuple.hxx"

namespace resip {

class Message;
class Uri;

// The question and the answer of a DetermineSourceInterface request, kept by
// a message that the stack fills in with setSource and then posts to that
// message's transaction user (the dialog layer's DetermineSrcInterfaceCmd).
// It holds copies made on its creator's thread, so the stack thread reads
// nothing that another thread writes.
class SourceInterfaceCompletion {
 public:
  virtual ~SourceInterfaceCompletion() = default;

  // Where the account's requests go: its outbound proxy, else its From URI.
  virtual const Uri& sourceTarget() const = 0;
  // The account's transport.
  virtual TransportKey sourceTransportKey() const = 0;
  // The local address found: the IP address alone, an IPv4-mapped IPv6
  // address in IPv4 form.
  virtual void setSource(const Data& source) = 0;
  // This very object as the message that is posted.
  virtual Message& message() = 0;
};

}  // namespace resip
