#ifndef VELTO_ERRORCODE_H
#define VELTO_ERRORCODE_H

#include <cstdint>

#include "velto_errors.h"

namespace Velto {

// Result of every module operation: VELTO_SUCCESS or a negative VELTO_ERR_ code.
using ErrorCode = VeltoErrorCode;

// The fixed text of a code, "Unknown error" for a code without one. The text
// is static; the same code always gives the same pointer. Any thread.
const char* errorText(int32_t code) noexcept;

}  // namespace Velto

#endif
