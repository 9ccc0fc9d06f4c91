/*
 * Supplies the base monitor's defaults, for platforms that do not override them.
 */
#include "velto/NetMonitor.h"

namespace Velto {

bool NetMonitor::checkNetworkChanged(std::string&, NetworkState&) {
  // Neither output is written, so callers must not read them after false.
  return false;
}

std::string NetMonitor::getDnsServers(const std::set<std::string>& servers) const {
  std::string text;
  for (const std::string& server : servers) {
    text += text.empty() ? "/" : ", /";
    text += server;
  }
  return text;
}

}  // namespace Velto
