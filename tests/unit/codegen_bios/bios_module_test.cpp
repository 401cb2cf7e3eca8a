// BIOS modules: acquiring a dump through a staged toolchain whose build
// script is a stand-in (it publishes a fixture module), the cache, the
// rejections and their messages, the checks made before anything of a
// module runs (trust, ELF headers, identity), progress, and the command's
// three tails.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "psx_bios_backend.h"
#include "psx_bios_module.h"
#include "psx_codegen_host.h"
#include "psx_codegen_identity.h"
#include "psx_overlay.h"
#include "psx_toolchain_probe.h"
#include "../codegen_overlay/load_mark_support.h"

namespace fs = std::filesystem;

namespace {

// A dump whose CRC is forged to that of a known image is handed to acquire, which looks for a
// module in the cache beside a pretend executable, runs the staged build if there is none it will
// use, then loads the result and registers its backend. The tests put damaged, foreign or
// suspicious files at the cache path and read the outcome from the returned pointer, the error
// text, the captured output and what is left on disk. Backends stay registered for the whole
// process, so a test that wants the file looked at again has to call forget_backends first.
constexpr uint32_t k_scph1001_crc = 0x37157331u;

// Sets the four bytes before the last 16 so that the CRC-32 of bytes is want.
void forge_crc(std::vector<uint8_t>& bytes, uint32_t want)
{
    // The lookup table of the common reflected CRC-32, with one entry for each value of a byte.
    uint32_t table[256];
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[n] = c;
    }
    // Undoes one step of the CRC for a known byte. A forward step shifts the register right by 8
    // and mixes in one table entry, so the top byte of the result comes from that entry alone. The
    // 256 entries have different top bytes, so the search always ends, and the index it finds
    // gives back the low byte that was shifted out.
    auto unstep = [&](uint32_t reg, uint8_t byte) {
        uint32_t i = 0;
        while ((table[i] >> 24) != (reg >> 24)) i++;
        return ((reg ^ table[i]) << 8) | ((i ^ byte) & 0xFF);
    };
    // The four bytes to be set begin 20 from the end, so the input must hold at least 20 bytes.
    const size_t at = bytes.size() - 20;
    uint32_t before = 0xFFFFFFFFu;
    // Runs the CRC forward over everything ahead of the four bytes; this is the register they will
    // meet.
    for (size_t i = 0; i < at; i++) before = (before >> 8) ^ table[(before ^ bytes[i]) & 0xFF];
    // CRC-32 inverts its register at the end, so the walk backwards starts from the inverted
    // target. It goes over the last 16 bytes first and then over four zero bytes.
    uint32_t reg = ~want;
    for (size_t i = bytes.size(); i-- > at + 4;) reg = unstep(reg, bytes[i]);
    for (int i = 0; i < 4; i++) reg = unstep(reg, 0);
    // Feeding four bytes into a register gives the same result as feeding four zeros into that
    // register XORed with those bytes, lowest byte first. The XOR of the two registers is
    // therefore the four bytes themselves.
    reg ^= before;
    for (int i = 0; i < 4; i++) bytes[at + i] = static_cast<uint8_t>(reg >> (8 * i));
}

void write_bytes(const fs::path& p, const std::vector<uint8_t>& b)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

void write_text(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    // Binary mode keeps a carriage return and line feed as given. The stream is a temporary that
    // closes at the end of the statement, so the file is complete when the function returns.
    std::ofstream(p, std::ios::binary) << text;
}

// The stand-in build script: by FAKE_BUILD it publishes FIXTURE_SO onto --out
// with the steps' lines, exits 0 writing nothing, or fails.
const char k_fake_script[] = R"(import os, shutil, sys
args = sys.argv[1:]
out = args[args.index("--out") + 1]
mode = os.environ.get("FAKE_BUILD", "good")
if mode == "silent":
    sys.exit(0)
if mode == "fail":
    print("dump: nope")
    sys.exit(5)
print("dump: 524288 bytes")
print("emit: translating")
print("warning: opcode 0x2F at 0xBFC00100")
print("  compile: 3 files")
print("self-check: " + out)
shutil.copy(os.environ["FIXTURE_SO"], out)
sys.stdout.write("PSX_BIOS_MODULE_PUBLISHED " + out)
)";

struct Report {
    float fraction;
    std::string text;
};
std::vector<Report> g_reports;
// The text is copied into a string, so the entry stays valid whatever the caller does with its
// buffer after the call.
void on_progress(void*, float fraction, const char* text) { g_reports.push_back({fraction, text}); }

