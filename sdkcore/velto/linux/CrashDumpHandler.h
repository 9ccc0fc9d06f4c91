#ifndef VELTO_LINUX_CRASHDUMPHANDLER_H
#define VELTO_LINUX_CRASHDUMPHANDLER_H

#include <string>

namespace Velto {

// Start-up and shut-down hooks for a crash dump writer. Linux leaves crashes
// to the system's core dumps, so both do nothing here.
void installCrashDumpHandler(bool enabled, const std::string& dataFolder,
                             const std::string& buildStamp);
void removeCrashDumpHandler();

}  // namespace Velto

#endif
