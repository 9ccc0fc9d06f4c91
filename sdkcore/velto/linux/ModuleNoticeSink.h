#ifndef VELTO_LINUX_MODULENOTICESINK_H
#define VELTO_LINUX_MODULENOTICESINK_H

#include "velto/NetMonitor.h"

namespace Velto {

class VeltoModule;

// Forwards the monitor's notices to the module's callback thread as the
// internal network notice, where the network-change reaction takes them up.
//
// Threads: the monitor's thread and the thread running NetMonitor::setup;
// the module's callback thread runs from before setup until after the
// monitor is gone, so no notice is posted to a thread that has ended.
class ModuleNoticeSink : public NetNoticeSink {
 public:
  // `module` is not owned; it outlives every network monitor it makes.
  explicit ModuleNoticeSink(VeltoModule& module) : module(module) {}

  // NetNoticeSink
  void onNetNotice(const vlto_rtc::Location& postedFrom, bool added) override;

 private:
  VeltoModule& module;
};

}  // namespace Velto

#endif
