// The shard cache: file and folder names, the range manifest reader, the
// delay-slot rule, the backend choice, the scan with its ABI preflight and
// trust check, and the inventory print.
#include "overlay_test_support.h"

#include <sys/stat.h>

#include <functional>

#include "psx_overlay.h"
#include "psx_overlay_loader.h"

using namespace overlay_test;

namespace {

// Names pass at two lengths: 20 characters (8 hex digits, underscore, 8 hex digits, ".so") and 29,
// which adds an underscore and 8 more hex digits. Hex digits may be of either case, while the
// suffix must be lower case. The third field is checked for its digits but has no out-parameter,
// so the 29-character row still expects just the first two values.
TEST(OverlayNames, ShardNameGrammar)
{
    struct Row {
        const char* name;
        int ok;
        uint32_t x, y;
    } rows[] = {
        {"80100000_0000ABCD.so", 1, 0x80100000u, 0xABCDu},
        {"8010abcd_0000abcd_deadbeef.so", 1, 0x8010ABCDu, 0xABCDu},
        {"80100000_0000ABCD.SO", 0, 0, 0},
        {"80100000_0000ABCD0.so", 0, 0, 0},           // 21 characters
        {"80100000_0000ABCD_DEADBEE.so", 0, 0, 0},    // 28 characters
        {"80100000_0000ABCD_DEADBEEF0.so", 0, 0, 0},
        {"8010000G_0000ABCD.so", 0, 0, 0},
        {"80100000_0000ABCD_DEADBEEG.so", 0, 0, 0},
        {"80100000-0000ABCD.so", 0, 0, 0},
        {"80100000_0000ABCD.dll", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Row& r : rows) {
        // 7 is no row's expected value, so a parser that wrote to x before rejecting the name
        // would be seen below.
        uint32_t x = 7, y = 7;
        EXPECT_EQ(psx_overlay_cache_name_parse(r.name, &x, &y), r.ok) << r.name;
        if (r.ok) {
            EXPECT_EQ(x, r.x) << r.name;
            EXPECT_EQ(y, r.y) << r.name;
        } else {
            EXPECT_EQ(x, 7u) << r.name;
        }
    }
}

// The segment comes from a folder component compared whole and without regard to case; with no
// such folder it is KSEG0.
TEST(OverlayNames, SegmentFromFolderAndPathRules)
{
    EXPECT_EQ(cache_seg_from_path("/c/t/seg-kuseg/00100000_00000000.so"), 0x00000000u);
    EXPECT_EQ(cache_seg_from_path("/c/t/SEG-KSEG1/00100000_00000000.so"), 0xA0000000u);
    EXPECT_EQ(cache_seg_from_path("/c/t/00100000_00000000.so"), 0x80000000u);
    // "seg-kseg10" merely begins like a segment folder, so the default applies and not KSEG1.
    EXPECT_EQ(cache_seg_from_path("/c/t/seg-kseg10/x.so"), 0x80000000u);
    EXPECT_EQ(cache_seg_from_path("x.so"), 0x80000000u);
    // Case is folded and a backslash counts as a slash, but the next line shows that a trailing
    // slash still makes two paths differ.
    EXPECT_EQ(cache_path_equal("/A/b\\c", "/a/B/C"), 1);
    EXPECT_EQ(cache_path_equal("/a/b", "/a/b/"), 0);
    EXPECT_EQ(path_component_eq("/x//GCC/y", "gcc"), 1);
    EXPECT_EQ(path_component_eq("/x/gccx/y", "gcc"), 0);
    // The root is written straight into g_ovl, with two trailing slashes to show that they do not
    // count when a path is matched against it.
    std::snprintf(g_ovl.cache_root_canon, sizeof g_ovl.cache_root_canon, "/cache//");
    g_ovl.cache_root_canon_ok = 1;
    EXPECT_EQ(cache_path_has_root("/cache/g/x.so"), 1);
    // The root itself, with or without its slash, is not under the root: a path has to name
    // something below it.
    EXPECT_EQ(cache_path_has_root("/cache"), 0);
    EXPECT_EQ(cache_path_has_root("/cache/"), 0);
    // A shared prefix is not enough, the match has to end at a component boundary.
    EXPECT_EQ(cache_path_has_root("/cachex/g.so"), 0);
    // A root that is nothing but a slash is the edge case of ignoring trailing slashes: every
    // absolute path must still lie under it.
    std::snprintf(g_ovl.cache_root_canon, sizeof g_ovl.cache_root_canon, "/");
    EXPECT_EQ(cache_path_has_root("/anything"), 1);
    // g_ovl is process-wide and this test has no fixture to clear it, so the hand-made root is
    // marked as not resolved before other tests run.
    g_ovl.cache_root_canon_ok = 0;
}

//---- manifests ------------------------------------------------------------------------------------------
struct ManifestRow {
    const char* what;
    std::string text;
    int count;   // -1: rejected (null)
    // 0 without a provenance header, 1 for hosted-v1, 2 for orphan-v1, and -1 when the header is
    // unknown, has trailing text or is repeated. A bad header does not reject the manifest. Rows
    // with count -1 leave this and the segment uncompared.
    int provenance;
    uint32_t segment;
};

// A small accepted manifest: one entry and one range, whose length is hexadecimal (10 is 16
// bytes). Rows put text before or after it, so that an otherwise good file is refused or accepted
// because of that text.
const std::string k_f = "F 80100000 12345678\nR 80100000 10\n";

std::vector<ManifestRow> manifest_rows()
{
    // The two comment lines sit on either side of the length limit, the line end not counted: "#"
    // and 128 letters make 129 characters, which is refused; "#" and 127 make 128, which is
    // accepted.
    const std::string c129 = "#" + std::string(128, 'x') + "\n";
    const std::string c128 = "#" + std::string(127, 'x') + "\n";
    // Seventeen ranges of 4 bytes, 8 bytes apart (the last at 0x80100080): aligned, apart from
    // each other and with the entry inside the first, so the number of ranges is what gets the
    // manifest refused. An entry holds at most 16.
    const std::string r17 = [] {
        std::string s = "F 80100000 1\n";
        for (int i = 0; i < 17; i++) {
            char b[32];
            std::snprintf(b, sizeof b, "R %08X 4\n", 0x80100000u + 8u * i);
            s += b;
        }
        return s;
    }();
    // Without an S line the segment is KSEG0, so an F at A0100000 is refused here but accepted
    // after "S A0000000"; ranges stay KSEG0 addresses whatever the S line says. Structural faults
    // are tried both on an entry followed by another F and on the last one. The NUL row gives its
    // length, 4, since a plain literal would end at the NUL.
    return {
        {"one entry", k_f, 1, 0, 0x80000000u},
        {"CR LF lines", "F 80100000 1\r\nR 80100000 10\r\n", 1, 0, 0x80000000u},
        {"comments, blanks, other letters ignored", "# c\n\n  f 1 2\nX 1\nFx 1 2\n" + k_f, 1, 0, 0x80000000u},
        {"R before the first F ignored", "R 80200000 10\n" + k_f, 1, 0, 0x80000000u},
        {"leading blanks before a record", " \t" + k_f, 1, 0, 0x80000000u},
        {"S KUSEG entry with KSEG0 ranges", "S 0\nF 00100000 1\nR 80100000 10\n", 1, 0, 0x00000000u},
        {"S KSEG1", "S A0000000\nF A0100000 1\nR 80100000 10\n", 1, 0, 0xA0000000u},
        {"S after F", k_f + "S 80000000\n", -1, 0, 0},
        {"two S lines", "S 80000000\nS 80000000\n" + k_f, -1, 0, 0},
        {"S of another segment", "S 90000000\n" + k_f, -1, 0, 0},
        {"P of 16 digits", "P 1122334455667788\n" + k_f, 1, 0, 0x80000000u},
        {"P of 17 digits", "P 11223344556677889\n" + k_f, -1, 0, 0},
        {"two P lines", "P 1\nP 1\n" + k_f, -1, 0, 0},
        {"17th range", r17, -1, 0, 0},
        {"zero-length range", "F 80100000 1\nR 80100000 0\n", -1, 0, 0},
        {"129-character line", c129 + k_f, -1, 0, 0},
        {"128-character line", c128 + k_f, 1, 0, 0x80000000u},
        {"160 characters after a CR", "#\r" + std::string(158, 'x') + "\n" + k_f, -1, 0, 0},
        {"byte 0x80 in a comment", "# \x80\n" + k_f, -1, 0, 0},
        {"NUL byte", std::string("# \0\n", 4) + k_f, -1, 0, 0},
        {"field of 9 digits", "F 80100000 123456789\nR 80100000 10\n", -1, 0, 0},
        {"trailing field", "F 80100000 1 2\nR 80100000 10\n", -1, 0, 0},
        {"field glued to garbage", "F 80100000z 1\nR 80100000 10\n", -1, 0, 0},
        {"F alone", "F\n" + k_f, -1, 0, 0},
        {"F outside the segment", "F A0100000 1\nR 80100000 10\n", -1, 0, 0},
        {"entry outside its ranges", "F 80100000 1\nR 80100100 10\n", -1, 0, 0},
        {"last entry with a KUSEG range", "F 80100000 1\nR 00100000 10\n", -1, 0, 0},
        {"last entry with overlapping ranges", "F 80100000 1\nR 80100000 10\nR 80100008 10\n", -1, 0, 0},
        {"last entry with an unaligned range", "F 80100000 1\nR 80100002 10\n", -1, 0, 0},
        {"earlier entry without ranges", "F 80100100 1\n" + k_f, -1, 0, 0},
        {"earlier entry beyond 8 MiB", "F 80100100 1\nR 807FFF00 200\n" + k_f, -1, 0, 0},
        {"duplicate addresses", k_f + k_f, -1, 0, 0},
        {"no F record", "S 80000000\nP 1\n", -1, 0, 0},
        {"hosted-v1", "# vandrosel overlay provenance hosted-v1\n" + k_f, 1, 1, 0x80000000u},
        {"orphan-v1", "# vandrosel overlay provenance orphan-v1\n" + k_f, 1, 2, 0x80000000u},
        {"hosted-v2", "# vandrosel overlay provenance hosted-v2\n" + k_f, 1, -1, 0x80000000u},
        {"hosted-v1 with trailing blank", "# vandrosel overlay provenance hosted-v1 \n" + k_f, 1, -1, 0x80000000u},
        {"second header", "# vandrosel overlay provenance hosted-v1\n# vandrosel overlay provenance hosted-v1\n" + k_f,
         1, -1, 0x80000000u},
    };
}

TEST_F(OverlayTest, ManifestRules)
{
    for (const ManifestRow& r : manifest_rows()) {
        const fs::path p = root / "m.ranges";
        spit(p, r.text);
        OverlayManifestInfo info{};
        OverlayManifestEntry* m = parse_manifest(p.c_str(), &info);
        // The entries come back as an allocated array that the caller frees; null means the whole
        // manifest is refused, as a good entry does not survive a bad one beside it.
        if (r.count < 0) {
            EXPECT_EQ(m, nullptr) << r.what;
            EXPECT_EQ(info.count, 0) << r.what;
        } else {
            ASSERT_NE(m, nullptr) << r.what;
            EXPECT_EQ(info.count, r.count) << r.what;
            EXPECT_EQ(info.provenance, r.provenance) << r.what;
            EXPECT_EQ(info.segment, r.segment) << r.what;
        }
        // Runs for refused rows too, where m is null and free does nothing.
        std::free(m);
    }
    OverlayManifestInfo info{};
    EXPECT_EQ(parse_manifest((root / "missing.ranges").c_str(), &info), nullptr);
}

TEST_F(OverlayTest, ManifestEntriesCarryTheirRanges)
{
    // The second entry starts at the first one's second range and claims the same 8 bytes. Ranges
    // may be shared between entries; what may not repeat is an entry address.
    spit(root / "m.ranges", "P 1122334455667788\nF 80100000 DEADBEEF\nR 80100000 10\nR 80100020 8\n"
                            "F 80100020 1\nR 80100020 8\n");
    OverlayManifestInfo info{};
    OverlayManifestEntry* m = parse_manifest((root / "m.ranges").c_str(), &info);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(info.count, 2);
    EXPECT_EQ(info.has_pair, 1);
    // All 16 digits are kept, so the id needs 64 bits.
    EXPECT_EQ(info.pair_id, 0x1122334455667788ull);
    EXPECT_EQ(m[0].crc, 0xDEADBEEFu);
    // Set for a parsed entry; man_structurally_valid refuses an entry whose flag is clear.
    EXPECT_EQ(m[0].flag, 1u);
    ASSERT_EQ(m[0].range_count, 2);
    EXPECT_EQ(m[0].range_start[1], 0x80100020u);
    EXPECT_EQ(m[0].range_len[1], 8u);
    std::free(m);
}

// A manifest that is no small regular file is refused without being read
// (a FIFO would otherwise wait for a writer, /dev/zero never end), and
// reading stops at the first fault; the shard's load names the reason.
TEST_F(OverlayTest, ManifestThatIsNoSmallFileIsRefusedUnread)
{
    // One path serves every row: make() puts a different kind of file where this shard's manifest
    // belongs, then the parser and the shard's load both have to give the same reason.
    const fs::path shard = place(tag, "nopair", 0x00100000u, 1);
    const fs::path m = ranges_of(shard);
    const std::string head = "manifest " + m.string() + " refused, ";
    struct Row {
        const char* what;
        std::function<void()> make;
        std::string reason;
    } rows[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(m.c_str(), 0600), 0); }, m.string() + " is a FIFO, not a regular file"},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", m); },
         m.string() + " is a character device, not a regular file"},
        {"100 MB of NULs", [&] { spit(m, ""); fs::resize_file(m, 100u << 20); },
         m.string() + " holds 104857600 bytes, more than the 16777216 it may"},
        {"a line of NULs", [&] { spit(m, manifest() + std::string(4096, '\0')); }, head + "line 6: a NUL byte"},
        {"the first fault counts", [&] { spit(m, "F 80100000 1 2\n" + std::string(200, 'x') + "\n"); },
         head + "line 1: a bad F record"},
        {"no line end in 160 characters", [&] { spit(m, std::string(1u << 20, 'x')); },
         head + "line 1: 160 characters or more"},
        {"two entries at one address", [&] { spit(m, k_f + k_f); }, head + "two entries at 00100000"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::error_code ec;
        // The previous row's file has to go first: mkfifo and create_symlink fail on a name that
        // exists, and spit would write through a leftover link or wait on a leftover FIFO.
        fs::remove(m, ec);
        r.make();
        // The starting text shows that the parser really writes the buffer, also when it has
        // nothing to say, as at the end of this test.
        char err[512] = "unchanged";
        OverlayManifestInfo info{};
        EXPECT_EQ(parse_manifest(m.c_str(), &info, err, sizeof err), nullptr);
        EXPECT_EQ(std::string(err), r.reason);
        EXPECT_EQ(load_one_dll_impl(shard.c_str(), nullptr), 0);
        // The message buffer holds OVL_MSG_CAP bytes with its terminator, so with a long temporary
        // path the expected text is cut at the same place.
        EXPECT_EQ(std::string(g_ovl.last_msg), (r.reason + " -- DLL left to interpreter").substr(0, OVL_MSG_CAP - 1));
    }
    // The scan's index leaves such a shard out, with the same reason.
    fs::remove(m);
    ASSERT_EQ(mkfifo(m.c_str(), 0600), 0);
    scan_cache_dir();
    // The shard still has a row in the index; manifest_ok 0 is what marks it as left to the
    // interpreter.
    ASSERT_EQ(g_ovl.cache_idx_count, 1);
    EXPECT_EQ(g_ovl.cache_idx[0].manifest_ok, 0);
    EXPECT_EQ(std::string(g_ovl.last_msg), m.string() + " is a FIFO, not a regular file -- left to the interpreter");
    // No manifest at all leaves the reason empty.
    fs::remove(m);
    char err[64] = "unchanged";
    // The info pointer may be null.
    EXPECT_EQ(parse_manifest(m.c_str(), nullptr, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "");
    // A file with comments alone also gives null with an empty reason: having no entries is not
    // reported as a fault.
    spit(m, "# nothing\n");
    EXPECT_EQ(parse_manifest(m.c_str(), nullptr, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "");
}

// Starts from an entry that passes and gives each case its own copy with an edit, so a failure
// points at the rule that the case names.
TEST(OverlayManifest, StructuralTest)
{
    OverlayManifestEntry e{};
    e.addr = 0x80100000u;
    e.flag = 1;
    e.range_count = 1;
    e.range_start[0] = 0x80100000u;
    e.range_len[0] = 0x10;
    EXPECT_EQ(man_structurally_valid(&e), 1);
    OverlayManifestEntry k = e;
    // Entry and range are compared without their segment bits. The word at 0x0010000C is the last
    // that fits: it ends at 0x00100010, where the 16-byte range ends.
    k.addr = 0x0010000Cu;   // KUSEG entry, its word inside the KSEG0 range
    EXPECT_EQ(man_structurally_valid(&k), 1);
    struct Case {
        const char* what;
        // Two cases sit right at an edge. In "word past the range" the entry becomes 0x8010000C
        // while the range shrinks to end there, so its word lies just outside. In "range past 8
        // MiB" the entry's word still fits, but 0x807FFFF8 + 0x10 is 0x80800008, past the end at
        // 0x80800000.
        void (*edit)(OverlayManifestEntry&);
    } cases[] = {
        {"flag clear", [](OverlayManifestEntry& x) { x.flag = 0; }},
        {"no range", [](OverlayManifestEntry& x) { x.range_count = 0; }},
        {"KSEG2 entry", [](OverlayManifestEntry& x) { x.addr = 0xC0100000u; }},
        {"unaligned entry", [](OverlayManifestEntry& x) { x.addr = 0x80100002u; }},
        {"entry beyond 8 MiB", [](OverlayManifestEntry& x) { x.addr = 0x80800000u; }},
        {"word past the range", [](OverlayManifestEntry& x) { x.addr = 0x8010000Eu & ~3u; x.range_len[0] = 0xC; }},
        {"KUSEG range", [](OverlayManifestEntry& x) { x.range_start[0] = 0x00100000u; }},
        {"short range", [](OverlayManifestEntry& x) { x.range_len[0] = 2; }},
        {"range past 8 MiB", [](OverlayManifestEntry& x) { x.range_start[0] = 0x807FFFF8u; x.addr = 0x807FFFF8u; }},
    };
    for (const Case& c : cases) {
        OverlayManifestEntry x = e;
        c.edit(x);
        EXPECT_EQ(man_structurally_valid(&x), 0) << c.what;
    }
}

// A branch or jump inside the ranges needs its delay slot inside them as well, and the slot may
// not hold another jump. Branch forms outside the accepted set (coprocessor, likely, other REGIMM)
// fail even with a good slot.
TEST(OverlayManifest, DelaySlotRule)
{
    const uint32_t nop = 0, jal = 0x0C000000u, jr_ra = 0x03E00008u, beq = 0x10000002u, bltzal = 0x04100002u,
                   regimm_bad = 0x04020002u, bc1f = 0x45000002u, beql = 0x50000002u, addiu = 0x24420001u;
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        // A slot may lie in another range: with (0, 8) and (8, 4) the branch at 4 finds its slot
        // at 8. With (0, 4) and (8, 4) the slot at 4 is in the gap and the row fails, although RAM
        // holds a nop there.
        std::vector<std::pair<uint32_t, uint32_t>> ranges;   // (offset, length) from 0x80100000
        int ok;
    } cases[] = {
        {"straight code", {addiu, addiu, nop}, {{0, 12}}, 1},
        {"jr with its slot", {addiu, jr_ra, nop}, {{0, 12}}, 1},
        {"branch at the last word", {addiu, beq}, {{0, 8}}, 0},
        {"slot holding a JAL", {beq, jal, nop}, {{0, 12}}, 0},
        {"slot holding a JR", {jal, jr_ra, nop}, {{0, 12}}, 0},
        {"REGIMM link branch", {bltzal, nop}, {{0, 8}}, 1},
        {"other REGIMM", {regimm_bad, nop}, {{0, 8}}, 0},
        {"coprocessor branch", {bc1f, nop}, {{0, 8}}, 0},
        {"likely branch", {beql, nop}, {{0, 8}}, 0},
        {"slot in the next range", {addiu, beq, nop}, {{0, 8}, {8, 4}}, 1},
        {"slot in a gap", {beq, nop, nop}, {{0, 4}, {8, 4}}, 0},
    };
    for (const Case& c : cases) {
        // Clears more than the longest row uses, so no instruction of the row before is left
        // behind the new ones.
        std::memset(g_psx_ram + 0x100000, 0, 64);
        std::memcpy(g_psx_ram + 0x100000, c.words.data(), c.words.size() * 4);
        uint32_t s[16], l[16];
        for (size_t i = 0; i < c.ranges.size(); i++) {
            s[i] = 0x80100000u + c.ranges[i].first;
            l[i] = c.ranges[i].second;
        }
        EXPECT_EQ(ranges_delay_slots_hashed(s, l, static_cast<int>(c.ranges.size())), c.ok) << c.what;
    }
    // far is the first address past the end of RAM, and odd is a length that is no whole number of
    // words.
    uint32_t s = 0x80100000u, l = 8, far = 0x80000000u + g_psx_ram_size, odd = 6;
    // No ranges at all is a failure, not a pass for want of a branch to object to.
    EXPECT_EQ(ranges_delay_slots_hashed(&s, &l, 0), 0);
    EXPECT_EQ(ranges_delay_slots_hashed(&far, &l, 1), 0);
    EXPECT_EQ(ranges_delay_slots_hashed(&s, &odd, 1), 0);
}

