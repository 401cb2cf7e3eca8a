// game_source.cpp - the game's translation is dispatched only for the program
// it was made from.
//
// The generated game's records name guest addresses of one PS-X EXE; run
// against another program (a generate made from another disc under the
// title's name) they would execute code the guest does not hold, and the
// code guards cannot tell: they compare RAM with the text image of the
// program being played, which RAM does hold. So start-up (and the harness)
// hand the whole EXE the guest boots to psx_game_source_check before the
// guest runs, and records translated from anything else are withdrawn.
//
// Design notes
//  (1) The identity is the SHA-256 of the whole EXE file, header included,
//      as psx-recomp computes it over the file it translates
//      (psx_game_source_sha256 in the dispatch file). A dispatch file
//      without one (the committed zero-record glue) has nothing to withdraw.
//  (2) Withdrawing installs a copy of the generated tables without records,
//      index or code ranges: nothing dispatches natively, while the text
//      window (taken from the played EXE's header) still tells game code
//      from BIOS code for the function-entry trace.
// Emulation thread, before the guest runs.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ps1_exe_parser.h"
#include "disc/psx_sha256.h"
#include "psx_dispatch.h"

static PsxGameDispatchTable s_withdrawn;   // the tables installed in place of mismatched records, see (2)

// The SHA-256 of the whole file exe, lower-case hex.
static std::string exe_sha256(const uint8_t* exe, size_t exe_bytes)
{
    uint8_t digest[32];
    psx_sha256_compute(exe != nullptr ? exe : reinterpret_cast<const uint8_t*>(""), exe != nullptr ? exe_bytes : 0,
                       digest);
    return psx_sha256_hex(digest);
}

int psx_game_source_matches(const uint8_t* exe, size_t exe_bytes)
{
    if (k_psx_game_tables.record_count == 0 || psx_game_source_sha256[0] == '\0') return 1;   // see (1)
    return exe_sha256(exe, exe_bytes) == psx_game_source_sha256 ? 1 : 0;
}

int psx_game_source_check(const uint8_t* exe, size_t exe_bytes, const char* exe_name)
{
    if (psx_game_source_matches(exe, exe_bytes) != 0) return 1;
    const std::string played = exe_sha256(exe, exe_bytes);
    s_withdrawn = k_psx_game_tables;
    s_withdrawn.record_count = s_withdrawn.index_count = s_withdrawn.range_count = 0;
    if (exe != nullptr && exe_bytes > Vandrosel::PS1_EXE_HEADER_BYTES) {   // the header's load address and size
        Vandrosel::PS1ExeHeader header;
        std::memcpy(header.bytes.data(), exe, header.bytes.size());
        s_withdrawn.text_lo = header.load_address() & 0x1FFFFFFFu;
        s_withdrawn.text_len = header.payload_size();
    }
    psx_game_tables_install(&s_withdrawn);
    std::fprintf(stderr,
                 "vandrosel runtime: the game's native code was translated from another program (SHA-256 %.12s...), "
                 "not from %s (SHA-256 %.12s...): the game runs interpreted\n",
                 psx_game_source_sha256, exe_name != nullptr && *exe_name != '\0' ? exe_name : "the program played",
                 played.c_str());
    return 0;
}
