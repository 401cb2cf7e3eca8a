// compiled_fn.h - a hand-written "compiled" game function for the tests of
// interpreted calls: 0x80020000 adds 1 to $v0 and returns natively (pc = 0),
// moving $sp by compiled_fn_sp_delta (a broken call contract when not 0).
#pragma once
#include <cstdint>
#include <cstring>

#include "interp_support.h"
#include "psx_dispatch.h"

namespace interp_test {

constexpr uint32_t COMPILED_FN = 0x80020000;

inline int32_t  compiled_fn_sp_delta;
inline uint32_t compiled_fn_calls;

inline void compiled_fn_body(CPUState* c)
{
    ++compiled_fn_calls;
    c->gpr[2] += 1;   // $v0
    c->gpr[PSX_REG_SP] += static_cast<uint32_t>(compiled_fn_sp_delta);
    c->pc = 0;
}

inline const PsxGameCodeRange k_compiled_fn_ranges[] = {{COMPILED_FN, 16}};
inline const PsxGameDispatchEntry k_compiled_fn_records[] = {{COMPILED_FN, 0, 0, 1, compiled_fn_body}};
inline uint16_t g_compiled_fn_index[4] = {1, 0, 0, 0};
inline const PsxGameDispatchTable k_compiled_fn_game = {
    k_compiled_fn_records, 1, g_compiled_fn_index, 4, 0x20000, k_compiled_fn_ranges, 1, 0x20000, 0x1000};

// Writes the function's text, registers it so its code guard passes and
// installs the game table; counters start at 0. Undo with
// psx_game_tables_install(nullptr).
inline void install_compiled_fn()
{
    compiled_fn_sp_delta = 0;
    compiled_fn_calls = 0;
    poke_words(0x20000, {JR(PSX_REG_RA), NOP, NOP, NOP});
    uint8_t image[0x1000];
    std::memcpy(image, g_psx_ram + 0x20000, sizeof image);
    dirty_ram_register_text_image(0x20000, image, sizeof image);
    psx_game_tables_install(&k_compiled_fn_game);
}

}  // namespace interp_test
