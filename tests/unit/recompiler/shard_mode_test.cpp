// shard_mode_test.cpp - psx-recomp's shard flavour on small windows built in
// code: the manifest's records and ranges, the joining of a function's runs
// down to 16, the segment line, the exports, the calls made in place and the
// ranges that cover them, and the refusals with the value they name; the
// capture file reader over the capture store's golden file and the faults it
// refuses. (Compiling and loading generated shards is tested with the
// loader, tests/unit/codegen_overlay.)
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "disc/crc32.h"
#include "recomp.h"

using namespace Recomp;

namespace {

constexpr uint32_t NOP = 0;
uint32_t beq(uint32_t rs, uint32_t rt, int32_t off) { return (4u << 26) | (rs << 21) | (rt << 16) | (static_cast<uint32_t>(off) & 0xFFFF); }
uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t imm) { return (9u << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF); }
constexpr uint32_t JR_RA = (31u << 21) | 8;

ShardWindow window(uint32_t addr, const std::vector<uint32_t>& words)
{
    ShardWindow w;
    w.file = "w" + hex8(addr);
    w.addr = addr;
    for (uint32_t v : words)
        for (int k = 0; k < 4; k++) w.bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
    return w;
}

ShardSpec spec(std::vector<ShardWindow> windows, std::vector<uint32_t> entries)
{
    ShardSpec s;
    s.windows = std::move(windows);
    s.entries = std::move(entries);
    s.region = 0x00100000;
    s.stem = "00100000_00000001";
    return s;
}

TEST(RecompShard, ManifestExportsAndSegment)
{
    // Two windows, one function each; the second in its own window.
    const std::vector<uint32_t> f0 = {addiu(2, 0, 7), JR_RA, NOP};
    ShardSpec s = spec({window(0x80100000, f0), window(0x80104000, {JR_RA, addiu(2, 2, 1)})}, {0x80100000, 0x80104000});
    s.has_pair = true;
    s.pair_id = 0x0123456789ABCDEFull;
    const ShardSource out = emit_shard(s);
    EXPECT_EQ(out.functions, 2u);
    const uint8_t* b0 = s.windows[0].bytes.data();
    const uint8_t* b1 = s.windows[1].bytes.data();
    EXPECT_EQ(out.ranges, "# vandrosel overlay provenance hosted-v1\nP 0123456789ABCDEF\nF 80100000 " +
                              hex8(crc32_compute(b0, 12)) + "\nR 80100000 0000000C\nF 80104000 " +
                              hex8(crc32_compute(b1, 8)) + "\nR 80104000 00000008\n");
    for (const char* e : {"#include \"psx_hosted.h\"", "void func_80100000(CPUState* ctx)", "void func_80104000(CPUState* ctx)",
                          "uint32_t overlay_abi(void) { return 34u; }", "const uint32_t overlay_abi_tag = 34u;",
                          "uint64_t overlay_pair_id(void) { return 0x0123456789ABCDEFull; }",
                          "void overlay_init(const OverlayRuntimeCallbacks* callbacks)", "void overlay_flush_cycles(void)"})
        EXPECT_NE(out.source.find(e), std::string::npos) << e;
    EXPECT_EQ(out.source.find("#include \"psx_hosted.h\"", out.source.find("func_80104000")), std::string::npos)
        << "one header for the file";

    // KSEG1 windows: the S line; no pair id, no P line and no pair export.
    const ShardSource k1 = emit_shard(spec({window(0xA0100000, f0)}, {0xA0100000}));
    EXPECT_EQ(k1.ranges, "# vandrosel overlay provenance hosted-v1\nS A0000000\nF A0100000 " + hex8(crc32_compute(b0, 12)) +
                             "\nR 80100000 0000000C\n");
    EXPECT_EQ(k1.source.find("overlay_pair_id"), std::string::npos);
}

TEST(RecompShard, SeventeenRunsAreJoinedToSixteen)
{
    // Eighteen branches over one dead word each, then the return: 19 runs of
    // translated words; the closest are joined from the first on.
    std::vector<uint32_t> w;
    for (int i = 0; i < 18; i++) {
        w.push_back(beq(0, 0, 2));   // to the word after the dead one
        w.push_back(NOP);
        w.push_back(0xFFFFFFFFu);    // never reached
    }
    w.push_back(JR_RA);
    w.push_back(NOP);
    const ShardSource out = emit_shard(spec({window(0x80100000, w)}, {0x80100000}));
    size_t ranges = 0;
    for (size_t at = out.ranges.find("\nR "); at != std::string::npos; at = out.ranges.find("\nR ", at + 1)) ranges++;
    EXPECT_EQ(ranges, 16u);
    // Three runs joined into the first: it spans the first four runs and
    // the three dead words between them (4 * 3 words, less the last dead one).
    EXPECT_NE(out.ranges.find("R 80100000 0000002C\n"), std::string::npos) << out.ranges;
    EXPECT_NE(out.ranges.find("R 801000D8 00000008\n"), std::string::npos) << out.ranges;   // the return
}

