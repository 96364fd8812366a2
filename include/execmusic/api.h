/* What every header of the interface opens and closes its declarations with: C linkage for
 * C++ callers, and on ELF systems the library's default visibility, so that these names alone
 * are exported (the library is built with every other name hidden). */
#ifndef EXECMUSIC_API_H
#define EXECMUSIC_API_H

#ifdef __cplusplus
#include <cstdint>
#define EXECMUSIC_EXTERN_C_BEGIN extern "C" {
#define EXECMUSIC_EXTERN_C_END }
#else
#include <stdint.h>
#define EXECMUSIC_EXTERN_C_BEGIN
#define EXECMUSIC_EXTERN_C_END
#endif

#if defined(__GNUC__) && !defined(_WIN32)
#define EXECMUSIC_VISIBILITY_BEGIN _Pragma("GCC visibility push(default)")
#define EXECMUSIC_VISIBILITY_END _Pragma("GCC visibility pop")
#else
#define EXECMUSIC_VISIBILITY_BEGIN
#define EXECMUSIC_VISIBILITY_END
#endif

#define EXECMUSIC_BEGIN_DECLS EXECMUSIC_EXTERN_C_BEGIN EXECMUSIC_VISIBILITY_BEGIN
#define EXECMUSIC_END_DECLS EXECMUSIC_VISIBILITY_END EXECMUSIC_EXTERN_C_END

#endif