// The resolved backend is process-wide: each test starts with none and
// leaves none, and without the variable.
class OverlayBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A value set in the caller's shell would otherwise override the requests that the tests
        // make.
        unsetenv("PSX_OVERLAY_BACKEND");
        overlay_backend_reset_for_tests();
    }
    void TearDown() override
    {
        unsetenv("PSX_OVERLAY_BACKEND");
        overlay_backend_reset_for_tests();
    }
};

// A non-empty variable wins over the request ("auto" over "tcc" gives 1), and an empty one counts
// as unset. A null or unknown request behaves as auto, which gives 1 with the gcc toolchain and 3,
// tcc, without it; "auto-no-gcc" gives 3 even when the toolchain is there.
TEST_F(OverlayBackend, ResolutionTable)
{
    struct Row {
        const char* env;
        const char* request;
        int gcc;
        int effective;
    } rows[] = {
        {"tcc", "gcc", 1, 3},   {"clang", "gcc", 1, 1},   {nullptr, "auto", 0, 3},     {nullptr, "auto", 1, 1},
        {nullptr, nullptr, 1, 1}, {nullptr, "weird", 0, 3}, {nullptr, "auto-no-gcc", 1, 3}, {"", "tcc", 1, 3},
        {"auto", "tcc", 1, 1},
    };
    EXPECT_EQ(overlay_backend_active(), 0);
    for (const Row& r : rows) {
        if (r.env != nullptr)
            setenv("PSX_OVERLAY_BACKEND", r.env, 1);
        else
            unsetenv("PSX_OVERLAY_BACKEND");
        EXPECT_EQ(overlay_backend_resolve(r.request, r.gcc), r.effective)
            << (r.env ? r.env : "-") << " " << (r.request ? r.request : "null");
        // Each call replaces the earlier result; the first one does not stick.
        EXPECT_EQ(overlay_backend_active(), r.effective);
    }
    unsetenv("PSX_OVERLAY_BACKEND");
    overlay_backend_resolve("auto", 0);
    EXPECT_STREQ(overlay_backend_last_message(), "backend resolved: want=auto effective=tcc (gcc_toolchain=0)");
    EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
    // A number that stands for no backend is named as auto.
    EXPECT_STREQ(overlay_backend_name(9), "auto");
}