uint32_t jal(uint32_t t) { return (3u << 26) | ((t >> 2) & 0x03FFFFFFu); }
uint32_t j(uint32_t t) { return (2u << 26) | ((t >> 2) & 0x03FFFFFFu); }

// The R lines of the F record of entry (its block of the manifest).
std::string ranges_of_entry(const std::string& manifest, uint32_t entry)
{
    const size_t at = manifest.find("F " + hex8(entry));
    if (at == std::string::npos) return "";
    const size_t from = manifest.find('\n', at) + 1, to = manifest.find("\nF ", at);
    return manifest.substr(from, to == std::string::npos ? std::string::npos : to + 1 - from);
}

TEST(RecompShard, CallsInsideAWindowRunInPlaceWhereTheRangesCoverThem)
{
    // 0x000: A calls B, then tail-jumps to C; 0x100: B calls C; 0x200: C;
    // 0x300: D calls E, whose 16 runs leave no room for D's own, so D calls
    // through the dispatcher; E at 0x400.
    std::vector<uint32_t> w(0x600 / 4, 0xFFFFFFFFu);
    auto at = [&](uint32_t off, std::vector<uint32_t> code) {
        for (size_t i = 0; i < code.size(); i++) w[off / 4 + i] = code[i];
    };
    at(0x000, {jal(0x80100100), NOP, j(0x80100200), NOP});
    at(0x100, {jal(0x80100200), NOP, JR_RA, NOP});
    at(0x200, {JR_RA, addiu(2, 2, 1)});
    at(0x300, {jal(0x80100400), NOP, JR_RA, NOP});
    std::vector<uint32_t> e;
    for (int i = 0; i < 15; i++) e.insert(e.end(), {beq(0, 0, 2), NOP, 0xFFFFFFFFu});
    e.insert(e.end(), {JR_RA, NOP});
    at(0x400, e);
    const ShardSource out = emit_shard(spec({window(0x80100000, w)}, {0x80100000, 0x80100300}));
    EXPECT_EQ(out.functions, 5u);
    struct Case {
        uint32_t entry;
        const char* ranges;
    } cases[] = {
        {0x80100000, "R 80100000 00000010\nR 80100100 00000010\nR 80100200 00000008\n"},
        {0x80100100, "R 80100100 00000010\nR 80100200 00000008\n"},
        {0x80100200, "R 80100200 00000008\n"},
        {0x80100300, "R 80100300 00000010\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(ranges_of_entry(out.ranges, c.entry), c.ranges) << hex8(c.entry);
    EXPECT_EQ(std::count(out.ranges.begin(), out.ranges.end(), 'R'), 3 + 2 + 1 + 1 + 16);
    for (const char* e : {"void func_80100000(CPUState* ctx) { body_80100000(ctx, 0u); }",
                          "static void body_80100400(CPUState* ctx, uint32_t depth);",
                          "body_80100100(ctx, depth + 1u);\n    if (ctx->pc == 0x80100008u && !g_psx_call_bail) {",
                          "body_80100200(ctx, depth + 1u);\n    goto out;",
                          "if (depth >= 32u) {\n        ctx->pc = 0x80100200u;"})
        EXPECT_NE(out.source.find(e), std::string::npos) << e;
    EXPECT_EQ(out.source.find("body_80100400(ctx, depth"), std::string::npos) << "D calls E through the dispatcher";
}

std::string base64(const std::vector<uint8_t>& b)
{
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < b.size(); i += 3) {
        const uint32_t v = b[i] << 16 | (i + 1 < b.size() ? b[i + 1] << 8 : 0) | (i + 2 < b.size() ? b[i + 2] : 0);
        out += k[v >> 18 & 63];
        out += k[v >> 12 & 63];
        out += i + 1 < b.size() ? k[v >> 6 & 63] : '=';
        out += i + 2 < b.size() ? k[v & 63] : '=';
    }
    return out;
}

std::string write_temp(const std::string& name, const std::string& text);

// A shard built from a captured window takes the window's dispatch entries
// and those of --entries; an entry that gives no function is named in a
// comment, so the manifest tells every entry the shard was built from.
TEST(RecompShard, CapturedWindowWithMoreEntriesNamesTheUntranslatedOnes)
{
    const ShardWindow w = window(0x80100000, {addiu(2, 0, 7), JR_RA, NOP, JR_RA, NOP, 0xFFFFFFFFu, NOP, NOP});
    const std::string crc = hex8(crc32_compute(w.bytes.data(), w.bytes.size()));
    const std::string capture = write_temp(
        "grow.json", "[\n  {\n    \"schema\": \"vandrosel overlay capture v3\",\n    \"load_addr\": \"0x80100000\",\n"
                     "    \"size\": 32,\n    \"guard_bytes\": 0,\n    \"bytes_b64\": \"" + base64(w.bytes) + "\",\n"
                     "    \"executed_pcs\": [\"0x80100000\"],\n    \"dispatch_entry_pcs\": [\"0x80100000\"],\n"
                     "    \"seeds\": [\"0x80100000\"]\n  }\n]\n");
    const std::string entries = write_temp("grow.entries", "# the shard's entries so far\n80100000\n8010000C\n80100014\n");
    const std::filesystem::path out = std::filesystem::path(::testing::TempDir()) / "grow_out";
    std::filesystem::create_directories(out);
    const std::string stem = "00100000_" + crc + "_00000001";
    const std::string cmd = "\"" PSX_RECOMP_EXE "\" shard --captures \"" + capture + "\" --entries \"" + entries +
                            "\" --region 00100000 --out \"" + out.string() + "\" --stem " + stem + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out / (stem + ".ranges"));
    std::stringstream text;
    text << in.rdbuf();
    const std::string m = text.str();
    EXPECT_NE(m.find("\nF 80100000 "), std::string::npos) << m;
    EXPECT_NE(m.find("\nF 8010000C "), std::string::npos) << m;
    EXPECT_EQ(m.find("F 80100014"), std::string::npos) << m;
    EXPECT_EQ(m.substr(m.size() - 30), "# untranslated entry 80100014\n") << m;
}

