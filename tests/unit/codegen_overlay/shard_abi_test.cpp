// The native code identity and the shard ABI table: the slot offsets, the
// folder and file names the identity builds, and the code-generation hash
// recomputed from the emitter sources it is taken from.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "disc/crc32.h"
#include "psx_codegen_identity.h"
#include "psx_shard_abi.h"

// Pins the values that shards and the runtime must agree on, so that a changed header fails here.
// The slot test walks a table of names, offsets and expected numbers; the naming test expands the
// path formats and compares them with literal text; the hash test reads the emitter sources and
// recomputes their CRC. The function declared here is defined in a C file, hence the C linkage,
// and returns the hash macro as the C compiler expands it.
extern "C" unsigned codegen_overlay_c_hash(void);

namespace {

// Stringizing the field lets a failed row report which callback moved.
#define SLOT(field, n) {#field, offsetof(OverlayRuntimeCallbacks, field), n}
struct SlotRow {
    const char* name;
    size_t offset;
    size_t slot;
};
// The numbers are written out rather than counted, so a field inserted or swapped in the struct
// shows up as a mismatch. With 8-byte pointers, slot 3 must lie at offset 24.
const SlotRow k_slots[] = {
    SLOT(dispatch_call_probed, 0), SLOT(ci, 1), SLOT(ci_at, 2), SLOT(cpu_charge, 3), SLOT(gte_execute, 4),
    SLOT(syscall, 5), SLOT(unknown_dispatch, 6), SLOT(reserved7, 7), SLOT(restore_state_escape, 8),
    SLOT(call_bail, 9), SLOT(bail_first, 10), SLOT(bail_resolved, 11), SLOT(ws_backdrop_x, 12),
    SLOT(ws_x_margin, 13), SLOT(ws_sprite_tag, 14), SLOT(ws_backdrop_value, 15), SLOT(native_bad_entry, 16),
    SLOT(cyc_load_word_slow, 17), SLOT(cyc_load_half_slow, 18), SLOT(cyc_load_byte, 19),
    SLOT(cyc_lwc2_read, 20), SLOT(icache_fetch_fn, 21), SLOT(muldiv_set, 22), SLOT(muldiv_stall, 23),
    SLOT(mult_latency_s, 24), SLOT(mult_latency_u, 25), SLOT(gte_stall, 26), SLOT(gte_read, 27),
    SLOT(slice_block_impl, 28), SLOT(gte_read_data, 29), SLOT(gte_read_ctrl, 30), SLOT(gte_write_data, 31),
    SLOT(gte_write_ctrl, 32), SLOT(rfe_mark_escape, 33), SLOT(ws_player_x_bound, 34),
    SLOT(gte_precision_store_word, 35), SLOT(ws_depth_bound, 36), SLOT(ws_plane_nx, 37),
    SLOT(ws_xclip_bound, 38), SLOT(ws_cull_keep_result, 39), SLOT(ws_aspect_cone_result, 40),
    SLOT(ws_angle_widen, 41), SLOT(game_text_native_ok, 42), SLOT(pgxp, 43), SLOT(ws_screen_x_bound, 44),
    SLOT(mod_function_entry, 45), SLOT(debug_last_store_pc, 46), SLOT(ws_masked_reject, 47),
    SLOT(ws_nclip_branch, 48), SLOT(ws_cull_scale, 49), SLOT(gte_nclip_exact_sign, 50),
    SLOT(mod_instruction, 51), SLOT(mod_memory_address, 52), SLOT(mod_immediate_select, 53),
    SLOT(reserved, 54),
};
#undef SLOT

TEST(ShardAbi, EverySlotSitsAtItsNumber)
{
    ASSERT_EQ(sizeof(k_slots) / sizeof(k_slots[0]), 55u);
    for (const SlotRow& r : k_slots) EXPECT_EQ(r.offset, r.slot * sizeof(void*)) << r.name;
    // The last row starts at slot 54, yet the struct spans 56 pointers, so the space from there on
    // is two pointers wide.
    EXPECT_EQ(sizeof(OverlayRuntimeCallbacks), 56 * sizeof(void*));
    EXPECT_EQ(sizeof(OverlayPgxpHooks), 5 * sizeof(void*));
}

TEST(ShardAbi, IdentityNamesTheFoldersAndFiles)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, PSX_OVERLAY_TAG_DIR_FMT, "cache", "GAME", "gcc", PSX_OVERLAY_ARCH_TAG,
                  PSX_OVERLAY_CODEGEN_VERSION, PSX_OVERLAY_CODEGEN_HASH, 0xABCDu, PSX_OVERLAY_FLAVOUR);
    char tail[64];
    // The version prints in decimal, while the config hash is padded to eight lower-case hex
    // digits: 0xABCD becomes 0000abcd.
    std::snprintf(tail, sizeof tail, "cg18_%08x_gc0000abcd_f0", PSX_OVERLAY_CODEGEN_HASH);
    EXPECT_EQ(std::string(buf), std::string("cache/GAME/gcc/linux-x64/") + tail);
    std::snprintf(buf, sizeof buf, PSX_OVERLAY_ABI_MARKER_FMT, "d", PSX_OVERLAY_SHARD_ABI);
    // The ABI number is printed in hex: 34 gives 00000022.
    EXPECT_STREQ(buf, "d/.abi_00000022.ok");
    std::snprintf(buf, sizeof buf, PSX_OVERLAY_SHARD_NAME_FMT, 0x80100000u, 0x12u);
    EXPECT_STREQ(buf, "80100000_00000012.so");
    std::snprintf(buf, sizeof buf, PSX_OVERLAY_FUNC_EXPORT_FMT, 0x8010abcdu);
    EXPECT_STREQ(buf, "func_8010ABCD");
    std::snprintf(buf, sizeof buf, PSX_BIOS_MODULE_PATH_FMT, "/x", PSX_OVERLAY_ARCH_TAG, PSX_BIOS_MODULE_ABI,
                  PSX_OVERLAY_CODEGEN_HASH, PSX_OVERLAY_FLAVOUR, "SCPH", 0xDEADBEEFu);
    // This path takes 56 characters plus the terminator, so it fits the 64 bytes of tail; a longer
    // expectation would be cut short and fail the comparison.
    std::snprintf(tail, sizeof tail, "/x/cache/bios/linux-x64/bm2_%08x_f0/SCPH_DEADBEEF.so",
                  PSX_OVERLAY_CODEGEN_HASH);
    EXPECT_STREQ(buf, tail);
}

// The build's hash is the CRC-32 of the emitter sources as they stand now:
// a header left over from other sources would let old shards load.
TEST(ShardAbi, CodegenHashMatchesTheEmitterSources)
{
    std::vector<std::string> files;
    std::stringstream list(VANDROSEL_CODEGEN_HASH_INPUTS);
    for (std::string f; std::getline(list, f, '|');)
        if (!f.empty()) files.push_back(f);
    // With an empty list the register would stay at all ones and its complement would be 0.
    ASSERT_GE(files.size(), 3u);
    uint32_t reg = 0xFFFFFFFFu;
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        ASSERT_TRUE(in.is_open()) << f;
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The register carries over uninverted from file to file, so the result is the CRC of all
        // files joined in list order; reordering the list changes it.
        reg = crc32_update(reg, bytes.data(), bytes.size());
    }
    // The final inversion of CRC-32 is done once, after the last file.
    EXPECT_EQ(~reg, PSX_OVERLAY_CODEGEN_HASH);
    EXPECT_EQ(codegen_overlay_c_hash(), PSX_OVERLAY_CODEGEN_HASH);
}

}  // namespace