// A copy of the file at from, cut to its first bytes when keep is not 0.
void copy_cut(const fs::path& from, const fs::path& to, uintmax_t keep = 0)
{
    fs::create_directories(to.parent_path());
    // The old entry goes first because copy_file refuses an existing target. It also means that a
    // symbolic link at this path is removed itself, and the file it points to is not touched.
    fs::remove(to);
    fs::copy_file(from, to);
    // resize_file would also lengthen a file, filling it with zeros, so keep has to be below the
    // size of the source for this to be a cut.
    if (keep != 0) fs::resize_file(to, keep);
}

// text as a regular expression that matches it alone.
std::string quoted(const std::string& text)
{
    // Puts a backslash before every character with a meaning in a pattern: m.so becomes m\.so.
    // Paths and messages can then be joined with real patterns in one expression.
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// A uid and gid nobody on the machine has.
constexpr unsigned k_stranger = 4242;

void forget_backends()
{
    // Both sides have to be cleared: the module code's own state and the registry that holds the
    // backends. Clearing the seeded flag makes the built-in backend come back at the next use of
    // the registry. Files in the cache are left alone.
    psx_bios_module_reset_for_tests();
    std::memset(psx_bios_registry, 0, sizeof psx_bios_registry);
    psx_bios_registry_count = 0;
    s_registry_seeded = 0;
}

// Lays out a folder per test with a forged dump in it and a path for the pretend executable; the
// toolchain is staged only by the tests that need one. The progress callback and the two variables
// the build script reads are set again for every test, because some tests change them.
class BiosModule : public testing::Test {
protected:
    void SetUp() override
    {
        forget_backends();
        // The process number and the test's name keep tests that run at the same time out of each
        // other's folders.
        root_ = fs::temp_directory_path() / ("vandrosel_bm_" + std::to_string(getpid()) + "_" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        exe_ = (root_ / "exe").string();
        // 0x80000 is 524288 bytes. Counting bytes at the start and 0xFF elsewhere are enough,
        // since the CRC is then forced to the wanted value by four bytes near the end.
        std::vector<uint8_t> image(0x80000, 0xFF);
        for (size_t i = 0; i < 64; i++) image[i] = static_cast<uint8_t>(i);
        forge_crc(image, k_scph1001_crc);
        dump_ = (root_ / "SCPH1001.BIN").string();
        write_bytes(dump_, image);
        g_reports.clear();
        psx_bios_module_set_progress(on_progress, nullptr);
        setenv("FAKE_BUILD", "good", 1);
        setenv("FIXTURE_SO", VANDROSEL_BIOS_MODULE_FIXTURE_SCPH1001, 1);
    }
    void TearDown() override
    {
        psx_bios_module_set_progress(nullptr, nullptr);
        fs::remove_all(root_);
    }
    // overlay_toolchain/ beside the executable: Python, the stand-in script,
    // the recompiler's name, and either a compiler.txt or TinyCC.
    void stage_toolchain(const std::string& compiler_txt, bool tcc)
    {
        const fs::path t = fs::path(exe_) / "overlay_toolchain";
        fs::create_directories(t / "python" / "bin");
        fs::create_symlink(VANDROSEL_PYTHON3, t / "python" / "bin" / "python3");
        write_text(t / "bios_module_build.py", k_fake_script);
        write_text(t / "vandrosel-bios", "");
        // The trailing space and line ending are deliberate. The command test expects the bare
        // path after --gcc, so whoever reads this file has to trim it.
        if (!compiler_txt.empty()) write_text(t / "compiler.txt", compiler_txt + " \r\n");
        if (tcc) write_text(t / "tcc" / "tcc", "");
    }
    std::string module_path() const
    {
        char p[1400];
        // Has to name the same image and CRC as the forged dump; otherwise the tests would place
        // their files where acquire does not look.
        EXPECT_EQ(psx_bios_module_cache_path(exe_.c_str(), "SCPH1001", k_scph1001_crc, p, sizeof p), 1);
        return p;
    }
    const PsxBiosBackend* acquire(int build_allowed, std::string* err, std::string* out = nullptr)
    {
        // Starts empty, so the caller gets an empty error text when nothing is written to it.
        // Standard output is captured during the call, so a caller must not be capturing it
        // already.
        char buf[256] = "";
        testing::internal::CaptureStdout();
        const PsxBiosBackend* b = psx_bios_module_acquire(dump_.c_str(), exe_.c_str(), build_allowed, buf, sizeof buf);
        const std::string o = testing::internal::GetCapturedStdout();
        if (out != nullptr) *out = o;
        *err = buf;
        return b;
    }
    fs::path root_;
    std::string exe_, dump_;
};

TEST_F(BiosModule, TheCachePathNamesArchitectureAbiHashFlavourAndImage)
{
    char p[1400];
    ASSERT_EQ(psx_bios_module_cache_path("/x", "SCPH1001", k_scph1001_crc, p, sizeof p), 1);
    char want[200];
    std::snprintf(want, sizeof want, "/x/cache/bios/linux-x64/bm2_%08x_f0/SCPH1001_37157331.so",
                  static_cast<unsigned>(PSX_OVERLAY_CODEGEN_HASH));
    EXPECT_STREQ(p, want);
    // Ten bytes cannot hold the path: the call reports 0. The same answer is expected for a null
    // folder and for a folder name that alone fills the buffer.
    EXPECT_EQ(psx_bios_module_cache_path("/x", "SCPH1001", 1, p, 10), 0);   // does not fit
    EXPECT_EQ(psx_bios_module_cache_path(nullptr, "SCPH1001", 1, p, sizeof p), 0);
    EXPECT_EQ(psx_bios_module_cache_path(std::string(1400, 'a').c_str(), "SCPH1001", 1, p, sizeof p), 0);
}

TEST_F(BiosModule, AcquireBuildsOnceReportsProgressAndReusesTheBackend)
{
    stage_toolchain(VANDROSEL_HOST_CXX, false);
    EXPECT_EQ(psx_bios_module_supported(exe_.c_str()), 1);
    EXPECT_EQ(psx_bios_module_is_cached(dump_.c_str(), exe_.c_str()), 0);
    std::string err, out;
    const PsxBiosBackend* b = acquire(1, &err, &out);
    ASSERT_NE(b, nullptr) << err << out;
    EXPECT_EQ(b->image->crc32, k_scph1001_crc);
    EXPECT_TRUE(fs::is_regular_file(module_path()));
    EXPECT_EQ(psx_bios_module_is_cached(dump_.c_str(), exe_.c_str()), 1);
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    EXPECT_NE(out.find("psx_bios_module: building SCPH1001 backend from " + dump_ + " with gcc (one-time"),
              std::string::npos)
        << out;
    // The script writes this last line without a line feed, so finding it shows that the
    // unfinished end of the output is passed on too.
    EXPECT_NE(out.find("PSX_BIOS_MODULE_PUBLISHED"), std::string::npos) << out;   // the build's output, echoed
    EXPECT_NE(std::string(psx_bios_module_last_message()).find("loaded " + module_path() + " (SCPH1001, CRC 37157331)"),
              std::string::npos);

    // The script's dump line is passed on as it is, at 0.05. Its emit, compile and self-check
    // lines appear as fixed texts at 0.15, 0.30 and 0.90. The warning line between emit and
    // compile makes no report, which is why six entries are expected; the first and the last come
    // from the host, not from the script.
    const std::vector<Report> want = {
        {0.02f, "Starting the BIOS build\xE2\x80\xA6"},
        {0.05f, "dump: 524288 bytes"},
        {0.15f, "Recompiling your BIOS image\xE2\x80\xA6"},
        {0.30f, "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6"},
        {0.90f, "Checking the built backend\xE2\x80\xA6"},
        {1.0f, "BIOS backend ready."},
    };
    ASSERT_EQ(g_reports.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(g_reports[i].fraction, want[i].fraction);
        EXPECT_EQ(g_reports[i].text, want[i].text);
    }

    // Again: the registered backend, no build and no load.
    g_reports.clear();
    // The same pointer comes back, and the empty output and report list show that no second build
    // was started, although building was allowed.
    EXPECT_EQ(acquire(1, &err, &out), b);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(out, "");
}

TEST_F(BiosModule, ACachedModuleOfAnotherHashIsDeletedAndRebuilt)
{
    stage_toolchain(VANDROSEL_HOST_CXX, false);
    fs::create_directories(fs::path(module_path()).parent_path());
    fs::copy_file(VANDROSEL_BIOS_MODULE_FIXTURE_STALE, module_path());
    std::string err, out;
    // With building not allowed the stale file is still rejected and deleted; only then does the
    // call end with the message that nothing is built yet.
    EXPECT_EQ(acquire(0, &err, &out), nullptr);
    EXPECT_EQ(err, "not built yet");
    char want[160];
    // The stale fixture carries the host's hash plus one, so the expected text follows the real
    // hash and needs no change when that moves.
    std::snprintf(want, sizeof want, "rejected: codegen hash %08x != host %08x (rebuilding)",
                  static_cast<unsigned>(PSX_OVERLAY_CODEGEN_HASH + 1), static_cast<unsigned>(PSX_OVERLAY_CODEGEN_HASH));
    EXPECT_NE(out.find(want), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(module_path()));

    // Placed again because the first attempt deleted it.
    fs::copy_file(VANDROSEL_BIOS_MODULE_FIXTURE_STALE, module_path());
    ASSERT_NE(acquire(1, &err, &out), nullptr) << err << out;   // rebuilt
    EXPECT_NE(out.find("(rebuilding)"), std::string::npos);
    EXPECT_NE(out.find("building SCPH1001 backend"), std::string::npos);
}

TEST_F(BiosModule, RefusalsAndTheirMessages)
{
    // One byte more than a real image, with the CRC forged to the known value, so that only the
    // size can give it away.
    std::vector<uint8_t> longer(0x80001, 0xFF);   // the SCPH1001 CRC at another size
    forge_crc(longer, k_scph1001_crc);
    write_bytes(root_ / "long.bin", longer);
    const struct {
        const char* why;
        bool toolchain;
        const char* mode;
        std::string dump;
        const char* err;
    } cases[] = {
        {"a known CRC at another size", true, "good", (root_ / "long.bin").string(),
         "no shipped profile matches this image (size/CRC)"},
        {"an unreadable dump", true, "good", (root_ / "none.bin").string(), "cannot read the BIOS file"},
        {"no toolchain", false, "good", dump_, "no overlay toolchain beside the executable (or no compiler)"},
        {"a build that exits 0 without output", true, "silent", dump_, "builder reported success but wrote no module"},
        {"a failed build", true, "fail", dump_, "bios_module_build.py exited 5 (see log above)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Clears the cache along with the toolchain, so no row can be served by something an
        // earlier row left there.
        fs::remove_all(exe_);
        if (c.toolchain) stage_toolchain(VANDROSEL_HOST_CXX, false);
        setenv("FAKE_BUILD", c.mode, 1);
        // acquire reads the dump's path from the fixture, so each row puts its own there.
        dump_ = c.dump;
        std::string err;
        EXPECT_EQ(acquire(1, &err), nullptr);
        EXPECT_EQ(err, c.err);
    }
}

TEST_F(BiosModule, LoadRejectsWhatIsNoUsableModuleBeforeAnyOfItRuns)
{
    const fs::path dir = root_ / "modules";
    fs::create_directories(dir);
    // A fixture's constructor leaves its trace at this path. The dynamic loader runs constructors
    // while it opens a library, so the file would appear even if the module were refused right
    // afterwards.
    const fs::path ran = root_ / "constructor_ran";
    setenv("VANDROSEL_FIXTURE_CONSTRUCTOR_FILE", ran.c_str(), 1);
    write_text(dir / "junk.so", "not a library");
    fs::create_symlink(VANDROSEL_BIOS_MODULE_FIXTURE_SCPH1001, dir / "link.so");
    ASSERT_EQ(mkfifo((dir / "fifo.so").c_str(), 0600), 0);   // opened, it would block a reader
    copy_cut(VANDROSEL_BIOS_MODULE_FIXTURE_SCPH1001, dir / "open.so");
    fs::permissions(dir / "open.so", fs::perms::others_write, fs::perm_options::add);
    copy_cut(VANDROSEL_BIOS_MODULE_FIXTURE_SCPH1001, dir / "arm.so");
    {
        // Changes only the machine field of an otherwise good module, so the refusal can come from
        // nothing else.
        std::fstream f(dir / "arm.so", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(18);                  // e_machine
        f.write("\x28\x00", 2);       // 40, 32-bit ARM
    }
    copy_cut(VANDROSEL_BIOS_MODULE_FIXTURE_SCPH1001, root_ / "shared" / "m.so");
    char stale[96];
    std::snprintf(stale, sizeof stale, "codegen hash %08x != host %08x",
                  static_cast<unsigned>(PSX_OVERLAY_CODEGEN_HASH + 1), static_cast<unsigned>(PSX_OVERLAY_CODEGEN_HASH));
    // Most rows are turned down from the file alone. The expected texts are compared in full, so
    // the byte count has to match as well: "not a library" is 13 characters. The constructor
    // fixture also has a stale hash, and that is what gets it refused before it is opened as a
    // library.
    const struct {
        std::string path;
        std::string msg;
    } cases[] = {
        {(dir / "none.so").string(), "module file missing"},
        {(dir / "junk.so").string(), "not an ELF file (13 bytes)"},
        {(dir / "arm.so").string(), "ELF machine 40, not this host's 62"},
        {"/lib/x86_64-linux-gnu/libm.so.6", "not a BIOS module (exports missing)"},
        {VANDROSEL_BIOS_MODULE_FIXTURE_ANONYMOUS, "not a BIOS module (no psx_bios_module_identity record in the file)"},
        {VANDROSEL_BIOS_MODULE_FIXTURE_CONSTRUCTOR, stale},
        {VANDROSEL_BIOS_MODULE_FIXTURE_REFUSING, "module init refused the callback tables"},
        {(dir / "link.so").string(),
         (dir / "link.so").string() + " is a symbolic link: a module is loaded from a regular file only"},
        {(dir / "fifo.so").string(), (dir / "fifo.so").string() + " is a FIFO, not a regular file"},
        {(dir / "open.so").string(), "untrusted: " + (dir / "open.so").string() + " is writable by others"},
        {(root_ / "shared" / "m.so").string(), "untrusted: " + (root_ / "shared").string() + " is writable by others"},
    };
    // Here the module itself is left as it was and only its folder is opened to others: whoever
    // may write to the folder could replace the file.
    fs::permissions(root_ / "shared", fs::perms::others_write, fs::perm_options::add);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        char msg[512] = "";
        EXPECT_EQ(psx_bios_module_load(c.path.c_str(), msg, sizeof msg), nullptr);
        EXPECT_EQ(std::string(msg), c.msg);
    }
    EXPECT_FALSE(fs::exists(ran)) << "a refused module's constructor ran";
    // Not even the built-in backend is there, so a refused load leaves the registry wholly
    // untouched.
    EXPECT_EQ(psx_bios_registry_count, 0u);
    unsetenv("VANDROSEL_FIXTURE_CONSTRUCTOR_FILE");

    PsxBiosModuleHostCallbacks host;
    psx_bios_module_fill_callbacks(&host);
    EXPECT_EQ(host.size, 192u);
    EXPECT_EQ(host.zero, 0u);
    const void* const* slot = reinterpret_cast<const void* const*>(&host);
    // The table is checked as 24 slots of 8 bytes, which make up the 192. Slot 0 holds the size
    // and is skipped; each of the other 23 has to be filled, so a callback added without a value
    // fails here.
    for (int i = 1; i < 24; i++) EXPECT_NE(slot[i], nullptr) << "slot " << i;
}

// What a player's cache may hold in place of a good module: each is refused
// with its reason, deleted and built again, and nothing of it runs.
TEST_F(BiosModule, ACachedModuleThatFailsACheckIsDeletedAndRebuilt)
{
    stage_toolchain(VANDROSEL_HOST_CXX, false);
    const fs::path module = module_path();
    const fs::path good = VANDROSEL_BIOS_MODULE_FIXTURE_SCPH1001;
    const fs::path ran = root_ / "constructor_ran";
    setenv("VANDROSEL_FIXTURE_CONSTRUCTOR_FILE", ran.c_str(), 1);
    // place puts the bad file at the cache path just before the attempt. reason is a pattern, so
    // fixed texts with special characters in them go through quoted.
    struct Case {
        std::string why;
        std::function<void()> place;
        std::string reason;   // a regular expression
    };
    std::vector<Case> cases;
    // Twelve lengths, from 1000 to 12000 bytes. The pattern has two groups, the end a segment
    // claims and the real length of the file, and the loop below compares them as numbers.
    for (uintmax_t keep = 1000; keep <= 12000; keep += 1000)   // where a cut-off write may end
        cases.push_back({"cut at " + std::to_string(keep), [=] { copy_cut(good, module, keep); },
                         "segment [0-9]+ ends at ([0-9]+), past the file's (" + std::to_string(keep) + ") bytes"});
    char stale[96];
    std::snprintf(stale, sizeof stale, "codegen hash %08x != host %08x",
                  static_cast<unsigned>(PSX_OVERLAY_CODEGEN_HASH + 1), static_cast<unsigned>(PSX_OVERLAY_CODEGEN_HASH));
    cases.push_back({"a stale module with a constructor",
                     [=] { copy_cut(VANDROSEL_BIOS_MODULE_FIXTURE_CONSTRUCTOR, module); }, stale});
    const std::string damaged = quoted("its bytes do not match the digest its build wrote (damaged since it was built)");
    cases.push_back({"a flipped bit in its code", [=] {
                         copy_cut(good, module);
                         load_mark_test::damage(module, 0x1010, 1);
                     },
                     damaged});
    cases.push_back({"a code page lost to zeros", [=] {
                         copy_cut(good, module);
                         load_mark_test::damage(module, 0x1000, 0x1000, 0);
                     },
                     damaged});
    cases.push_back({"no digest of its build", [=] {
                         copy_cut(good, module);
                         load_mark_test::unseal(module);
                     },
                     "it ends in no digest of its build"});
    cases.push_back({"a symbolic link to a good module", [=] {
                         // create_symlink fails if the path is taken, and the row before has left
                         // a rebuilt module there.
                         fs::remove(module);
                         fs::create_symlink(good, module);
                     },
                     quoted(module.string()) + " is a symbolic link: a module is loaded from a regular file only"});
    cases.push_back({"a module others may write", [=] {
                         copy_cut(good, module);
                         fs::permissions(module, fs::perms::others_write, fs::perm_options::add);
                     },
                     "untrusted: .* is writable by others"});
    // Only root may give a file to another user, so this row is left out for anyone else.
    if (geteuid() == 0)
        cases.push_back({"a module of another owner", [=] {
                             copy_cut(good, module);
                             ASSERT_EQ(chown(module.c_str(), k_stranger, k_stranger), 0);
                         },
                         "untrusted: .* is owned by uid 4242, not by this user or root"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Otherwise acquire would return the backend registered by the row before and never look
        // at the file just placed.
        forget_backends();
        c.place();
        std::string err, out;
        ASSERT_NE(acquire(1, &err, &out), nullptr) << err << out;
        std::smatch m;
        const std::regex line("cached module " + quoted(module.string()) + " rejected: " + c.reason +
                              R"( \(rebuilding\)\n)");
        EXPECT_TRUE(std::regex_search(out, m, line)) << out;
        // Only the rows with a cut file have the two groups. There the claimed end has to lie
        // beyond the file's length: a cut at 1000 must name an end above 1000.
        if (m.size() > 2 && m[2].matched) {
            EXPECT_GT(std::stoull(m[1].str()), std::stoull(m[2].str()));
        }
        EXPECT_NE(out.find("building SCPH1001 backend"), std::string::npos) << out;
        // symlink_status does not follow links, so this fails if the link was kept and the build
        // wrote through it.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(module))) << "rebuilt in place";
    }
    EXPECT_TRUE(fs::is_regular_file(good)) << "a link's target is left alone";
    EXPECT_FALSE(fs::exists(ran)) << "a refused module's constructor ran";
    unsetenv("VANDROSEL_FIXTURE_CONSTRUCTOR_FILE");

    // Start-up is told that a damaged one is to be built, not that one is there.
    forget_backends();
    copy_cut(good, module);
    // The same file is asked about twice, whole and then damaged, so the change from 1 to 0 can
    // come only from the damage.
    EXPECT_EQ(psx_bios_module_is_cached(dump_.c_str(), exe_.c_str()), 1);
    load_mark_test::damage(module, 0x1010, 1);
    EXPECT_EQ(psx_bios_module_is_cached(dump_.c_str(), exe_.c_str()), 0);
}

// A start that crashed while the dynamic loader mapped a module, or while
// its code ran for the first time, left its mark: the next acquisition
// deletes that cached module and builds it again, saying so; a module named
// by its path alone is refused once (the player's file stays) and loads at
// the next try.
TEST_F(BiosModule, AModuleTheLastStartCrashedLoadingOrRunningIsRefusedOnce)
{
    stage_toolchain(VANDROSEL_HOST_CXX, false);
    const struct {
        const char* mark;
        const char* reason;
    } cases[] = {{load_mark_test::k_loading, "the last start crashed while loading it"},
                 {load_mark_test::k_running, "the last start crashed in its code"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mark);
        // The second row needs a fresh registry, since the first one ended with a loaded backend.
        forget_backends();
        const std::string module = module_path();
        copy_cut(VANDROSEL_BIOS_MODULE_FIXTURE_SCPH1001, module);
        ASSERT_TRUE(load_mark_test::leave_load_mark(module, c.mark));
        EXPECT_EQ(psx_bios_module_is_cached(dump_.c_str(), exe_.c_str()), 0) << "it is built again";
        std::string err, out;
        ASSERT_NE(acquire(1, &err, &out), nullptr) << err << out;
        EXPECT_NE(out.find("psx_bios_module: cached module " + module + " rejected: " + c.reason + " (rebuilding)\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("building SCPH1001 backend"), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(load_mark_test::mark_of(module)));   // the first-run mark is the new module's

        forget_backends();
        // This path lies outside the cache, so there is nothing to rebuild it from: the load
        // returns null with the bare reason and the file has to survive.
        const fs::path own = root_ / "own" / "m.so";
        copy_cut(VANDROSEL_BIOS_MODULE_FIXTURE_SCPH1001, own);
        ASSERT_TRUE(load_mark_test::leave_load_mark(own.string(), c.mark));
        char msg[512] = "";
        EXPECT_EQ(psx_bios_module_load(own.c_str(), msg, sizeof msg), nullptr);
        EXPECT_STREQ(msg, c.reason);
        EXPECT_TRUE(fs::exists(own));
        testing::internal::CaptureStdout();
        // The refusal used up the mark, so the same call on the same file now succeeds. If the
        // mark stayed, the player's module could never be loaded again.
        EXPECT_NE(psx_bios_module_load(own.c_str(), msg, sizeof msg), nullptr) << msg;
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(fs::exists(load_mark_test::mark_of(own.string())));
    }
}

// A module's first run is marked from its load until the first vblank with
// its backend active: a frame of another backend leaves the mark, the
// module's own first frame lets it go.
TEST_F(BiosModule, AModulesFirstRunIsMarkedUntilItsBackendRanAFrame)
{
    stage_toolchain(VANDROSEL_HOST_CXX, false);
    std::string err;
    const PsxBiosBackend* b = acquire(1, &err);
    ASSERT_NE(b, nullptr) << err;
    const std::string mark = load_mark_test::mark_of(module_path(), load_mark_test::k_running);
    EXPECT_TRUE(fs::exists(mark));
    // Kept so that the end of the test can put it back; otherwise the module's backend would
    // remain the active one for the tests that follow.
    const PsxBiosBackend* before = psx_bios_active;
    ASSERT_NE(psx_bios_bundled(), nullptr);
    // Another backend is made active first, so the frame reported next belongs to it and says
    // nothing about the module's code.
    psx_bios_activate(psx_bios_bundled());
    psx_native_first_frame();
    EXPECT_TRUE(fs::exists(mark)) << "its code has not run";
    psx_bios_activate(b);
    psx_native_first_frame();
    EXPECT_FALSE(fs::exists(mark));
    EXPECT_EQ(g_psx_native_frame_trials, 0);
    // With the mark gone the module counts as ready, so the next start would use it without a
    // build.
    EXPECT_EQ(psx_bios_module_is_cached(dump_.c_str(), exe_.c_str()), 1);
    if (before != nullptr) psx_bios_activate(before);
}

// A cache folder that others may write is the player's to mend: nothing in
// it is loaded, deleted or built; once mended, its module loads.
TEST_F(BiosModule, AnUntrustedCacheFolderIsNeitherUsedNorCleaned)
{
    stage_toolchain(VANDROSEL_HOST_CXX, false);
    const fs::path module = module_path();
    const fs::path folder = module.parent_path(), cache = fs::path(exe_) / "cache";
    const bool root = geteuid() == 0;
    // spoilt is the folder to be made suspicious, at different depths between the cache folder and
    // the module, and spoil is how it is done. module_there tells whether a good module lies in
    // the cache, which later decides between loading and building.
    const struct {
        const char* why;
        fs::path spoilt;
        bool module_there;
        std::function<void(const fs::path&)> spoil;
        std::string reason;
    } cases[] = {
        {"the module's folder writable by others", folder, true,
         [](const fs::path& p) { fs::permissions(p, fs::perms::others_write, fs::perm_options::add); },
         "writable by others"},
        {"the cache folder writable by others, no module yet", cache, false,
         [](const fs::path& p) { fs::permissions(p, fs::perms::others_write, fs::perm_options::add); },
         "writable by others"},
        {"the module's folder of another owner", folder, true,
         [](const fs::path& p) { ASSERT_EQ(chown(p.c_str(), k_stranger, static_cast<gid_t>(-1)), 0); },
         "owned by uid 4242, not by this user or root"},
        {"the bios folder writable by a group not its owner's own", cache / "bios", true,
         [](const fs::path& p) {
             ASSERT_EQ(chown(p.c_str(), static_cast<uid_t>(-1), k_stranger), 0);
             fs::permissions(p, fs::perms::group_write, fs::perm_options::add);
         },
         "writable by its group (gid 4242), which is not its owner's own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The rows that hand a folder to an unknown user or group need root; they are recognised
        // by the 4242 in their reason.
        if (!root && c.reason.find("4242") != std::string::npos) {
            std::printf("skipped (needs root to give a folder away): %s\n", c.why);
            continue;
        }
        forget_backends();
        // Starts each row from a new cache, which also removes the owner and permissions the row
        // before had set.
        fs::remove_all(cache);
        fs::create_directories(folder);
        if (c.module_there) copy_cut(VANDROSEL_BIOS_MODULE_FIXTURE_SCPH1001, module);
        c.spoil(c.spoilt);
        std::string err, out;
        EXPECT_EQ(acquire(1, &err, &out), nullptr);
        // The message names the folder that was spoilt, even when it lies above the module's own,
        // so the player knows which one to mend.
        EXPECT_EQ(err, "BIOS module cache not used: " + c.spoilt.string() + " is " + c.reason +
                           " (fix the folder's owner or permissions)");
        EXPECT_EQ(out, "") << "nothing loaded, rejected or built";
        // The file is there exactly if the row had put it there: it was neither deleted as a bad
        // module nor built anew.
        EXPECT_EQ(fs::exists(module), c.module_there);
        // Mended, the cached module loads (or the first one is built).
        ASSERT_EQ(chown(c.spoilt.c_str(), getuid(), getgid()), 0);
        // Replaces the permissions instead of adding to them, giving 0755, so the write bits for
        // group and others are gone as well.
        fs::permissions(c.spoilt, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
        ASSERT_NE(acquire(1, &err, &out), nullptr) << err << out;
        // The output speaks of building exactly when no module was there before; a module that was
        // merely in a bad folder is loaded as it is.
        EXPECT_EQ(out.find("building") == std::string::npos, c.module_there) << out;
    }
}

TEST_F(BiosModule, TheCommandEndsWithTheCompilerThatWasFound)
{
    const std::string gcc = VANDROSEL_HOST_CXX;
    const fs::path t = fs::path(exe_) / "overlay_toolchain";
    // The part of the command that all rows share, in its exact order and quoting; the rows differ
    // only in what follows it.
    const std::string head = "\"" + (t / "python/bin/python3").string() + "\" \"" + (t / "bios_module_build.py").string() +
                             "\" --dump \"" + dump_ + "\" --toolchain \"" + t.string() + "\" --stem SCPH1001 --out \"" +
                             module_path() + "\" --flavor 0 --arch-abi linux-x64";
    const char* saved = std::getenv("PATH");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string keep = saved != nullptr ? saved : "";
    // The second row stages both compilers and expects GCC, so a path in compiler.txt goes before
    // TinyCC. The third has neither and finds GCC through PATH, and then the command carries no
    // path for it. The first row points PATH at a folder that does not exist, so that a GCC on the
    // machine cannot be found.
    const struct {
        const char* why;
        std::string compiler_txt;
        bool tcc;
        const char* path_env;   // null: unchanged
        std::string tail;
    } cases[] = {
        {"TinyCC only", "", true, "/nonexistent", " --compiler tcc --tcc \"" + (t / "tcc/tcc").string() + "\""},
        {"GCC from compiler.txt", gcc, true, nullptr, " --compiler gcc --gcc \"" + gcc + "\""},
        {"GCC known only on PATH", "", false, nullptr, " --compiler gcc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(exe_);
        stage_toolchain(c.compiler_txt, c.tcc);
        setenv("PATH", c.path_env != nullptr ? c.path_env : keep.c_str(), 1);
        // The search for a compiler remembers its result. Unless it is told to forget after PATH
        // or the toolchain changed, a row could be answered with the compiler of the row before.
        autocompile_toolchain_forget();
        // The script then publishes nothing, so each row has to start the build again. What
        // acquire returns is ignored, as only the printed command matters.
        setenv("FAKE_BUILD", "silent", 1);
        std::string err, out;
        acquire(1, &err, &out);
        EXPECT_NE(out.find("psx_bios_module: " + head + c.tail + "\n"), std::string::npos) << out;
    }
    setenv("PATH", keep.c_str(), 1);
    // The last row's finding is dropped together with its PATH, so later tests search again in the
    // restored environment.
    autocompile_toolchain_forget();
}

}  // namespace