TEST(RecompShard, RefusalsNameWhatIsWrong)
{
    const std::vector<uint32_t> f = {JR_RA, NOP};
    struct Case {
        const char* what;
        ShardSpec s;
        const char* message;
    };
    ShardSpec bad_stem = spec({window(0x80100000, f)}, {0x80100000});
    bad_stem.stem = "00100000-00000001";
    ShardSpec other_region = spec({window(0x80100000, f)}, {0x80100000});
    other_region.stem = "00200000_00000001";
    ShardSpec unaligned_region = spec({window(0x80100000, f)}, {0x80100000});
    unaligned_region.region = 0x00100800;
    const std::vector<Case> cases = {
        {"stem", bad_stem, "the stem \"00100000-00000001\" is not a shard name (X_Y or X_Y_Z, eight hex digits each)"},
        {"region of the stem", other_region, "the stem \"00200000_00000001\" does not begin with the region 00100000"},
        {"region", unaligned_region, "the region 0x00100800 is not a page of main RAM"},
        {"entry", spec({window(0x80100000, f)}, {0x80200000}), "the entry 0x80200000 lies in no window"},
        {"window past RAM", spec({window(0x807FFFFC, f)}, {0x807FFFFC}),
         "the window w807FFFFC does not fit in main RAM at 0x807FFFFC"},
        {"overlap", spec({window(0x80100000, f), window(0x80100004, f)}, {0x80100000}),
         "the window w80100004 overlaps another window"},
        {"segments", spec({window(0x80100000, f), window(0x00104000, f)}, {0x80100000}),
         "the window w00104000 lies in another segment than the first"},
        {"no entries", spec({window(0x80100000, f)}, {}), "the entries file lists no entry"},
        {"untranslatable", spec({window(0x80100000, {0xFFFFFFFFu})}, {0x80100000}), "no entry is translatable code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            emit_shard(c.s);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

std::string golden_capture()
{
    std::ifstream in(VANDROSEL_SOURCE_DIR "/tests/unit/codegen_capture/golden_v3.json", std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string write_temp(const std::string& name, const std::string& text)
{
    const std::filesystem::path p = std::filesystem::path(::testing::TempDir()) / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
}

TEST(RecompCaptures, TheCaptureStoresGoldenFileReadsAsItsWindows)
{
    const std::string text = golden_capture();
    ASSERT_FALSE(text.empty());
    const std::vector<CaptureWindow> w = read_capture_file(write_temp("golden.json", text));
    ASSERT_EQ(w.size(), 3u);
    const uint32_t addr[] = {0x80097000, 0x80098000, 0x801FF000}, size[] = {4100, 4100, 4096}, guard[] = {4, 4, 0};
    const std::vector<std::vector<uint32_t>> seeds = {{0x80097000}, {0x80098010}, {}};
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w[i].load_addr, addr[i]);
        EXPECT_EQ(w[i].bytes.size(), size[i]);
        EXPECT_EQ(w[i].guard_bytes, guard[i]);
        EXPECT_EQ(w[i].seeds, seeds[i]);
        EXPECT_GT(w[i].executed, 0u);
        EXPECT_EQ(w[i].crc, crc32_compute(w[i].bytes.data(), w[i].bytes.size()));
    }
    // The fixture RAM's byte at offset i is i * 7 + (i >> 12) (capture_test.cpp).
    const uint32_t i = 0x97001;
    EXPECT_EQ(w[0].bytes[1], static_cast<uint8_t>(i * 7 + (i >> 12)));
}

// A capture file that is no regular file is refused at once, in one line
// naming it, whatever it would give a reader: a FIFO nobody writes (a plain
// open would wait for good) and a link to /dev/zero (endless bytes and no
// size to check). The runs are bounded in time and memory, so a reader that
// blocks or grows without end fails here rather than hangs.
TEST(RecompCaptures, ACaptureFileThatIsNoRegularFileIsRefusedAtOnce)
{
    // The address space is capped at 2 GB, except where psx-recomp is built
    // with AddressSanitizer (as this test is), whose shadow memory alone
    // reserves terabytes of it: there the time limit bounds the run, and the
    // normal build's run of this test checks the memory.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr const char* kAddressSpaceCap = "";
#else
    static constexpr const char* kAddressSpaceCap = "ulimit -v 2000000; ";
#endif
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "not_files";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string fifo = (dir / "fifo.json").string(), zero = (dir / "zero.json").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", zero);
    const struct {
        std::string path;
        const char* why;
    } cases[] = {{fifo, "is a FIFO, not a regular file"}, {zero, "is a device or socket, not a regular file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string cmd = std::string(kAddressSpaceCap) + "timeout 20 \"" PSX_RECOMP_EXE "\" shard --captures \"" +
                                c.path + "\" --region 00100000 --out \"" + dir.string() +
                                "\" --stem 00100000_00000001 2>&1";
        std::FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[256];
        while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
        const int status = pclose(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status << "\n" << out;
        EXPECT_EQ(out, "psx-recomp: the capture file \"" + c.path + "\" " + c.why + "\n");
    }
}

TEST(RecompCaptures, FaultsNameTheFileAndLine)
{
    const std::string good = golden_capture();
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::string text;
        const char* message;   // after "the capture file \"<path>\", "
    };
    const std::vector<Case> cases = {
        {"schema", replaced("capture v3", "capture v2"), "line 3: the schema is not \"vandrosel overlay capture v3\""},
        {"size", replaced("\"size\": 4100", "\"size\": 4104"), "line 13: \"bytes_b64\" holds 4100 bytes, \"size\" says 4104"},
        {"base64", replaced("\"bytes_b64\": \"l56l", "\"bytes_b64\": \"l5-l"), "line 13: \"bytes_b64\" is not base64"},
        {"guard", replaced("\"guard_bytes\": 4", "\"guard_bytes\": 2"), "line 6: \"guard_bytes\" is neither 0 nor 4"},
        {"address", replaced("\"load_addr\": \"0x80097000\"", "\"load_addr\": \"0x8009700\""),
         "line 4: \"\"0x8009700\"\" is not an address \"0x%08X\""},
        {"missing key", replaced("    \"seeds\": [\"0x80097000\"]\n", ""),
         "line 12: a window lacks one of schema, load_addr, size, guard_bytes, bytes_b64, seeds"},
        {"list", replaced("\"seeds\": [\"0x80097000\"]", "\"seeds\": [\"0x80097000\" \"0x80097004\"]"),
         "line 12: an address list is not separated by \", \""},
        {"unclosed", good.substr(0, good.rfind(']')), "line 37: the file ends before its closing ']'"},
        {"stray line", replaced("  {\n", "  {\n    junk\n"), "line 3: expected a \"key\": value line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write_temp("bad.json", c.text);
        try {
            read_capture_file(path);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "the capture file \"" + path + "\", " + c.message);
        }
    }
}

}  // namespace
