#ifndef VELTO_VELTO_H
#define VELTO_VELTO_H

// Forwarders that the library has but does not export to the host (their
// visibility stays hidden, so the version script's family patterns do not
// reach them).

#include "velto_module.h"

VELTO_EXTERN_C_BEGIN

int32_t Module_ReservedOperation(VeltoModule* module);
void Callback_FreeString(VeltoModule* module, void* text);

VELTO_EXTERN_C_END

#endif
