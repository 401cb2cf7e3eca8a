/* provider_abi.c - the launcher's mod table read by a C compiler: the header
 * must be plain C11, and C must lay out every record and member where the
 * C++ side asserts (the same table, checked here with _Static_assert). The
 * offsets C measured are handed to abi_test.cpp for a run-time comparison. */
#include <stddef.h>

#include "psx_launcher_mods.h"

#define C_SIZE(type, bytes) _Static_assert(sizeof(type) == (bytes), "C size of " #type);
#define C_OFFSET(type, member, bytes) \
    _Static_assert(offsetof(type, member) == (bytes), "C offset of " #type "." #member);
MORVEX_LAUNCHER_CMOD_SIZES(C_SIZE)
MORVEX_LAUNCHER_CMOD_LAYOUT(C_OFFSET)

#define C_SIZE_ROW(type, bytes) sizeof(type),
#define C_OFFSET_ROW(type, member, bytes) offsetof(type, member),
static const size_t k_sizes[] = {MORVEX_LAUNCHER_CMOD_SIZES(C_SIZE_ROW)};
static const size_t k_offsets[] = {MORVEX_LAUNCHER_CMOD_LAYOUT(C_OFFSET_ROW)};

size_t provider_abi_c_sizes(const size_t** out);
size_t provider_abi_c_offsets(const size_t** out);

size_t provider_abi_c_sizes(const size_t** out)
{
    *out = k_sizes;
    return sizeof k_sizes / sizeof k_sizes[0];
}

size_t provider_abi_c_offsets(const size_t** out)
{
    *out = k_offsets;
    return sizeof k_offsets / sizeof k_offsets[0];
}
