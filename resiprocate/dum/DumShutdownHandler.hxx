#pragma once

namespace resip {

// Told when the dialog usage manager has finished shutting down.
class DumShutdownHandler {
 public:
  virtual ~DumShutdownHandler() = default;

  // On the manager's thread, once, after shutdown or forceShutdown has ended
  // every dialog set. The manager is still alive; its owner may delete it
  // once the stack thread no longer delivers to it.
  virtual void onDumCanBeDeleted() = 0;
};

}  // namespace resip