//---- scan -----------------------------------------------------------------------------------------------
// The preflight reads each library's ABI tag from the file: a stale one is
// dropped from the index (named once) without any of it running.
TEST_F(OverlayTest, PreflightMarksOnlyACleanFolder)
{
    const fs::path good = place(tag, "ok", 0x00100000u, 1);
    const fs::path stale = place(tag, "ctor33", 0x00100000u, 2);
    spit(ranges_of(good), manifest());
    const fs::path marker = tag / ".abi_00000022.ok";
    const fs::path ran = root / "constructor_ran";
    // The stale fixture's constructor creates this file if it runs, which mapping the library
    // would be enough to cause. Its absence shows that the tag was read from the file alone.
    setenv("VANDROSEL_FIXTURE_CONSTRUCTOR_FILE", ran.c_str(), 1);
    testing::internal::CaptureStderr();
    scan_cache_dir();
    // The second scan must add nothing to standard error, yet it still checks the folder again:
    // the message below counts the stale library once more.
    scan_cache_dir();
    const std::string said = testing::internal::GetCapturedStderr();
    unsetenv("VANDROSEL_FIXTURE_CONSTRUCTOR_FILE");
    EXPECT_FALSE(fs::exists(ran)) << "the stale library's constructor ran";
    EXPECT_EQ(said, "vandrosel runtime: overlay shard refused: ABI/flavor mismatch in " + stale.string() +
                        ": dll=0x21 runtime=0x22 \xE2\x80\x94 rejecting without pathname deletion\n");
    ASSERT_EQ(g_ovl.cache_idx_count, 1);
    EXPECT_EQ(std::string(g_ovl.cache_idx[0].path), good.string());
    EXPECT_EQ(std::string(g_ovl.last_msg), "abi preflight: rejected 1 stale DLL(s), kept 1 in " + tag.string());
    // The marker lets later scans skip the check, so it must not appear while the folder holds a
    // refused library. Its name carries the runtime's ABI number, 0x22, so the marker of another
    // ABI would not match.
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(fs::exists(stale));   // never deleted

    fs::remove(stale);
    scan_cache_dir();
    EXPECT_TRUE(fs::exists(marker));
    // A marked folder is not swept again: a new stale library stays indexed.
    place(tag, "abi33", 0x00100000u, 3);
    // Now the count is 2: the marker is trusted, and the library added after it is indexed without
    // its tag being checked in the scan.
    scan_cache_dir();
    EXPECT_EQ(g_ovl.cache_idx_count, 2);
    EXPECT_EQ(g_ovl.cache_idx[0].compiler_rank, 2);
    EXPECT_EQ(g_ovl.cache_idx[0].manifest_ok, 1);
    EXPECT_EQ(g_ovl.cache_idx[0].indexed, 2);
}

