#pragma once

#include <utility>

#include "rutil/Data.hxx"
#include "stack/Tuple.hxx"

namespace resip {

// One unit of work for a transport's send queue: encoded bytes for a
// destination, or a command for the destination's connection.
struct SendData {
  enum SendDataCommand {
    NoCommand,
    CloseConnection,      // tear down the destination's connection; no bytes
    CloseAllConnections,  // tear down every connection of the transport; no bytes
    // A keep-alive ping: stream transports write it only on an existing
    // connection and never open one for it; UDP sends the bytes.
    KeepAlivePing,
  };

  SendData(const Tuple& dest, Data bytes, Data tid, SendDataCommand cmd = NoCommand)
      : destination(dest), data(std::move(bytes)), transactionId(std::move(tid)), command(cmd) {}

  Tuple destination;
  Data data;
  // The transaction to fail when the bytes cannot be sent; may be empty.
  Data transactionId;
  SendDataCommand command;
};

}  // namespace resip
