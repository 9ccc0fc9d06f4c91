/*
 * Turns the text of a STUN or TURN URI into its kind, transport, host and port. The scheme sets
 * the defaults, the query may then change the transport, and the remaining host and port are read
 * last; a part that does not fit makes the whole result empty.
 */
#include "ice_server_uri.h"

#include <charconv>

namespace libwebrtc {

namespace {

constexpr uint16_t kDefaultTlsPort = 5349;

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Splits "host[:port]" or "[v6]:port"; false when malformed.
bool readHostPort(const std::string& text, std::string& host, uint16_t& port) {
  std::string rest;
  if (startsWith(text, "[")) {
    const size_t close = text.find(']');
    if (close == std::string::npos) {
      return false;
    }
    host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
  } else {
    // Without a colon, substr() with npos takes the whole text as the host.
    const size_t colon = text.find(':');
    host = text.substr(0, colon);
    rest = colon == std::string::npos ? std::string() : text.substr(colon);
  }
  if (host.empty()) {
    return false;
  }
  // No port given: the caller's default for the scheme stays.
  if (rest.empty()) {
    return true;
  }
  if (rest[0] != ':') {
    return false;
  }
  const char* begin = rest.data() + 1;
  const char* end = rest.data() + rest.size();
  // The full text must be a number that fits 16 bits, so "3478x", "65536" and an empty port are
  // refused.
  const auto result = std::from_chars(begin, end, port);
  return result.ec == std::errc() && result.ptr == end && port != 0;
}

}  // namespace

std::optional<IceServerUri> IceServerUri::parse(const std::string& uri) {
  IceServerUri server;
  std::string rest;
  if (startsWith(uri, "stun:")) {
    rest = uri.substr(5);
  } else if (startsWith(uri, "turn:")) {
    server.kind = Kind::kTurn;
    rest = uri.substr(5);
  } else if (startsWith(uri, "turns:")) {
    server.kind = Kind::kTurn;
    server.transport = Transport::kTls;
    server.port = kDefaultTlsPort;
    rest = uri.substr(6);
  } else {
    return std::nullopt;
  }
  const size_t query = rest.find('?');
  if (query != std::string::npos) {
    const std::string parameter = rest.substr(query + 1);
    rest.resize(query);
    if (server.kind != Kind::kTurn) {
      return std::nullopt;
    }
    if (parameter == "transport=tcp") {
      // "turns:" already runs over TCP, so the parameter must not lower it to plain TCP.
      server.transport = server.transport == Transport::kTls ? Transport::kTls : Transport::kTcp;
    } else if (parameter != "transport=udp") {
      return std::nullopt;
    }
  }
  if (!readHostPort(rest, server.host, server.port)) {
    return std::nullopt;
  }
  return server;
}

}  // namespace libwebrtc
