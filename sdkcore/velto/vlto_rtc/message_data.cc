/*
 * Gives payloads a virtual destructor, so deleting through MessageData* destroys the derived
 * object.
 */
#include "velto/vlto_rtc/message_data.h"

namespace vlto_rtc {

MessageData::~MessageData() = default;

}  // namespace vlto_rtc
