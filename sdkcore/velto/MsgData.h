#ifndef VELTO_MSGDATA_H
#define VELTO_MSGDATA_H

#include <cstdint>
#include <map>
#include <string>

#include "velto_settings.h"

namespace Velto {

// Settings of Message_Send.
struct MsgData {
  std::string extension;  // destination
  uint32_t accountId = 0;
  std::string body;
  std::string resolvedTarget;  // written by the registry while it resolves extension
  std::string contentType;     // type/subtype; empty means text/plain
  std::map<std::string, std::string> xHeaders;  // extra MESSAGE headers; no setter fills it
};

}  // namespace Velto

#endif
