/*
 * Stores the pointers as given; the default texts are literals, so they last long enough too.
 */
#include "velto/vlto_rtc/location.h"

namespace vlto_rtc {

Location::Location() : functionName_("Unknown"), fileLine_("Unknown") {}

Location::Location(const char* functionName, const char* fileLine)
    : functionName_(functionName), fileLine_(fileLine) {}

}  // namespace vlto_rtc
