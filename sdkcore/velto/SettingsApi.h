#ifndef VELTO_SETTINGSAPI_H
#define VELTO_SETTINGSAPI_H

// Setters that the library has but does not export to the host (its symbol
// visibility stays hidden, so the version script's family patterns do not
// reach them).

#include "velto_settings.h"

VELTO_EXTERN_C_BEGIN

void Ini_SetCopyStrings(IniData* ini, VeltoBool enabled);
void Acc_SetInviteWithoutOffer(AccData* acc, VeltoBool enabled);

VELTO_EXTERN_C_END

#endif
