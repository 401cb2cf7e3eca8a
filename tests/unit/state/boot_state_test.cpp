// boot_state_test.cpp - the machine snapshot: round trips in every machine
// shape, the header checker's reasons, the section rules a reader enforces
// before it applies anything, the VRAM dirty-row mirror, file saves and
// loads, and the game-start capture.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "gmock/gmock.h"
#include "state_test_machine.h"

namespace {

// Builds a whole machine, saves it as a snapshot, and checks the writer, the header checker, the
// section reader, the VRAM mirror, slot files and the game-start capture. The section tests split
// a snapshot into header and sections, edit those, join them again and load the result over a
// machine built from another seed. A further save compared byte for byte, or a set of digests,
// then tells whether the load applied everything or nothing. This context and the memories and
// devices behind the global getters are shared by the tests, so each one builds its machine before
// it saves or loads.
CPUState g_ctx;

// Equality compares raw bytes, so new members have to be plain values: a string or vector would be
// compared by its pointers.
struct AllDigests {
    NetplayCoreDigests core;
    uint32_t av, spu, mdec, cd, spad, dma, sio, sio_parts[5];
    bool operator==(const AllDigests& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

AllDigests all_digests(const CPUState* ctx)
{
    // Starting from zero makes any part that a digest call leaves unset equal on both sides of a
    // comparison.
    AllDigests d{};
    netplay_core_digest_parts(ctx, &d.core);
    d.av = netplay_av_digest();
    d.spu = netplay_spu_digest();
    d.mdec = netplay_mdec_digest();
    d.cd = netplay_cdrom_digest();
    d.spad = netplay_spad_digest();
    d.dma = netplay_dma_digest();
    d.sio = netplay_sio_digest();
    netplay_sio_digest_parts(d.sio_parts);
    return d;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails instead of throwing.
std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

//---- round trips ---------------------------------------------------------------------------------

struct RoundTripCase {
    const char* why;
    bool ram_8mb;
    uint32_t mod_bytes, cycle_scale;
    // Nineteen sections are fixed. Mod-arena bytes add one and a cycle scale other than 1 adds
    // another, so the case with both has 21; the RAM size changes nothing here.
    uint32_t sections;
};

TEST(BootStateRoundTrip, SaveLoadSaveIsByteIdenticalAndKeepsTheDigests)
{
    const RoundTripCase cases[] = {
        {"2 MiB, nothing optional", false, 0, 1, 19},
        {"2 MiB with mod-arena bytes", false, 300, 1, 20},
        {"2 MiB with a cycle scale of 3", false, 0, 3, 20},
        {"8 MiB with both", true, 300, 3, 21},
        {"8 MiB, nothing optional", true, 0, 1, 19},
    };
    for (const RoundTripCase& c : cases) {
        for (bool raw : {true, false}) {
            SCOPED_TRACE(std::string(c.why) + (raw ? ", raw" : ", compressed"));
            StateMachineOptions o;
            o.ram_8mb = c.ram_8mb;
            o.mod_bytes = c.mod_bytes;
            o.cycle_scale = c.cycle_scale;
            state_machine_build(&g_ctx, o);
            const AllDigests before = all_digests(&g_ctx);
            const Bytes first = state_save(&g_ctx, raw);
            ASSERT_GE(first.size(), BOOT_STATE_HEADER_BYTES);
            EXPECT_EQ(state_u32(first, 28), c.sections);

            // Writer order, and the optional sections only when they apply.
            std::vector<uint32_t> tags;
            for (const StateSection& s : state_split(first)) tags.push_back(s.tag);
            std::vector<uint32_t> want = {1, 2, 3};
            if (c.mod_bytes) want.push_back(17);
            // The writer's order is not numeric: 17 goes between 3 and 4, 14 follows 16, and 19
            // closes the list.
            for (uint32_t t : {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 20}) want.push_back(t);
            if (c.cycle_scale != 1) want.push_back(19);
            EXPECT_EQ(tags, want);

            // Another machine of the same shape, then the snapshot over it.
            o.seed ^= 0xFFFF;
            // The machine has to differ from the snapshot before the load, or a section the reader
            // skipped would go unnoticed.
            state_machine_build(&g_ctx, o);
            state_advance(12345);
            ASSERT_EQ(state_load(&g_ctx, first), 1);
            EXPECT_TRUE(all_digests(&g_ctx) == before);
            // Saved in the same mode as the first, so for compressed snapshots equality also
            // requires that deflating the same bytes gives the same stream each time.
            const Bytes second = state_save(&g_ctx, raw);
            EXPECT_TRUE(first == second) << "sizes " << first.size() << " / " << second.size();
        }
    }
}

TEST(BootStateWriter, HeaderWordsAndTheLayoutCookie)
{
    const struct {
        const char* why;
        bool ram_8mb;
        uint32_t mod_bytes;
    } cases[] = {{"2 MiB", false, 0}, {"8 MiB", true, 0}, {"2 MiB with mod bytes", false, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        StateMachineOptions o;
        o.ram_8mb = c.ram_8mb;
        o.mod_bytes = c.mod_bytes;
        state_machine_build(&g_ctx, o);
        const Bytes s = state_save(&g_ctx, true);
        // The mod term is present only when arena bytes are in use. For 64 bytes the product is
        // 0x400064C0, the XOR with 0x4D4F4402 gives 0x0D4F20C2, and the last XOR gives 0xE28D4E4C.
        // The product is 32 bits wide and wraps from 256 bytes up.
        uint32_t cookie = c.mod_bytes ? (0u ^ (c.mod_bytes * 16777619u) ^ 0x4D4F4402u) : 0;
        if (c.ram_8mb) cookie ^= 0x384D4252;
        cookie ^= 0xEFC26E8E;
        // Nine words make up the 36-byte header. Word 7, the section count, is taken from the
        // snapshot itself and so is not tested here; the round trip checks it.
        const uint32_t want[9] = {0x50535842, 9, memory_get_bios_checksum(), STATE_TEST_ENTRY, 0x1BF58ED4, 34, 18,
                                  state_u32(s, 28), cookie};
        for (int i = 0; i < 9; i++) EXPECT_EQ(state_u32(s, 4 * i), want[i]) << "word " << i;
    }
}

TEST(BootStateWriter, LzcrIsWrittenFromLzcs)
{
    // LZCR counts the leading bits equal to the top bit: 0xC0000000 starts with two ones and gives
    // 2, 0x00008000 starts with sixteen zeros and gives 16, and a word of equal bits gives 32.
    const struct {
        uint32_t lzcs, lzcr;
    } cases[] = {{0x40000000, 1}, {0xC0000000, 2}, {0, 32}, {0xFFFFFFFF, 32}, {0x00008000, 16}};
    state_machine_build(&g_ctx);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lzcs);
        g_ctx.gte_data[30] = c.lzcs;
        g_ctx.gte_data[31] = 99;   // stale: the writer does not trust it
        const std::vector<StateSection> secs = state_split(state_save(&g_ctx, true));
        // LZCR is word 98 of the CPU section, at byte 392.
        EXPECT_EQ(state_u32(state_find(secs, BS_TAG_CPU)->stored, 4 * 98), c.lzcr);
    }
}

TEST(BootStateWriter, PipelineTimingStoresWhatIsLeftAndZeroForThePast)
{
    state_machine_build(&g_ctx);
    // Ready cycles are stored as the distance from the current cycle, so they hold at whatever
    // cycle the snapshot is loaded. The values are unsigned, so a cycle already past has to be
    // stored as 0 and not as a wrapped difference.
    g_ctx.muldiv_ready_cycle = 0;   // long past
    const std::vector<StateSection> secs = state_split(state_save(&g_ctx, true));
    const Bytes& t = state_find(secs, BS_TAG_CPU_TIMING)->stored;
    ASSERT_EQ(t.size(), 48u);
    EXPECT_EQ(state_u32(t, 0), 17u);   // GTE busy for 17 more cycles
    EXPECT_EQ(state_u32(t, 4), 0u);
    // The 3 here and the 9 two bytes on are the ld_cur and ld_pending that the version 8 test sees
    // come back after a load.
    EXPECT_EQ(t[41], 3);
    EXPECT_EQ(t[42], 4);
    EXPECT_EQ(t[43], 9);
    EXPECT_EQ(state_u32(t, 44), 2u);
}

TEST(BootStateWriter, CompressesFrom256BytesOutsideRawMode)
{
    // The mod-memory section is 16 bytes plus the arena bytes in use.
    const struct {
        // 239 + 16 = 255 bytes stay as they are, 240 + 16 = 256 are deflated, and raw mode stores
        // the same 256 bytes unchanged.
        uint32_t mod_bytes;
        bool raw;
        uint32_t compressed;
    } cases[] = {{239, false, 0}, {240, false, 1}, {240, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mod_bytes + 16 << " bytes, raw " << c.raw);
        StateMachineOptions o;
        o.mod_bytes = c.mod_bytes;
        state_machine_build(&g_ctx, o);
        const Bytes snap = state_save(&g_ctx, c.raw);
        const std::vector<StateSection> secs = state_split(snap);
        const StateSection* mod = state_find(secs, BS_TAG_MOD_MEMORY);
        ASSERT_NE(mod, nullptr);
        EXPECT_EQ(mod->compressed, c.compressed);
        if (c.compressed) {
            EXPECT_EQ(state_u32(mod->stored, 0), c.mod_bytes + 16);   // R first
        }
        EXPECT_EQ(state_find(secs, BS_TAG_RAM)->compressed, c.raw ? 0u : 1u);
        EXPECT_EQ(state_find(secs, BS_TAG_GAME_STARTED)->compressed, 0u);   // 4 bytes
        EXPECT_EQ(state_load(&g_ctx, snap), 1);
    }
}

// Sections are deflated in parallel, large ones in chunks joined into one
// stream: each must still be a single zlib stream that plain zlib inflates
// to the machine's bytes, and a section of one chunk stays exactly what
// compress2 writes.
TEST(BootStateWriter, EachSectionIsOneZlibStreamOfItsPayload)
{
    state_machine_build(&g_ctx);
    const Bytes snap = state_save(&g_ctx, false);
    const std::vector<StateSection> secs = state_split(snap);
    const uint8_t* vram = reinterpret_cast<const uint8_t*>(gpu_get_vram());
    const struct {
        uint32_t tag;
        const uint8_t* bytes;
        uint32_t size;
    } memories[] = {{BS_TAG_RAM, memory_get_ram_ptr(), memory_get_ram_bytes()},
                    {BS_TAG_VRAM, vram, BS_VRAM_BYTES},
                    {BS_TAG_SPU_RAM, spu_get_ram(), spu_get_ram_bytes()},
                    {BS_TAG_SCRATCHPAD, memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_BYTES}};
    for (const auto& m : memories) {
        SCOPED_TRACE(testing::Message() << "section " << m.tag);
        const StateSection* s = state_find(secs, m.tag);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->compressed, 1u);
        EXPECT_EQ(state_u32(s->stored, 0), m.size);   // R
        // The spare byte lets a stream that is one byte too long inflate, so it shows as a wrong
        // length instead of a full buffer.
        Bytes out(m.size + 1);
        uLongf got = static_cast<uLongf>(out.size());
        ASSERT_EQ(uncompress(out.data(), &got, s->stored.data() + 4, static_cast<uLong>(s->stored.size() - 4)), Z_OK);
        ASSERT_EQ(got, m.size);
        EXPECT_EQ(std::memcmp(out.data(), m.bytes, m.size), 0);
        // The 1024-byte scratchpad takes this branch, while RAM and VRAM are well past one chunk.
        // For those, only the inflated bytes are compared, since a stream joined from chunks need
        // not match what compress2 writes.
        if (m.size <= 64 * 1024) {   // one chunk: compress2's own stream
            Bytes want(compressBound(m.size));
            uLongf wl = static_cast<uLongf>(want.size());
            ASSERT_EQ(compress2(want.data(), &wl, m.bytes, m.size, BOOT_STATE_ZLIB_LEVEL), Z_OK);
            want.resize(wl);
            EXPECT_EQ(Bytes(s->stored.begin() + 4, s->stored.end()), want);
        }
    }
    EXPECT_EQ(state_load(&g_ctx, snap), 1);
}

TEST(BootStateWriter, AMemorySinkGrowsByDoublingFrom256KiB)
{
    state_machine_build(&g_ctx);
    // With neither a file nor a buffer the sink allocates its own memory, which the caller has to
    // free. The last field selects the raw form, hence the comparison with a raw state_save below.
    BootStateSink sink{nullptr, nullptr, 0, 0, 1};
    ASSERT_EQ(boot_state_save_to(&sink, &g_ctx, memory_get_bios_checksum(), STATE_TEST_ENTRY), 1);
    // RAM and VRAM alone take 3 MiB in raw form, so the capacity has to double at least four
    // times, from 256 KiB to 4 MiB.
    uint64_t cap = 256 * 1024;
    while (cap < sink.used) cap *= 2;
    EXPECT_EQ(sink.capacity, cap);
    const Bytes written(sink.data, sink.data + sink.used);
    std::free(sink.data);
    EXPECT_TRUE(written == state_save(&g_ctx, true));
}

TEST(BootStateWriter, AWriteErrorFailsTheSave)
{
    // On Linux this device opens normally and then refuses every write as if the disk were full,
    // so the failure comes from writing and not from opening.
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
    state_machine_build(&g_ctx);
    BootStateSink sink{full, nullptr, 0, 0, 0};
    EXPECT_EQ(boot_state_save_to(&sink, &g_ctx, 0, 0), 0);
    std::fclose(full);
}

//---- header check --------------------------------------------------------------------------------

std::string check(const Bytes& b, size_t len, uint32_t entry = STATE_TEST_ENTRY, size_t cap = 256, int* result = nullptr)
{
    char why[256];
    // Filled with a visible byte, so an accepted header passes as an empty reason only if the
    // checker writes the terminator itself.
    std::memset(why, 'x', sizeof why);
    // An empty snapshot goes in as a null pointer, so the checker has to judge the length before
    // it reads any byte.
    const int r = boot_state_check_buffer(b.empty() ? nullptr : b.data(), len, memory_get_bios_checksum(), entry, why,
                                          cap);
    if (result) *result = r;
    return cap ? std::string(why) : std::string();
}

TEST(BootStateCheck, ReasonsTable)
{
    state_machine_build(&g_ctx);
    const Bytes good = state_save(&g_ctx, true);
    // Returns a damaged copy and leaves the good snapshot as it is. Words are numbered from 0, so
    // word 6 is at byte 24.
    auto with = [&](int word, uint32_t v) {
        Bytes b = good;
        state_put_u32(b, 4 * word, v);
        return b;
    };
    char bios[48];
    // The wanted checksum belongs to the ROM the machine was built with, so this text is put
    // together at run time.
    std::snprintf(bios, sizeof bios, "bios=00001234(want %08X)", memory_get_bios_checksum());
    Bytes multi = with(0, 0);
    state_put_u32(multi, 4, 3);
    state_put_u32(multi, 12, 0x80020000);
    // The version range is tested at its low end, where 7 passes, and just past its high end,
    // where 10 fails. The ABI tag is printed as a signed number, so 0xFFFFFFFF appears as -1.
    const struct {
        const char* why;
        Bytes snap;
        std::string reasons;
        int result;
    } cases[] = {
        {"a fitting header", good, "", 1},
        {"not a snapshot: nothing else of its header is judged", multi,
         "not_a_snapshot magic=00000000(want 50535842)", 0},
        {"version and entry, in that order", [&] {
             Bytes b = with(1, 3);
             state_put_u32(b, 12, 0x80020000);
             return b;
         }(),
         "version=3(want 7..9),entry=80020000(want 80010000)", 0},
        {"oldest version read", with(1, 7), "", 1},
        {"a version too new", with(1, 10), "version=10(want 7..9)", 0},
        {"another BIOS", with(2, 0x1234), bios, 0},
        {"other generated code", with(4, 0xABCDEF01), "codegen_hash=ABCDEF01(want 1BF58ED4)", 0},
        {"another ABI", with(5, 0xFFFFFFFF), "abi_tag=-1(want 34)", 0},
        {"another code-generation version", with(6, 17), "codegen_ver=17(want 18)", 0},
        {"another memory layout", with(8, 0x12345678), "enhancement_memory_layout_or_execution_profile", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        int r = -1;
        EXPECT_EQ(check(c.snap, c.snap.size(), STATE_TEST_ENTRY, 256, &r), c.reasons);
        EXPECT_EQ(r, c.result);
        // Without a reason buffer the result is the same.
        EXPECT_EQ(boot_state_check_buffer(c.snap.data(), c.snap.size(), memory_get_bios_checksum(), STATE_TEST_ENTRY,
                                          nullptr, 0),
                  c.result);
    }
}

TEST(BootStateCheck, SizesBeforeAnythingElse)
{
    state_machine_build(&g_ctx);
    const Bytes good = state_save(&g_ctx, true);
    int r = -1;
    // Only the stated length is short, one byte under the 36-byte header; the buffer behind it is
    // whole.
    EXPECT_EQ(check(good, 35, STATE_TEST_ENTRY, 256, &r), "missing_or_truncated");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(check(Bytes{}, 0), "missing_or_truncated");
    Bytes huge(BOOT_STATE_MAX_BYTES + 1);
    // A fitting header leaves the size as the only thing to refuse. Everything after it is zeros,
    // and the 64 MiB case below still passes, so this check covers the size and the header but not
    // the sections.
    std::memcpy(huge.data(), good.data(), BOOT_STATE_HEADER_BYTES);
    EXPECT_EQ(check(huge, huge.size(), STATE_TEST_ENTRY, 256, &r), "too_large");
    EXPECT_EQ(r, 0);
    huge.resize(BOOT_STATE_MAX_BYTES);   // exactly 64 MiB is a size a snapshot may have
    EXPECT_EQ(check(huge, huge.size()), "");
}

TEST(BootStateCheck, TheOtherRamSizeIsTheOnlyReason)
{
    StateMachineOptions big;
    big.ram_8mb = true;
    state_machine_build(&g_ctx, big);
    Bytes from8 = state_save(&g_ctx, true);
    state_put_u32(from8, 4, 2);   // other fields differ too
    // The checker compares with the machine that is running, so the 2 MiB machine has to be in
    // place before the 8 MiB snapshot is judged.
    state_machine_build(&g_ctx);
    // The version and the entry are wrong as well, yet only the RAM size is named: a difference
    // there ends the check before the other fields are reported.
    EXPECT_EQ(check(from8, from8.size(), 0x80099999), "main_ram=8MiB(want 2MiB)");
    const Bytes from2 = state_save(&g_ctx, true);
    state_machine_build(&g_ctx, big);
    EXPECT_EQ(check(from2, from2.size()), "main_ram=2MiB(want 8MiB)");
}

TEST(BootStateCheck, AReasonIsCutAtTheBuffersEnd)
{
    state_machine_build(&g_ctx);
    Bytes b = state_save(&g_ctx, true);
    state_put_u32(b, 4, 3);
    state_put_u32(b, 12, 0x80020000);
    int r = -1;
    // The capacity includes the terminator: 12 bytes hold 11 characters, 22 hold the first reason
    // and its comma, and 1 holds the empty string. The result stays 0 however much of the text
    // fits.
    EXPECT_EQ(check(b, b.size(), STATE_TEST_ENTRY, 12, &r), "version=3(w");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(check(b, b.size(), STATE_TEST_ENTRY, 22, &r), "version=3(want 7..9),");
    EXPECT_EQ(check(b, b.size(), STATE_TEST_ENTRY, 1, &r), "");
}

TEST(BootStateCheck, ALoadOfARejectedSnapshotSaysWhy)
{
    state_machine_build(&g_ctx);
    Bytes b = state_save(&g_ctx, true);
    state_put_u32(b, 24, 17);
    // A refusal is reported twice, as a line on stderr and as the kept last reason. Both put the
    // word header before the checker's own text.
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load_buffer(b.data(), b.size(), memory_get_bios_checksum(), STATE_TEST_ENTRY, &g_ctx), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "boot_state: reject \xE2\x80\x94 header: codegen_ver=17(want 18)\n");
    EXPECT_STREQ(boot_state_last_load_reason(), "header: codegen_ver=17(want 18)");
}

//---- section rules -------------------------------------------------------------------------------

// A compressed payload of raw: R, then the zlib stream.
Bytes deflated(const Bytes& raw)
{
    // n goes in as the room available and comes back as the bytes written, so the buffer is cut to
    // 4 + n afterwards. The first four bytes hold the raw length, which several edits below
    // falsify on its own.
    uLongf n = compressBound(raw.size());
    Bytes out(4 + n);
    state_put_u32(out, 0, static_cast<uint32_t>(raw.size()));
    EXPECT_EQ(compress2(out.data() + 4, &n, raw.data(), raw.size(), 1), Z_OK);
    out.resize(4 + n);
    return out;
}

// One edit of a raw snapshot that has been taken apart. The section count in the header follows
// the edited list when it is joined again, so an edit that adds or drops sections need not correct
// it. A case that loads has an empty reason.
struct Surgery {
    const char* why;
    bool loads;
    const char* reason;   // a refusal's reason contains it: the section's index and tag, and the rule
    void (*edit)(Bytes& header, std::vector<StateSection>& secs);
};

// Removes every section with the tag and does nothing if there is none.
void drop(std::vector<StateSection>& secs, uint32_t tag)
{
    std::erase_if(secs, [tag](const StateSection& s) { return s.tag == tag; });
}

// Finds the first section with the tag. The callers dereference the result unchecked, so the tag
// has to be present, and adding or removing sections makes the iterator invalid.
std::vector<StateSection>::iterator at(std::vector<StateSection>& secs, uint32_t tag)
{
    return std::find_if(secs.begin(), secs.end(), [tag](const StateSection& s) { return s.tag == tag; });
}

const Surgery k_surgeries[] = {
    {"unchanged", true, "", [](Bytes&, std::vector<StateSection>&) {}},
    {"an unknown tag 40 stored as it is", true, "",
     [](Bytes&, std::vector<StateSection>& s) { s.insert(s.begin() + 3, {40, 0, Bytes(300, 0xAB)}); }},
    {"an unknown tag 40 claiming 64 MiB of garbage, compressed", true, "",
     [](Bytes&, std::vector<StateSection>& s) {
         Bytes p(64, 0xEE);
         // 0x4000000 is 64 MiB, and the 0xEE bytes after it do not form a zlib stream. The load
         // can succeed only because an unknown section is passed over without being inflated.
         state_put_u32(p, 0, 0x4000000);
         s.push_back({40, 1, p});
     }},
    {"a repeated section applies again", true, "",
     [](Bytes&, std::vector<StateSection>& s) { s.push_back(*at(s, BS_TAG_SCRATCHPAD)); }},
    {"a compressed section of a raw snapshot", true, "",
     [](Bytes&, std::vector<StateSection>& s) {
         // Compression is a flag of each section and not of the snapshot, so a single deflated
         // section among raw ones has to load.
         auto ram = at(s, BS_TAG_RAM);
         *ram = {BS_TAG_RAM, 1, deflated(ram->stored)};
     }},
    {"a second game-started section", false, "(tag 18): a second game-started section",
     [](Bytes&, std::vector<StateSection>& s) { s.push_back(*at(s, BS_TAG_GAME_STARTED)); }},
    {"version 9 without the game-started section", false, "no section with tag 18, which every snapshot of version 9 has",
     [](Bytes&, std::vector<StateSection>& s) { drop(s, BS_TAG_GAME_STARTED); }},
    {"without the DMA section", false, "no section with tag 12, which every snapshot of version 9 has", [](Bytes&, std::vector<StateSection>& s) { drop(s, BS_TAG_DMA); }},
    {"a game-started flag of 2", false, "(tag 18): game-started flag 2, want 0 or 1",
     [](Bytes&, std::vector<StateSection>& s) { at(s, BS_TAG_GAME_STARTED)->stored[0] = 2; }},
    {"a compressed flag of 2", false, "(tag 12): compression 2, want 0 or 1", [](Bytes&, std::vector<StateSection>& s) { at(s, BS_TAG_DMA)->compressed = 2; }},
    {"a CPU section one byte short", false, "section 0 (tag 1): length 523, want 524",
     [](Bytes&, std::vector<StateSection>& s) { at(s, BS_TAG_CPU)->stored.pop_back(); }},
    {"a resume pc in KSEG2", false, "section 0 (tag 1): resume pc 0xC0010090 is not a word in RAM, scratchpad or BIOS",
     [](Bytes&, std::vector<StateSection>& s) { state_put_u32(at(s, BS_TAG_CPU)->stored, 128, 0xC0010090u); }},
    {"a resume pc past RAM's 8 MiB window", false, "(tag 1): resume pc 0x80800000 is not a word",
     [](Bytes&, std::vector<StateSection>& s) { state_put_u32(at(s, BS_TAG_CPU)->stored, 128, 0x80800000u); }},
    {"a resume pc off a word", false, "(tag 1): resume pc 0x80010002 is not a word",
     [](Bytes&, std::vector<StateSection>& s) { state_put_u32(at(s, BS_TAG_CPU)->stored, 128, 0x80010002u); }},
    {"a resume pc in the BIOS through KSEG1", true, "",
     [](Bytes&, std::vector<StateSection>& s) { state_put_u32(at(s, BS_TAG_CPU)->stored, 128, 0xBFC00100u); }},
    {"an interrupt section of the old 8 bytes", true, "",
     [](Bytes&, std::vector<StateSection>& s) { at(s, BS_TAG_IRQ)->stored.resize(8); }},
    {"a CD-audio count one too many", false, "(tag 21): ",
     [](Bytes&, std::vector<StateSection>& s) {
         Bytes& p = at(s, BS_TAG_SPU_CD)->stored;
         // The count grows but no frame is added, so it no longer agrees with the payload's
         // length.
         state_put_u32(p, 0, state_u32(p, 0) + 1);
     }},
    {"a CD-audio count past the SPU's buffer, with its frames", false, "(tag 21): ",
     [](Bytes&, std::vector<StateSection>& s) {
         // The payload is a 4-byte count and 4 bytes for each frame. Count and length agree here,
         // which leaves the ring's capacity as the rule that refuses it.
         Bytes p(4 + 4 * (SPU_CD_RING_FRAMES + 1), 0);
         state_put_u32(p, 0, SPU_CD_RING_FRAMES + 1);
         at(s, BS_TAG_SPU_CD)->stored = p;
     }},
    {"a compressed RAM section whose raw length is one more than RAM", false, "section 1 (tag 2): raw length 2097153, want 2097152",
     [](Bytes&, std::vector<StateSection>& s) {
         auto ram = at(s, BS_TAG_RAM);
         Bytes p = deflated(ram->stored);
         // The stream stays intact and only the length it claims changes, from 2097152 to 2097153.
         // The claim is compared with the size of RAM, so a stream that would inflate correctly is
         // refused as well.
         state_put_u32(p, 0, state_u32(p, 0) + 1);
         *ram = {BS_TAG_RAM, 1, p};
     }},
    {"a compressed section that inflates short of its raw length", false, "section 2 (tag 3): the compressed data does not inflate to its 1024 bytes",
     [](Bytes&, std::vector<StateSection>& s) {
         auto sp = at(s, BS_TAG_SCRATCHPAD);
         Bytes half(sp->stored.begin(), sp->stored.begin() + 512);
         Bytes p = deflated(half);
         // The claim of 1024 is right for the scratchpad, but the stream holds 512 bytes. The
         // length rule passes, and only inflating the data shows the shortfall.
         state_put_u32(p, 0, 1024);
         *sp = {BS_TAG_SCRATCHPAD, 1, p};
     }},
    {"a compressed section of 3 bytes", false, "(tag 3): compressed length 3, want at least 4",
     [](Bytes&, std::vector<StateSection>& s) { s.push_back({BS_TAG_SCRATCHPAD, 1, Bytes(3, 1)}); }},
    {"a compressed section with a raw length of 0", false, "(tag 3): raw length 0, want 1..67108864",
     [](Bytes&, std::vector<StateSection>& s) { s.push_back({BS_TAG_SCRATCHPAD, 1, Bytes(8, 0)}); }},
    {"a section count of 0", false, "header: section count 0, want 1..256", [](Bytes&, std::vector<StateSection>& s) { s.clear(); }},
    // Each device's own checks name the rule they apply.
    {"a GPU upload edge past VRAM's width", false, "(tag 7): display registers (area, ranges, modes or 24-bit hold) out of range",
     [](Bytes&, std::vector<StateSection>& s) {
         Bytes& p = at(s, BS_TAG_GPU)->stored;
         // The edge is addressed from the end of the section; 2000 lies beyond VRAM's 1024
         // columns.
         state_put_u32(p, p.size() - 12, 2000);
     }},
    {"an SPU voice neither on nor off", false, "(tag 9): voice 0: address, bank, envelope or sample index out of range",
     [](Bytes&, std::vector<StateSection>& s) { state_put_u32(at(s, BS_TAG_SPU)->stored, 512, 2); }},
    {"a CD-ROM index register of 4", false, "(tag 11): index register 4, want 0..3",
     [](Bytes&, std::vector<StateSection>& s) { at(s, BS_TAG_CDROM)->stored[0] = 4; }},
    {"a serial-port section one byte short", false, "(tag 13): length, want 537, 545, 547 or 549",
     [](Bytes&, std::vector<StateSection>& s) { at(s, BS_TAG_SIO)->stored.pop_back(); }},
    {"an MDEC section of version 3", false, "(tag 15): version, want 1 or 2",
     [](Bytes&, std::vector<StateSection>& s) { state_put_u32(at(s, BS_TAG_MDEC)->stored, 0, 3); }},
};

TEST(BootStateSections, EveryRuleHoldsBeforeAnythingIsApplied)
{
    for (const Surgery& c : k_surgeries) {
        SCOPED_TRACE(c.why);
        state_machine_build(&g_ctx);
        Bytes header;
        std::vector<StateSection> secs = state_split(state_save(&g_ctx, true), &header);
        c.edit(header, secs);
        const Bytes damaged = state_join(header, secs);

        StateMachineOptions other;
        // The machine being loaded over comes from a different seed than the snapshot. If a
        // refused load had applied even one differing section before it found the fault, the save
        // afterwards would not match the one before.
        other.seed = 7;
        state_machine_build(&g_ctx, other);
        const Bytes before = state_save(&g_ctx, true);
        EXPECT_EQ(state_load(&g_ctx, damaged), c.loads ? 1 : 0);
        if (!c.loads) {
            EXPECT_TRUE(state_save(&g_ctx, true) == before) << "the machine changed";
            EXPECT_NE(std::string(boot_state_last_load_reason()).find(c.reason), std::string::npos)
                << boot_state_last_load_reason();
        } else {
            // The reason of an earlier refusal has to be cleared by a load that succeeds.
            EXPECT_STREQ(boot_state_last_load_reason(), "");
        }
    }
}

TEST(BootStateSections, ALengthPastTheEndAppliesNothing)
{
    state_machine_build(&g_ctx);
    Bytes snap = state_save(&g_ctx, true);
    StateMachineOptions other;
    other.seed = 9;
    state_machine_build(&g_ctx, other);
    const Bytes before = state_save(&g_ctx, true);
    // The last section's length one past the end, then a cut file.
    const std::vector<StateSection> secs = state_split(snap);
    // A record starts with 16 bytes, the 64-bit payload length at offset 8, so this is where the
    // last section's record begins.
    const size_t last = snap.size() - secs.back().stored.size() - 16;
    uint64_t len = secs.back().stored.size() + 1;
    Bytes longer = snap;
    std::memcpy(longer.data() + last + 8, &len, 8);
    // The same disagreement from the other side: the length is right, but the file ends one byte
    // early.
    Bytes cut(snap.begin(), snap.end() - 1);
    Bytes huge = snap;
    // 2 to the 40th has 32 zero low bits, so a reader that kept only those would take the section
    // for an empty one.
    len = 1ull << 40;
    std::memcpy(huge.data() + last + 8, &len, 8);
    for (const Bytes* b : {&longer, &cut, &huge}) {
        EXPECT_EQ(state_load(&g_ctx, *b), 0);
        EXPECT_TRUE(state_save(&g_ctx, true) == before);
    }
}

TEST(BootStateSections, InflatedSectionsTogetherStayWithin64MiB)
{
    // 8 MiB RAM sections repeat freely; compressed, each claims 8 MiB of the cap.
    StateMachineOptions big;
    big.ram_8mb = true;
    state_machine_build(&g_ctx, big);
    Bytes header;
    const std::vector<StateSection> base = state_split(state_save(&g_ctx, false), &header);
    // Adds up the raw lengths that the compressed sections claim; each stands in the first word of
    // its payload.
    uint64_t claimed = 0;
    for (const StateSection& s : base)
        if (s.compressed) claimed += state_u32(s.stored, 0);
    const StateSection ram = *state_find(base, BS_TAG_RAM);
    ASSERT_EQ(ram.compressed, 1u);
    // Rounding down gives the last number of extra RAM sections that still loads. If 10 MiB were
    // claimed already, 54 / 8 would give 6, and a seventh would pass the cap.
    const uint32_t fit = static_cast<uint32_t>((BOOT_STATE_MAX_BYTES - claimed) / 0x800000);
    for (uint32_t extra : {fit, fit + 1}) {
        SCOPED_TRACE(extra);
        std::vector<StateSection> secs = base;
        for (uint32_t i = 0; i < extra; i++) secs.insert(secs.begin() + 2, ram);
        const Bytes snap = state_join(header, secs);
        state_machine_build(&g_ctx, big);
        const Bytes before = state_save(&g_ctx, true);
        EXPECT_EQ(state_load(&g_ctx, snap), extra == fit ? 1 : 0);
        // The section over the cap has to be found before any section is applied, or the machine
        // would differ from its earlier save.
        if (extra != fit) {
            EXPECT_TRUE(state_save(&g_ctx, true) == before);
        }
    }
}

TEST(BootStateSections, Version8WithoutTheNewerSectionsResetsPipelineTiming)
{
    state_machine_build(&g_ctx);
    Bytes header;
    std::vector<StateSection> secs = state_split(state_save(&g_ctx, true), &header);
    for (uint32_t t : {16, 18, 19, 20, 21}) drop(secs, t);
    // The header has to say 8 as well, since a version 9 snapshot without tag 18 is refused.
    state_put_u32(header, 4, 8);
    const Bytes v8 = state_join(header, secs);

    // The full snapshot brings the pipeline back as it was.
    state_machine_build(&g_ctx);
    const Bytes full = state_save(&g_ctx, true);
    // Set to something other than the saved 3, so the check below shows that the load wrote it.
    g_ctx.ld_cur = 7;
    ASSERT_EQ(state_load(&g_ctx, full), 1);
    // The stored 17 is added to the cycle count in force after the load.
    EXPECT_EQ(g_ctx.gte_ready_cycle, psx_cycle_count + 17);
    EXPECT_EQ(g_ctx.ld_cur, 3);
    EXPECT_EQ(g_ctx.ld_pending, 9);

    // Without the timing section the resync leaves it idle.
    ASSERT_EQ(state_load(&g_ctx, v8), 1);
    EXPECT_EQ(g_ctx.gte_ready_cycle, psx_cycle_count);
    EXPECT_EQ(g_ctx.muldiv_ready_cycle, psx_cycle_count);
    EXPECT_EQ(g_ctx.ld_cur, 0);
    // General registers are numbered 0 to 31, so 32 names none of them: no load is outstanding.
    EXPECT_EQ(g_ctx.ld_last, 32);
    EXPECT_EQ(g_ctx.ld_pending, 32);
    EXPECT_EQ(g_ctx.ld_pending_stall, 0);
    EXPECT_EQ(g_boot_state_cpu_timing_restored, 0u);
}

TEST(BootStateSections, LoadTimingLineAfterASuccessfulLoad)
{
    state_machine_build(&g_ctx);
    const Bytes snap = state_save(&g_ctx, false);
    testing::internal::CaptureStderr();
    ASSERT_EQ(state_load(&g_ctx, snap), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    // The read time is exactly 0.0 because the snapshot came from memory; the other times vary and
    // are matched only by their form.
    EXPECT_THAT(err, testing::MatchesRegex("savestate: load_timing read=0\\.0 inflate=[0-9.]+ apply_ram=[0-9.]+ "
                                           "apply_vram=[0-9.]+ apply_spuram=[0-9.]+ apply_other=[0-9.]+ "
                                           "total=[0-9.]+ ms \\(file=[0-9]+\\)\n"));
    // The size reported is that of the compressed snapshot, not of the data it inflates to.
    EXPECT_NE(err.find("(file=" + std::to_string(snap.size()) + ")"), std::string::npos);
}

TEST(BootStateSections, ACpuSectionNeedsAContext)
{
    state_machine_build(&g_ctx);
    const Bytes snap = state_save(&g_ctx, true);
    EXPECT_EQ(boot_state_load_buffer(snap.data(), snap.size(), memory_get_bios_checksum(), STATE_TEST_ENTRY, nullptr),
              0);
    // The output pointers are null too, so the missing context has to be refused before anything
    // is stored through them.
    EXPECT_EQ(boot_state_save_buffer_raw(nullptr, 0, 0, nullptr, nullptr), 0);
}

//---- VRAM mirror ---------------------------------------------------------------------------------

void fill_rows(uint32_t y, uint32_t h, uint32_t colour)
{
    // A GP0 fill takes three words: the command with a 24-bit colour, then y above x, here 0, then
    // the height above a width of 64. The dirty map counts whole rows, so h rows are marked
    // although only 64 of their 1024 pixels change.
    state_gp0(0x02000000 | colour);
    state_gp0(y << 16);
    state_gp0(64u | h << 16);
}

Bytes vram_of(const Bytes& snap)
{
    // Works for raw snapshots only, where the stored bytes are the pixels themselves. The section
    // list is a temporary that lasts until the end of this statement, so the bytes have to be
    // copied out here.
    return state_find(state_split(snap), BS_TAG_VRAM)->stored;
}

Bytes live_vram()
{
    const uint8_t* v = reinterpret_cast<const uint8_t*>(gpu_get_vram());
    return Bytes(v, v + BS_VRAM_BYTES);
}

TEST(BootStateVramMirror, RawSavesCopyOnlyTheRowsThatChanged)
{
    state_machine_build(&g_ctx);
    gpu_vram_dirty_set_tracking(1);
    // The first save has no mirror to build on, so it copies all 512 rows and does not count as
    // incremental.
    state_save(&g_ctx, true);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);

    Bytes snap = state_save(&g_ctx, true);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 0u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    EXPECT_TRUE(vram_of(snap) == live_vram());

    fill_rows(100, 10, 0x00FF00);
    snap = state_save(&g_ctx, true);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 10u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    EXPECT_TRUE(vram_of(snap) == live_vram());

    // A load makes the loaded VRAM the mirror; the next raw save copies only
    // what changed after it.
    const Bytes before_fill = snap;
    // These four rows change after the snapshot was taken and are put back by the load. They must
    // not be counted by the next save, which is why it reports 3 rows and not 7.
    fill_rows(300, 4, 0x0000FF);
    ASSERT_EQ(state_load(&g_ctx, before_fill), 1);
    fill_rows(20, 3, 0xFF0000);
    snap = state_save(&g_ctx, true);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 3u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    EXPECT_TRUE(vram_of(snap) == live_vram());

    // A compressed save reads all of VRAM back.
    state_save(&g_ctx, false);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);

