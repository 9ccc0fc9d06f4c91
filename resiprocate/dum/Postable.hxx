#pragma once

#include <memory>

#include "stack/Message.hxx"

namespace resip {

// Something that takes messages handed over from another part of the system:
// the listeners that the dialog usage manager tells about connection notices.
class Postable {
 public:
  virtual ~Postable() = default;

  // Takes the message over. Called on the dialog usage manager's thread for
  // connection notices, while the manager holds its listener lock: it must
  // not register or unregister listeners from inside.
  virtual void post(std::unique_ptr<Message> message) = 0;
};

}  // namespace resip
