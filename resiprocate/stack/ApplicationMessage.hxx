#pragma once

#include "stack/Message.hxx"

namespace resip {

// Base of messages an application posts through the stack to a transaction
// user, at once or after a delay (SipStack::post, SipStack::postMS).
class ApplicationMessage : public Message {};

}  // namespace resip
