#ifndef VELTO_TYPES_H
#define VELTO_TYPES_H

/* Types shared by every public header of libvelto. */

#include <stdint.h>

/* A one-byte flag: 0 is false, any other value is true. */
typedef uint8_t VeltoBool;

/* Declares an enumeration whose width is fixed where the language allows it
 * (C++ and C23). Older C compilers give it the width of int, which holds every
 * value; the functions that take such values use fixed-width parameters. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 202311L)
#define VELTO_ENUM(name, type) enum name : type
#else
#define VELTO_ENUM(name, type) enum name
#endif

#endif
