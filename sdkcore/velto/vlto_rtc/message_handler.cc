/*
 * Purges a dying handler's messages through MessageQueueManager, so no registered queue keeps its
 * pointer.
 */
#include "velto/vlto_rtc/message_handler.h"

#include "velto/vlto_rtc/message_queue_manager.h"

namespace vlto_rtc {

MessageHandler::~MessageHandler() {
  MessageQueueManager::clear(this);
}

}  // namespace vlto_rtc
