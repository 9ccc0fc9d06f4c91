#ifndef VELTO_DESTDATA_H
#define VELTO_DESTDATA_H

#include <cstdint>
#include <map>
#include <string>

#include "velto_settings.h"

namespace Velto {

// Settings of Call_Invite.
struct DestData {
  std::string extension;  // number or SIP address to call
  uint32_t accountId = 0;
  bool videoCall = false;
  uint16_t inviteTimeout = 40;                  // seconds
  std::map<std::string, std::string> xHeaders;  // extra INVITE headers
  std::string resolvedTarget;  // written by the registry while it resolves extension
  std::string displayName;
};

}  // namespace Velto

#endif
