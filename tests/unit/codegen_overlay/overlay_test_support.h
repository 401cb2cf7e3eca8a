// What the overlay loader tests share: a temporary cache tree, the fixture
// shards copied into it under shard names, manifests written beside them,
// and guest RAM filled with the code a manifest describes.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codegen/overlay_loader_internal.h"
#include "disc/crc32.h"
#include "psx_codegen_identity.h"
#include "psx_cycles.h"
#include "psx_memory.h"

namespace overlay_test {

namespace fs = std::filesystem;

inline void spit(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline std::string tag_name(uint32_t config_hash)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, PSX_OVERLAY_TAG_NAME_FMT, PSX_OVERLAY_CODEGEN_VERSION, PSX_OVERLAY_CODEGEN_HASH,
                  config_hash, PSX_OVERLAY_FLAVOUR);
    return buf;
}

inline std::string hex8(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// The bytes of the fixture "overlays": A and B load at the same address
// with different code; neither holds a branch, so the delay-slot rule holds.
inline std::vector<uint8_t> overlay_bytes(char which, uint32_t length)
{
    std::vector<uint8_t> out(length);
    for (uint32_t i = 0; i < length; i += 4) {
        const uint32_t word = 0x24420000u | ((i / 4 + (which == 'A' ? 1 : 100)) & 0xFFFF);   // addiu v0, v0, k
        std::memcpy(&out[i], &word, 4);
    }
    return out;
}

inline uint32_t crc_of(const std::vector<uint8_t>& b, uint32_t off, uint32_t len)
{
    return crc32_compute(b.data() + off, len);
}

inline void fill_ram(uint32_t phys, const std::vector<uint8_t>& bytes)
{
    std::memcpy(g_psx_ram + phys, bytes.data(), bytes.size());
}

class OverlayTest : public ::testing::Test {
protected:
    fs::path root, tag;
    static constexpr uint32_t k_config = 0x0000ABCDu;

    void SetUp() override
    {
        char tmpl[] = "/tmp/ovl_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        tag = root / "GAME" / "gcc" / PSX_OVERLAY_ARCH_TAG / tag_name(k_config);
        overlay_loader_reset_for_tests();
        overlay_callbacks_reset_for_tests();
        // The clock as a boot leaves it: what a shard's flush charges lands on
        // a count with no batch, deadline or scale an earlier test left.
        psx_guest_cycle_scale_reset();
        psx_cycles_reset_for_boot();
        std::snprintf(g_ovl.cache_dir, sizeof g_ovl.cache_dir, "%s", root.c_str());
        std::snprintf(g_ovl.game_id, sizeof g_ovl.game_id, "GAME");
        g_ovl.config_hash = k_config;
        std::memset(g_psx_ram, 0, 0x200000);
        for (const char* v : {"PSX_OVERLAY_BACKEND", "PSX_OVERLAY_CACHE_INVENTORY", "PSX_NATIVE_BLOCK",
                              "PSX_OVERLAY_IRQ_SUPPRESS", "PSX_OVERLAY_IRQ_RATELIMIT", "PSX_OVERLAY_IRQ_BUDGET",
                              "PSX_OVERLAY_IRQ_DEFER_CDROM", "PSX_OVERLAY_IRQ_NO_CDROM", "PSX_OVERLAY_IRQ_POST_PUMP"})
            unsetenv(v);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }

    // Copies a fixture shard into folder under the shard name region_second.so.
    static fs::path place(const fs::path& folder, const char* variant, uint32_t region, uint32_t second)
    {
        fs::create_directories(folder);
        const fs::path dst = folder / (hex8(region) + "_" + hex8(second) + PSX_OVERLAY_LIB_SUFFIX);
        fs::copy_file(fs::path(VANDROSEL_OVERLAY_FIXTURE_DIR) / (std::string(variant) + ".so"), dst,
                      fs::copy_options::overwrite_existing);
        return dst;
    }
    static fs::path ranges_of(const fs::path& shard)
    {
        fs::path r = shard;
        return r.replace_extension(".ranges");
    }
    // The manifest of the fixture's two functions over overlay bytes 'A'.
    static std::string manifest(const char* extra_head = "", const char* extra_tail = "")
    {
        const std::vector<uint8_t> a = overlay_bytes('A', 0x40);
        char buf[512];
        std::snprintf(buf, sizeof buf, "%s# vandrosel overlay provenance hosted-v1\nF 80100000 %08X\nR 80100000 20\n"
                      "F 80100020 %08X\nR 80100020 20\n%s",
                      extra_head, crc_of(a, 0, 0x20), crc_of(a, 0x20, 0x20), extra_tail);
        return buf;
    }
};

}  // namespace overlay_test
