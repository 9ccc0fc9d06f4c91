/*
 * Decides which waiting messages MessageQueue::Clear removes; the handler and id tests must both
 * pass.
 */
#include "velto/vlto_rtc/message.h"

namespace vlto_rtc {

bool Message::Matches(const MessageHandler* handler, uint32_t id) const {
  return (handler == nullptr || handler == this->handler) && (id == AnyMessageId || id == this->id);
}

}  // namespace vlto_rtc