    // Without a mirror the next raw save has to copy everything again, even though no row has
    // changed.
    boot_state_vram_mirror_reset();
    state_save(&g_ctx, true);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);
    // Tracking is global, so it is switched off for the tests that follow.
    gpu_vram_dirty_set_tracking(0);
}

TEST(BootStateVramMirror, VerificationCatchesAnUnmarkedWrite)
{
    // The statement runs in a child process, so its environment variable and its tracking do not
    // reach other tests. This style starts the program afresh for the child; a plain fork would
    // carry over only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PSX_NET_VRAM_DIRTY_VERIFY", "1", 1);
            state_machine_build(&g_ctx);
            gpu_vram_dirty_set_tracking(1);
            state_save(&g_ctx, true);
            gpu_get_vram()[5 * 1024 + 7] ^= 0x1234;   // behind the dirty-row map's back
            const Bytes snap = state_save(&g_ctx, true);
            const bool ok = boot_state_last_vram_dirty_rows() == 512 && boot_state_last_vram_incremental() == 0 &&
                            vram_of(snap) == live_vram();
            std::exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0),
        "vandrosel: VRAM dirty VERIFY FAIL dirty_rows=0 incr=1 \xE2\x80\x94 forcing full mirror\n");
}

//---- files ---------------------------------------------------------------------------------------

