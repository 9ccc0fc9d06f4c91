#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// What the process holds in memory now (VmRSS), in kB.
inline long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::strtol(line.c_str() + 6, nullptr, 10);
    }
  }
  return 0;
}

}  // namespace bench