// FIFOs where a shard's marker or library would be do not hold the scan or a load.
TEST_F(OverlayTest, ScanPassesFifosInThePlaceOfShardFiles)
{
    const fs::path good = place(tag, "ok", 0x00100000u, 1);
    spit(ranges_of(good), manifest("P 1122334455667788\n"));
    // Opening a FIFO for reading waits until a writer comes, so a scan that simply opened this
    // file would hang the test.
    ASSERT_EQ(mkfifo(fs::path(good).replace_extension(".resident").c_str(), 0600), 0);
    const fs::path fifo = tag / "00200000_00000001.so";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The manifest is good, which leaves the FIFO in the library's place as the sole reason for
    // refusal.
    spit(ranges_of(fifo), manifest());
    scan_cache_dir();
    ASSERT_EQ(g_ovl.cache_idx_count, 1);
    // A marker that is no regular file counts as no marker, and the shard beside it is indexed as
    // usual.
    EXPECT_EQ(g_ovl.cache_idx[0].bios_resident, 0u);
    EXPECT_EQ(std::string(g_ovl.last_msg), "abi preflight: rejected 1 stale DLL(s), kept 1 in " + tag.string());
    // A load given the path directly does not pass through the scan's preflight, so it has to make
    // the same check itself.
    EXPECT_EQ(load_one_dll_impl(fifo.c_str(), nullptr), 0);
    EXPECT_EQ(std::string(g_ovl.last_msg),
              "dlopen(" + fifo.string() + ") failed: " + fifo.string() + " is a FIFO, not a regular file");
}