TEST(BootStateFile, SaveThenLoad)
{
    CoreTempDir dir;
    const std::string path = dir.file("slot.pst");
    state_machine_build(&g_ctx);
    // Saved before the file is written and compared after the load, so the path through the file
    // has to bring back the same machine as a save in memory.
    const Bytes want = state_save(&g_ctx, true);
    ASSERT_EQ(boot_state_save(&g_ctx, memory_get_bios_checksum(), STATE_TEST_ENTRY, path.c_str()), 1);
    EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);
    StateMachineOptions other;
    other.seed = 3;
    state_machine_build(&g_ctx, other);
    ASSERT_EQ(boot_state_load(path.c_str(), memory_get_bios_checksum(), STATE_TEST_ENTRY, &g_ctx), 1);
    // The load by itself leaves the pipeline timing to this resync, so it has to run before the
    // machine is saved for comparison.
    psx_cycles_resync_after_restore(&g_ctx);
    EXPECT_TRUE(state_save(&g_ctx, true) == want);
}

TEST(BootStateFile, AFailedSaveKeepsThePreviousFile)
{
    CoreTempDir dir;
    const std::string path = dir.file("slot.pst");
    {
        std::ofstream(path, std::ios::binary) << "previous";
    }
    state_machine_build(&g_ctx);
    // The missing context makes the save fail. The slot has to keep its old bytes, so it must not
    // be opened for writing before a complete snapshot is ready to take its place.
    EXPECT_EQ(boot_state_save(nullptr, 0, 0, path.c_str()), 0);
    EXPECT_EQ(read_file(path), "previous");
    EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);
    // Saving into a folder that is not there fails the same way.
    EXPECT_EQ(boot_state_save(&g_ctx, 0, 0, dir.file("none/slot.pst").c_str()), 0);
}

