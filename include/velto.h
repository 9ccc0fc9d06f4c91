#ifndef VELTO_H
#define VELTO_H

/* The public interface of libvelto.so: include this one header. */

#include "velto_callbacks.h"
#include "velto_errors.h"
#include "velto_export.h"
#include "velto_module.h"
#include "velto_settings.h"
#include "velto_types.h"

#endif
