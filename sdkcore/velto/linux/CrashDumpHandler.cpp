/*
 * Provides the Linux crash dump hooks, whose empty bodies ignore their arguments.
 */
#include "velto/linux/CrashDumpHandler.h"

namespace Velto {

void installCrashDumpHandler(bool, const std::string&, const std::string&) {}

void removeCrashDumpHandler() {}

}  // namespace Velto