TEST(BootStateFile, AStaleTemporaryIsReplacedNotWrittenThrough)
{
    CoreTempDir dir;
    const std::string path = dir.file("slot.pst"), victim = dir.file("victim");
    {
        std::ofstream(victim) << "keep";
    }
    // A temporary of this very process's name, as a killed writer with its pid would leave it.
    ASSERT_EQ(symlink(victim.c_str(), (path + "." + std::to_string(getpid()) + ".tmp").c_str()), 0);
    state_machine_build(&g_ctx);
    ASSERT_EQ(boot_state_save(&g_ctx, memory_get_bios_checksum(), STATE_TEST_ENTRY, path.c_str()), 1);
    EXPECT_EQ(read_file(victim), "keep");
    EXPECT_EQ(boot_state_load(path.c_str(), memory_get_bios_checksum(), STATE_TEST_ENTRY, &g_ctx), 1);
}

// Two programs saving one slot at the same moment, 50 times over: each
// writes a temporary of its own, so neither removes the other's half-written
// file, every save succeeds and the slot always holds a whole snapshot.
TEST(BootStateFile, TwoWritersOfOneSlotBothSucceed)
{
    CoreTempDir dir;
    const std::string path = dir.file("slot.pst");
    state_machine_build(&g_ctx);
    // The pipe is a starting gate: both children block reading it until the parent writes.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t kids[2];
    for (pid_t& k : kids) {
        k = fork();
        ASSERT_GE(k, 0);
        if (k == 0) {
            // With its own write end closed, a child sees end of file and exits with 3 if the
            // parent goes away, instead of waiting forever.
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) != 1) _exit(3);   // both start together
            int failed = 0;
            for (int i = 0; i < 50; i++)
                failed += boot_state_save(&g_ctx, memory_get_bios_checksum(), STATE_TEST_ENTRY, path.c_str()) ? 0 : 1;
            // Leaves the child without running exit handlers or flushing the stdio buffers it
            // copied from the parent.
            _exit(failed == 0 ? 0 : 1);
        }
    }
    close(go[0]);
    // One byte for each child, as each of them reads exactly one.
    ASSERT_EQ(write(go[1], "gg", 2), 2);
    close(go[1]);
    for (pid_t k : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(k, &status, 0), k);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save of the pair failed";
    }
    EXPECT_EQ(boot_state_load(path.c_str(), memory_get_bios_checksum(), STATE_TEST_ENTRY, &g_ctx), 1);
    // Nothing is left beside the slot.
    int entries = 0;
    // The temporaries carry each child's process id, so the count covers any entry but the slot
    // and not one fixed name.
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) entries += e.path() != path ? 1 : 0;
    EXPECT_EQ(entries, 0);
}

