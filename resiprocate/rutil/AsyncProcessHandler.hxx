#pragma once

namespace resip {

// Something that can be told, from any thread, that work is waiting for it
// (for example a queue that was added to while its owner sleeps in a poll).
class AsyncProcessHandler {
 public:
  virtual ~AsyncProcessHandler() = default;

  // Called on the thread that queued the work; must not block and must be
  // safe to call from several threads at once.
  virtual void handleProcessNotification() = 0;
};

}  // namespace resip