// A cache folder (or one above it) that fails the trust rule is neither
// read nor marked; it is named once on standard error, however many scans
// meet it, and listed for the run report.
TEST_F(OverlayTest, WritableCacheFolderIsNeverLoadedAndNamedOnce)
{
    place(tag, "ok", 0x00100000u, 1);
    const struct {
        const char* why;
        fs::path spoilt;
    } cases[] = {{"the tag folder", tag}, {"the game folder", root / "GAME"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Refusals are remembered across scans so that they are named once; clearing them lets the
        // second case expect exactly one again.
        overlay_refusals_reset_for_tests();
        fs::permissions(c.spoilt, fs::perms::others_write, fs::perm_options::add);
        testing::internal::CaptureStderr();
        scan_cache_dir();
        scan_cache_dir();   // a rescan
        const std::string err = testing::internal::GetCapturedStderr();
        // Restored before the checks, since a failing ASSERT leaves the test at once and would
        // leave the folder writable.
        fs::permissions(c.spoilt, fs::perms::others_write, fs::perm_options::remove);
        const std::string want = "overlay shard cache not used: " + c.spoilt.string() +
                                 " is writable by others (fix the folder's owner or permissions); its shards run "
                                 "interpreted";
        EXPECT_EQ(g_ovl.cache_idx_count, 0);
        // The stored message is cut to its buffer, while standard error and the refusal list below
        // carry the full text.
        EXPECT_EQ(std::string(g_ovl.last_msg), want.substr(0, OVL_MSG_CAP - 1));
        EXPECT_EQ(err, "vandrosel runtime: " + want + "\n");
        const char *path = nullptr, *reason = nullptr;
        ASSERT_EQ(overlay_loader_refusal_count(), 1);
        ASSERT_EQ(overlay_loader_refusal(0, &path, &reason), 1);
        // The refusal is listed under the tag folder that goes unused, even when the folder at
        // fault, named in the reason, is the one above it.
        EXPECT_EQ(std::string(path), tag.string());
        EXPECT_EQ(std::string(reason), want);
        EXPECT_FALSE(fs::exists(tag / ".abi_00000022.ok"));
    }
    // A refusal does not stick: with the permissions mended, the next scan reads the folder
    // without any reset.
    scan_cache_dir();   // mended: read
    EXPECT_EQ(g_ovl.cache_idx_count, 1);
}

TEST_F(OverlayTest, SegmentFoldersAndOtherTagWarning)
{
    place(tag / "seg-kseg1", "ok", 0x00100000u, 1);
    place(tag / "seg-kuseg", "ok", 0x00100000u, 2);
    scan_cache_dir();
    ASSERT_EQ(g_ovl.cache_idx_count, 2);
    // Both shards have the same region in their names and differ by folder alone. The KUSEG one
    // comes first although it was placed second, so the index does not follow the order of
    // placing.
    EXPECT_EQ(g_ovl.cache_idx[0].segment, 0x00000000u);
    EXPECT_EQ(g_ovl.cache_idx[1].segment, 0xA0000000u);

    place(tag, "ok", 0x00100000u, 3);   // the warning looks at the tag folder itself
    // The reset drops the cache folder, game id and configuration hash, so all three are filled in
    // again, the hash with a value no shard was placed under.
    overlay_loader_reset_for_tests();
    std::snprintf(g_ovl.cache_dir, sizeof g_ovl.cache_dir, "%s", root.c_str());
    std::snprintf(g_ovl.game_id, sizeof g_ovl.game_id, "GAME");
    g_ovl.config_hash = 0x1234u;   // this build reads another tag than the shards sit in
    scan_cache_dir();
    // Shards of another tag are not taken as a substitute; the message names the tag this build
    // reads and the one where shards exist.
    EXPECT_EQ(g_ovl.cache_idx_count, 0);
    EXPECT_NE(std::string(g_ovl.last_msg).find("*** OVERLAY CACHE HASH MISMATCH: this build reads gcc/" +
                                               tag_name(0x1234u) + " but shards exist under gcc/" +
                                               tag_name(k_config)),
              std::string::npos)
        << g_ovl.last_msg;
}

TEST_F(OverlayTest, InventoryText)
{
    const fs::path a = place(tag, "ok", 0x00100000u, 1);
    spit(ranges_of(a), manifest());
    spit(fs::path(a).replace_extension(".resident"), "x vandrosel bios resident shard v1\n");
    // The listing is printed during the scan and only on request. The variable is removed again
    // before the comparison, so that later scans in this process stay quiet.
    setenv("PSX_OVERLAY_CACHE_INVENTORY", "1", 1);
    testing::internal::CaptureStderr();
    scan_cache_dir();
    const std::string text = testing::internal::GetCapturedStderr();
    unsetenv("PSX_OVERLAY_CACHE_INVENTORY");
    // Each part has its own source: the region is the first field of the file name, the function
    // count comes from the manifest, and "BIOS-resident" from the .resident file beside the
    // library. The architecture is spelled out, so this text fits a linux-x64 build.
    EXPECT_EQ(text, "overlay cache scan: 1 shared library file(s) indexed [arch=linux-x64]\n"
                    "  [0] 00100000_00000001.so (region=0x00100000, functions=2, BIOS-resident)\n");
}

}  // namespace