TEST(BootStateFile, LoadRefusesWhatIsNoSnapshotFile)
{
    CoreTempDir dir;
    const std::string small = dir.file("small"), big = dir.file("big"), fifo = dir.file("fifo");
    {
        std::ofstream(small) << std::string(35, 'a');
        std::ofstream{big};
    }
    ASSERT_EQ(truncate(big.c_str(), BOOT_STATE_MAX_BYTES + 1), 0);   // sparse: no 64 MiB written
    // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does
    // here, so a loader that waited would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* path;
        std::string line;
    } cases[] = {
        {nullptr, "boot_state: reject \xE2\x80\x94 (no path): cannot read the file: no path\n"},
        {"/nonexistent/slot.pst",
         "boot_state: reject \xE2\x80\x94 /nonexistent/slot.pst: cannot read the file: No such file or directory\n"},
        {dir.path.c_str(), "boot_state: reject \xE2\x80\x94 " + dir.path + ": not a regular file\n"},
        {fifo.c_str(), "boot_state: reject \xE2\x80\x94 " + fifo + ": not a regular file\n"},
        {small.c_str(), "boot_state: reject \xE2\x80\x94 " + small + ": the file is 35 bytes, want 36..67108864\n"},
        {big.c_str(), "boot_state: reject \xE2\x80\x94 " + big + ": the file is 67108865 bytes, want 36..67108864\n"},
    };
    state_machine_build(&g_ctx);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        testing::internal::CaptureStderr();
        // The checksum and entry passed are both 0. The expected lines speak only of the path, the
        // file type and the size, so these are judged before the header.
        EXPECT_EQ(boot_state_load(c.path, 0, 0, &g_ctx), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

//---- game-start capture --------------------------------------------------------------------------

TEST(BootStateCapture, WrittenOnceWhenTheGameStarts)
{
    CoreTempDir dir;
    const std::string path = dir.file("start.pst");
    state_machine_build(&g_ctx);
    boot_state_trigger_capture(&g_ctx);   // nothing armed: nothing happens
    boot_state_set_capture(path.c_str(), memory_get_bios_checksum(), STATE_TEST_ENTRY);
    fntrace_set_game_range(STATE_TEST_ENTRY);
    // The capture fires from inside this call, since nothing else here triggers it between arming
    // and loading the file.
    fntrace_mark_game_started(&g_ctx);
    ASSERT_EQ(boot_state_load(path.c_str(), memory_get_bios_checksum(), STATE_TEST_ENTRY, &g_ctx), 1);
    // The file has to be gone before the second trigger, or a leftover could not be told from a
    // new capture.
    std::remove(path.c_str());
    boot_state_trigger_capture(&g_ctx);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "disarmed after the first capture";
}

TEST(BootStateCapture, AFailedCaptureIsDisarmedAndNeverRetried)
{
    CoreTempDir dir;
    const std::string sub = dir.file("later"), path = sub + "/start.pst";
    state_machine_build(&g_ctx);
    boot_state_set_capture(path.c_str(), 0, 0);
    testing::internal::CaptureStderr();
    boot_state_trigger_capture(&g_ctx);
    testing::internal::GetCapturedStderr();
    // Creating the folder removes the cause of the first failure, so a capture that was still
    // armed would now succeed and leave a file.
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    boot_state_trigger_capture(&g_ctx);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(BootStateCapture, APathIsKeptTo511Characters)
{
    CoreTempDir dir;
    const std::string a = dir.path + "/" + std::string(200, 'a'), b = a + "/" + std::string(200, 'b');
    ASSERT_EQ(mkdir(a.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(b.c_str(), 0700), 0);
    // b is 402 characters longer than the temporary folder's path, and this name brings the whole
    // to 541. The cut at 511 drops 30 of the c's, so what remains still names a file inside b.
    // That holds only while the folder's own path is shorter than 108 characters.
    const std::string path = b + "/" + std::string(540 - b.size(), 'c');
    state_machine_build(&g_ctx);
    boot_state_set_capture(path.c_str(), memory_get_bios_checksum(), STATE_TEST_ENTRY);
    boot_state_trigger_capture(&g_ctx);
    // Loading from the first 511 characters shows that the longer path was cut and still used, not
    // refused.
    EXPECT_EQ(boot_state_load(path.substr(0, 511).c_str(), memory_get_bios_checksum(), STATE_TEST_ENTRY, &g_ctx), 1);
}

}  // namespace
