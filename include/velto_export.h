#ifndef VELTO_EXPORT_H
#define VELTO_EXPORT_H

/* Marks a function that libvelto.so exports to its host. */
#define VELTO_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define VELTO_EXTERN_C_BEGIN extern "C" {
#define VELTO_EXTERN_C_END }
#else
#define VELTO_EXTERN_C_BEGIN
#define VELTO_EXTERN_C_END
#endif

#endif
