// psx_c_compat.h - what lets the headers generated code includes read the
// same as C11 and as C++20.
//
// Code translated ahead of time is C (any C11 compiler builds it: gcc, cc,
// clang, tcc), the runtime is C++. The headers that code includes are shared
// by both: their declarations have C linkage, their inline helpers are
// written in the common subset, and what only C++ needs sits under
// __cplusplus. These macros spell the few forms that differ.
#pragma once

#ifdef __cplusplus
#define PSX_EXTERN_C_BEGIN extern "C" {
#define PSX_EXTERN_C_END }
#define PSX_NORETURN [[noreturn]]
#define PSX_STATIC_ASSERT(cond, text) static_assert(cond, text)
#define PSX_NULL nullptr
// An enumeration of named u32 constants (C has no fixed underlying type
// before C23; its enumerators are int, which every value here fits).
#define PSX_ENUM_U32 enum : uint32_t
#define PSX_ENUM_U8 enum : uint8_t
#else
#include <stdbool.h>
#include <stddef.h>
#define PSX_EXTERN_C_BEGIN
#define PSX_EXTERN_C_END
#define PSX_NORETURN _Noreturn
#define PSX_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#define PSX_NULL NULL
#define PSX_ENUM_U32 enum
#define PSX_ENUM_U8 enum
#endif

// A helper every translated load, store or step calls: inlined by every
// compiler that can (a C compiler left to itself keeps the larger ones out
// of line, one call per guest instruction).
#define PSX_HOT_INLINE static inline __attribute__((always_inline))

// Trailing and leading zero bits of a non-zero 32-bit value. TinyCC has
// neither builtin: a short loop there.
#if defined(__TINYC__)
static inline int psx_ctz32(unsigned int v)
{
    int n = 0;
    for (; !(v & 1u); v >>= 1) n++;
    return n;
}
static inline int psx_clz32(unsigned int v)
{
    int n = 0;
    for (; !(v & 0x80000000u); v <<= 1) n++;
    return n;
}
#define PSX_CTZ32(v) psx_ctz32(v)
#define PSX_CLZ32(v) psx_clz32(v)
#else
#define PSX_CTZ32(v) __builtin_ctz(v)
#define PSX_CLZ32(v) __builtin_clz(v)
#endif
