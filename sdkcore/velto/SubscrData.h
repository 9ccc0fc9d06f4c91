#ifndef VELTO_SUBSCRDATA_H
#define VELTO_SUBSCRDATA_H

#include <cstdint>
#include <string>

#include "velto_settings.h"

namespace Velto {

// Settings of Subscription_Create.
struct SubscrData {
  std::string extension;  // subscription target
  uint32_t accountId = 0;
  std::string eventType;       // Event header package
  std::string mimeSubtype;     // subtype of the application/ type accepted in NOTIFY bodies
  int32_t expireTime = 3000;   // seconds
  std::string resolvedTarget;  // written by the registry while it resolves extension
  std::string body;            // body of the SUBSCRIBE
};

}  // namespace Velto

#endif
