#pragma once

#include <array>

#include "rutil/Data.hxx"

namespace resip {

// Parameters the stack knows by name (URI, header and authentication
// parameters); others are extension parameters kept by name.
class ParameterTypes {
 public:
  enum Type {
    UNKNOWN = -1,
    transport = 0,
    user,
    method,
    ttl,
    maddr,
    lr,
    q,
    purpose,
    expires,
    handling,
    tag,
    toTag,
    fromTag,
    earlyOnly,
    duration,
    branch,
    received,
    rport,
    comp,
    sigcompId,
    instance,
    regId,
    ob,
    gr,
    rinstance,
    methods,
    id,
    reason,
    retryAfter,
    protocol,
    cause,
    text,
    boundary,
    charset,
    handlingParam,
    algorithm,
    cnonce,
    nonce,
    nc,
    opaque,
    qop,
    realm,
    response,
    stale,
    uri,
    username,
    domain,
    rspauth,
    userhash,
    phoneContext,
    isub,
    postd,
    MAX_PARAMETER
  };

  // How a parameter's value is held and printed.
  enum Kind { DataKind, QuotedDataKind, UInt32Kind, ExistsKind, BranchKind, RportKind, QValueKind };

  // Names are case-insensitive (RFC 3261 section 7.3.1).
  static Type getType(const char* name, int length);
  static const Data& getName(int type);
  // Inline: every parsed parameter asks.
  static Kind getKind(int type) {
    return (type >= 0 && type < MAX_PARAMETER) ? sKinds[type] : DataKind;
  }

 private:
  static const std::array<Kind, MAX_PARAMETER> sKinds;
};

}  // namespace resip
