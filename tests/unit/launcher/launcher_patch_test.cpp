// launcher_patch_test.cpp - the ROM patch engine (IPS, IPS32, BPS with
// fixtures from a small encoder here), the patched copy the model prepares
// at PLAY, and the MSU-1 patch offer.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "core/ips_patch.h"
#include "core/launcher_debug.h"
#include "core/launcher_hashes.h"
#include "core/launcher_model.h"
#include "core/launcher_model_patch.h"
#include "core/launcher_ng_capi.h"
#include "core/launcher_platform.h"
#include "launcher_test_support.h"

using host_test::ScopedEnv;
using host_test::slurp;
using host_test::write_file;
namespace fs = std::filesystem;

namespace {

using PatchFn = int (*)(const uint8_t*, size_t, const uint8_t*, size_t, uint8_t**, size_t*);

// The answer of one patch call: on failure `out` is empty, so a caller that expects an empty
// output must look at `ok` as well.
struct Result {
    bool        ok;
    std::string out;
};

// Applies patch to src; a failure must leave both out-parameters as they were.
Result apply(PatchFn fn, const std::string& src, const std::string& patch)
{
    // The pointer starts at a local byte and the length at an odd number, so a failing call that
    // writes to either one is noticed. Null and 0 could not show a reset.
    uint8_t  sentinel = 0;
    uint8_t* out = &sentinel;
    size_t   out_len = 12345;
    const int ok = fn(reinterpret_cast<const uint8_t*>(src.data()), src.size(), reinterpret_cast<const uint8_t*>(patch.data()),
                      patch.size(), &out, &out_len);
    if (ok == 0) {
        EXPECT_EQ(out, &sentinel);
        EXPECT_EQ(out_len, 12345u);
        return {false, ""};
    }
    // The bytes are copied into the string before the buffer is released. A successful patch call
    // hands over a buffer that the caller must release with free().
    std::string bytes(reinterpret_cast<const char*>(out), out_len);
    std::free(out);
    return {true, bytes};
}

// Writes the low `width` bytes of `v`, highest first. For example be(10000, 3) gives 00 27 10.
std::string be(uint64_t v, int width)
{
    std::string s;
    for (int i = width - 1; i >= 0; i--) s += static_cast<char>(v >> (8 * i) & 0xFF);
    return s;
}
// Lowest byte first, the order of the three BPS footer checksums: 0x01020304 becomes 04 03 02 01.
std::string le32(uint32_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)}; }
uint32_t crc(const std::string& s) { return morvexui_crc32_compute(s.data(), s.size()); }

// IPS pieces: a data record and a run record (3-byte offsets; 4 with ips32).
std::string rec(uint64_t offset, const std::string& data, bool ips32 = false) { return be(offset, ips32 ? 4 : 3) + be(data.size(), 2) + data; }
// A size field of 0 is what marks a run; the real count and the fill byte follow it. run(1, 3,
// 'z') is 00 00 01, 00 00, 00 03, 7A. For the same reason rec() with empty data would be read as
// the start of a run.
std::string run(uint64_t offset, unsigned count, char fill, bool ips32 = false)
{
    return be(offset, ips32 ? 4 : 3) + be(0, 2) + be(count, 2) + fill;
}

// A BPS patch built action by action.
struct Bps {
    // Grows with each call. The builder methods return *this so that a patch reads as a chain in
    // file order.
    std::string body = "BPS1";
    // Writes seven bits per byte, lowest first, and sets the high bit on the last byte only. 300
    // gives 2C with 2 left over, which is lowered to 1 and written as 81; a reader gets 44 + (1 +
    // 1) * 128 = 300. The 128-bit parameter lets a test write numbers that do not fit in 64 bits.
    Bps& num(unsigned __int128 v)
    {
        for (;;) {
            const uint8_t x = v & 0x7F;
            v >>= 7;
            if (v == 0) {
                body += static_cast<char>(0x80 | x);
                return *this;
            }
            body += static_cast<char>(x);
            // Each further byte stands for one more than its bits say, so a number has just one
            // encoding: 128 is 00 80. `v` is at least 1 here, so it cannot go below 0.
            v--;
        }
    }
    // The three sizes come in this order and the metadata follows its own size directly. `source`
    // and `target` are taken as given, so a test can declare sizes that do not match the data.
    Bps& header(uint64_t source, uint64_t target, const std::string& meta = "")
    {
        num(source).num(target).num(meta.size());
        body += meta;
        return *this;
    }
    // The low two bits of an action number are its kind and the rest is the length minus one, so
    // `n` must be at least 1. A read of 7 bytes is 6 << 2 = 24. It takes the source bytes at the
    // current output position.
    Bps& source_read(uint64_t n) { return num((n - 1) << 2 | 0); }
    // Kind 1 carries its bytes in the patch itself, right after the number. "there " has six
    // bytes, so the number is 5 << 2 | 1 = 21.
    Bps& target_read(const std::string& d)
    {
        num((d.size() - 1) << 2 | 1);
        body += d;
        return *this;
    }
    // The sign sits in the lowest bit and the distance above it: 7 becomes 14 and -1 becomes 3.
    static uint64_t rel(int64_t step) { return step < 0 ? static_cast<uint64_t>(-step) << 1 | 1 : static_cast<uint64_t>(step) << 1; }
    // `step` moves a source cursor that starts at 0 and stands after the last copied byte once a
    // copy is done; it is not an absolute offset.
    Bps& source_copy(uint64_t n, int64_t step) { return num((n - 1) << 2 | 2).num(rel(step)); }
    // Works like source_copy, but with a separate cursor into the output written so far.
    Bps& target_copy(uint64_t n, int64_t step) { return num((n - 1) << 2 | 3).num(rel(step)); }
    // Appends the checksums of source, target and everything before the last field. The patch
    // checksum is taken after `bad_source` has been mixed in, so a wrong source checksum still
    // comes with a correct patch checksum and only one check can fail. The body is left as it is,
    // so one builder can be finished several times.
    std::string finish(const std::string& src, const std::string& target, uint32_t bad_source = 0, uint32_t bad_patch = 0) const
    {
        std::string p = body + le32(crc(src) ^ bad_source) + le32(crc(target));
        return p + le32(crc(p) ^ bad_patch);
    }
};

const std::string kSrc = "Hello, world";
const std::string kTarget = "Hello, there world! world";
Bps good_actions(void)
{
    // The output grows as "Hello, " from the source, "there " from the patch, "world" from source
    // offset 7, "! " from the patch, and "world" again from output offset 13. That is 7 + 6 + 5 +
    // 2 + 5 = 25 bytes, the length of kTarget, and each of the four action kinds is used.
    Bps b;
    b.header(kSrc.size(), kTarget.size()).source_read(7).target_read("there ").source_copy(5, 7).target_read("! ").target_copy(5, 13);
    return b;
}

// Runs fn in a child; its exit status is the test's answer (0: all well).
int in_child(const std::function<int()>& fn)
{
    // Buffered output would be copied into the child by fork() and then printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // A failed expectation in the child would not reach the parent's test result, so `fn`
        // reports by its return value.
        const int r = fn();
        std::fflush(nullptr);
        // _exit() skips the exit handlers and static destructors that belong to the parent's test
        // run. It does not flush stdio either, hence the flush before it.
        _exit(r);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal gives 100 plus the signal number, which keeps a crash apart from the small
    // codes the tests return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

//---- IPS ----------------------------------------------------------------------------------------------------------
TEST(LauncherIps, Records)
{
    // Offsets 0 to 5 lie inside. A record at 10 therefore leaves a gap of four bytes, 6 to 9,
    // which must read as zero.
    const std::string src = "abcdef";
    // Growth follows the offset as well as the data: a run of 0 at offset 9 still extends the six
    // bytes to nine. Input that ends between records, or with fewer bytes left than a marker has,
    // counts as finished, while a record that has begun and is cut short makes the whole patch
    // fail.
    const struct {
        const char* why;
        std::string patch;
        bool        ok;
        std::string out;
    } cases[] = {
        {"only the markers", "PATCHEOF", true, src},
        {"a record inside", "PATCH" + rec(1, "XY") + "EOF", true, "aXYdef"},
        {"a record past the end", "PATCH" + rec(10, "XY") + "EOF", true, "abcdef" + std::string(4, '\0') + "XY"},
        {"a run inside", "PATCH" + run(1, 3, 'z') + "EOF", true, "azzzef"},
        {"a run of 0 inside", "PATCH" + run(2, 0, 'z') + "EOF", true, src},
        {"a run of 0 past the end", "PATCH" + run(9, 0, 'z') + "EOF", true, src + std::string(3, '\0')},
        {"a write across the end", "PATCH" + rec(5, "XYZ") + "EOF", true, "abcdeXYZ"},
        {"IPS32", "IPS32" + rec(0x2, "Q", true) + run(7, 2, 'w', true) + "EEOF", true, "abQdef" + std::string(1, '\0') + "ww"},
        {"bytes after the marker", "PATCH" + rec(0, "Z") + "EOF" + rec(0, "Y") + "junk", true, "Zbcdef"},
        {"no marker", "PATCH" + rec(0, "Z"), true, "Zbcdef"},
        {"less than a marker left", "PATCH" + rec(0, "Z") + "EO", true, "Zbcdef"},
        {"cut before the size", "PATCH" + be(1, 3) + be(0, 1), false, ""},
        {"cut inside the data", "PATCH" + be(1, 3) + be(4, 2) + "ab", false, ""},
        {"cut inside a run", "PATCH" + be(1, 3) + be(0, 2) + be(0, 1), false, ""},
        {"IPS32 cut before the size", "IPS32" + be(1, 4) + be(0, 1), false, ""},
        {"too short for IPS", "PATCHEO", false, ""},
        {"too short for IPS32", "IPS32EEO", false, ""},
        {"not IPS", "PATCX" + rec(0, "Z") + "EOF", false, ""},
        {"BPS is not IPS", good_actions().finish(kSrc, kTarget), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Result r = apply(ips_apply, src, c.patch);
        EXPECT_EQ(r.ok, c.ok);
        // Checked for refused rows too; they list "" because apply() returns that on failure.
        EXPECT_EQ(r.out, c.out);
    }
}

// The output has to grow from nothing to 10003 bytes, with everything before the record filled
// with zeros.
TEST(LauncherIps, AnEmptySourceGrowsPastItsFirstRoom)
{
    const Result r = apply(ips_apply, "", "PATCH" + rec(10000, "end") + "EOF");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, std::string(10000, '\0') + "end");
    EXPECT_TRUE(apply(ips_apply, "", "PATCHEOF").ok);
    uint8_t* out = nullptr;
    size_t   len = 0;
    // Each of these three calls has one bad argument: a null source with a length, a null patch,
    // and no place for the result. All must be refused with 0 rather than read.
    EXPECT_EQ(ips_apply(nullptr, 3, reinterpret_cast<const uint8_t*>("PATCHEOF"), 8, &out, &len), 0);
    EXPECT_EQ(ips_apply(nullptr, 0, nullptr, 8, &out, &len), 0);
    EXPECT_EQ(ips_apply(nullptr, 0, reinterpret_cast<const uint8_t*>("PATCHEOF"), 8, nullptr, &len), 0);
}

TEST(LauncherIps, DetectAndDispatch)
{
    // The leading bytes alone decide the format, so a bare magic without any records is enough
    // here. A magic that lacks its last character must give 0.
    const struct {
        std::string patch;
        int         format;
    } formats[] = {{"PATCH", 1}, {"IPS32", 2}, {"BPS1", 3}, {"PATC", 0}, {"BPS", 0}, {"IPS3", 0}, {"xxxxx", 0}};
    for (const auto& f : formats)
        EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>(f.patch.data()), f.patch.size()), f.format) << f.patch;
    EXPECT_EQ(ips_detect_format(nullptr, 8), 0);

    const struct {
        const char* why;
        std::string patch;
        bool        ok;
    } cases[] = {
        {"PATCH goes to IPS", "PATCH" + rec(0, "J") + "EOF", true},
        {"IPS32 goes to IPS", "IPS32" + rec(0, "J", true) + "EEOF", true},
        {"BPS1 goes to BPS", good_actions().finish(kSrc, kTarget), true},
        {"three bytes", "PAT", false},
        {"IPS3", "IPS3", false},
        {"unknown", "HELLO" + rec(0, "J") + "EOF", false},
    };
    // The dispatcher picks the format by itself, so one call must accept all three kinds and
    // refuse input it cannot name.
    for (const auto& c : cases) EXPECT_EQ(apply(rom_patch_apply, kSrc, c.patch).ok, c.ok) << c.why;
}

//---- BPS ----------------------------------------------------------------------------------------------------------
TEST(LauncherBps, Actions)
{
    const Result r = apply(bps_apply, kSrc, good_actions().finish(kSrc, kTarget));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, kTarget);
    EXPECT_EQ(apply(rom_patch_apply, kSrc, good_actions().finish(kSrc, kTarget)).out, kTarget);

    // The patches below each break one rule and keep the others, so that a refusal points to that
    // rule.
    Bps extra = good_actions();
    extra.source_read(1);
    // The source cursor starts at 0, so a step of -1 puts it before the first byte.
    Bps negative;
    negative.header(kSrc.size(), 1).source_copy(1, -1);
    // After "ab" the output holds offsets 0 and 1. Offset 2 is the byte about to be written, so
    // there is nothing there to copy yet.
    Bps at_output;
    at_output.header(kSrc.size(), 3).target_read("ab").target_copy(1, 2);
    // The target is declared as 13 bytes, so the read fits there and only the 12-byte source is
    // too short.
    Bps past_source;
    past_source.header(kSrc.size(), 13).source_read(13);
    // The reverse case: the source has the five bytes, but the target has room for four.
    Bps past_target;
    past_target.header(kSrc.size(), 4).source_read(5);
    // Offset 11 is the last source byte, so the second byte of the copy lies outside.
    Bps source_copy_out;
    source_copy_out.header(kSrc.size(), 2).source_copy(2, 11);
    Bps empty;
    empty.header(kSrc.size(), 0);
    // Copied before the action is added, so `empty` itself stays a valid patch.
    Bps empty_with_action = empty;
    empty_with_action.source_read(1);
    Bps wrong_size;
    wrong_size.header(kSrc.size() + 1, 1).source_read(1);
    Bps meta;
    meta.header(kSrc.size(), 1, "<meta/>").target_read("m");
    // Declares 40 bytes of metadata but brings one; with the 12 footer bytes there are still only
    // 13 left.
    Bps meta_past;
    meta_past.num(kSrc.size()).num(1).num(40).body += "m";
    // Ten bytes without the end bit and the end in the eleventh. A 64-bit number needs ten bytes
    // at most.
    Bps eleven;
    eleven.body += std::string(10, '\0') + "\x80";
    // None of the three bytes has the end bit, so reading on would take checksum bytes for part of
    // the number.
    Bps into_footer;
    into_footer.body += std::string(3, '\0');

    const std::string one(1, 'H'), m(1, 'm');
    // finish() gives the rows built with it a matching patch checksum unless told otherwise, so
    // the damaged actions are reached instead of being hidden by a footer error. The smallest
    // patch accepted here has 19 bytes: 4 of magic, three one-byte numbers and 12 of footer. The
    // 18-byte row is one short of that.
    const struct {
        const char* why;
        std::string patch;
        bool        ok;
    } cases[] = {
        {"a wrong patch checksum", good_actions().finish(kSrc, kTarget, 0, 1), false},
        {"a wrong source checksum", good_actions().finish(kSrc, kTarget, 1, 0), false},
        {"a wrong target checksum", good_actions().finish(kSrc, kTarget + "!"), false},
        {"one action after the target is full", extra.finish(kSrc, kTarget), false},
        {"a source copy below offset 0", negative.finish(kSrc, one), false},
        {"a target copy at the output position", at_output.finish(kSrc, "abb"), false},
        {"a source read past the source", past_source.finish(kSrc, kSrc + "!"), false},
        {"an action past the target", past_target.finish(kSrc, "Hell"), false},
        {"a source copy past the source", source_copy_out.finish(kSrc, "d?"), false},
        {"an empty target", empty.finish(kSrc, ""), true},
        {"an empty target with an action", empty_with_action.finish(kSrc, ""), false},
        {"a declared source size of another length", wrong_size.finish(kSrc, one), false},
        {"metadata skipped", meta.finish(kSrc, m), true},
        {"metadata past the footer", meta_past.finish(kSrc, m), false},
        {"an 11-byte number", eleven.finish(kSrc, ""), false},
        {"a number running into the footer", into_footer.finish(kSrc, ""), false},
        {"18 bytes", std::string("BPS1") + std::string(14, '\x80'), false},
        {"not BPS1", "BPS2" + good_actions().finish(kSrc, kTarget).substr(4), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Result got = apply(bps_apply, kSrc, c.patch);
        EXPECT_EQ(got.ok, c.ok);
    }
    // The loop compares only the success flag, so the two accepted outputs are checked here.
    EXPECT_EQ(apply(bps_apply, kSrc, empty.finish(kSrc, "")).out, "");
    EXPECT_EQ(apply(bps_apply, kSrc, meta.finish(kSrc, m)).out, m);
    // The patch is valid, but the source is one byte longer than the declared 12.
    EXPECT_FALSE(apply(bps_apply, kSrc + "x", good_actions().finish(kSrc, kTarget)).ok);   // another source
}

TEST(LauncherBps, NumbersNeverWrapPastSixtyFourBits)
{
    // A source size of 2^64 would wrap to 0, the size of an empty source: refused.
    Bps wraps;
    wraps.num(static_cast<unsigned __int128>(1) << 64).num(0).num(0);
    // Four bytes of magic, ten for 2^64 and one for each zero. The number is no longer than a
    // valid one may be, so the refusal must come from its value.
    EXPECT_EQ(wraps.body.size(), 4u + 10 + 2);
    EXPECT_FALSE(apply(bps_apply, "", wraps.finish("", "")).ok);
    Bps fits;
    // The counterpart: the same layout with a real 0 is accepted, so nothing else in the patch
    // above is at fault.
    fits.num(0).num(0).num(0);
    EXPECT_TRUE(apply(bps_apply, "", fits.finish("", "")).ok);
    // The largest size below 2^64 is read as itself (and is then the wrong source size).
    Bps big;
    big.num(UINT64_MAX).num(0).num(0);
    EXPECT_FALSE(apply(bps_apply, "", big.finish("", "")).ok);
}

// A tiny patch can declare a huge output. The call must return 0 for it instead of ending the
// process or taking the memory.
TEST(LauncherPatchLimit, OversizedOutputsFailWithoutTheMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address-space limit does not hold the sanitizer's own reservations";
#endif
    // One byte written just below 4 GiB, the top of what a four-byte offset can reach.
    const std::string far_ips = "IPS32" + rec(0xFFFFFF00u, "x", true) + "EEOF";
    Bps huge_target;
    // Declares a target of 1 TiB but supplies a single byte.
    huge_target.header(kSrc.size(), 1ull << 40).target_read("x");
    const std::string bps = huge_target.finish(kSrc, "x");
    // A single byte at offset ROM_PATCH_MAX_OUTPUT makes the output one byte longer than that
    // limit.
    const std::string just_over = "IPS32" + rec(ROM_PATCH_MAX_OUTPUT, "x", true) + "EEOF";
    const std::string sixteen_mib = "IPS32" + rec(16u << 20, "x", true) + "EEOF";
    // The limit is set in a child because it holds for the whole process, and a lowered hard limit
    // cannot normally be raised again. Exit code 2 means the setup failed, 3 that an oversized
    // patch was accepted, and 4 that an ordinary size was refused.
    const int status = in_child([&] {
        // The address space as it is now plus 64 MiB.
        long pages = 0;
        // The first number in statm is the total size of the address space in pages, which is why
        // it is multiplied by the page size below.
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        // Counted from the present size, because an absolute limit could already be exceeded by
        // the mapped program and its libraries.
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
        const rlimit lim{limit, limit};
        if (pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0) return 2;
        uint8_t* out = nullptr;
        size_t   len = 0;
        auto     run_one = [&](PatchFn fn, const std::string& p) {
            return fn(reinterpret_cast<const uint8_t*>(kSrc.data()), kSrc.size(), reinterpret_cast<const uint8_t*>(p.data()),
                      p.size(), &out, &len);
        };
        if (run_one(ips_apply, far_ips) != 0 || run_one(rom_patch_apply, bps) != 0 || run_one(ips_apply, just_over) != 0) return 3;
        if (run_one(ips_apply, sixteen_mib) != 1 || len != (16u << 20) + 1) return 4;   // room for a real ROM
        std::free(out);
        return 0;
    });
    EXPECT_EQ(status, 0);
}

//---- preparation at PLAY --------------------------------------------------------------------------------------
namespace {

// Provides a 1024-byte ROM that verifies, an IPS patch that replaces its first eight bytes, and an
// empty cache folder. Nothing is loaded into the model until a test calls open().
class LauncherRomPatch : public launcher_test::ModelWorld {
protected:
    void SetUp() override
    {
        ModelWorld::SetUp();
        arrange();
    }
    /// The ROM, the patch and the cache folder in a fresh work folder, and the description and settings that offer them.
    void arrange()
    {
        // Empties the folder first, so a test can call arrange() again between its cases without
        // files left from the last one.
        for (const auto& e : fs::directory_iterator(work())) fs::remove_all(e.path());
        std::memset(&info_, 0, sizeof info_);
        std::memset(&settings_, 0, sizeof settings_);
        fs::create_directories(work() / "roms");
        fs::create_directories(work() / "cache");
        rom_ = std::string(1024, 'r');
        rom_path_ = (work() / "roms" / "game.sfc").string();
        write_file(rom_path_, rom_);
        patched_ = "PATCHED!" + rom_.substr(8);
        patch_ = "PATCH" + rec(0, "PATCHED!") + "EOF";
        patch_path_ = (work() / "fix.ips").string();
        write_file(patch_path_, patch_);
        cache_dir_ = (work() / "cache").string();
        info_.platform_name = "SUPER NINTENDO";
        // The expected checksum is that of the ROM just written, so the source verifies unless a
        // test changes one of the two.
        info_.rom_crc32 = crc(rom_);
        info_.rom_crc32_set = 1;
        info_.rom_patch_supported = 1;
        // info_ keeps only a pointer to the member string, so cache_dir_ must not be changed while
        // the pointer is in use.
        info_.rom_patch_cache_dir = cache_dir_.c_str();
        std::snprintf(settings_.rom_patch_path, sizeof settings_.rom_patch_path, "%s", patch_path_.c_str());
        settings_.rom_patch_enabled = 1;
    }
    // 20 hash bytes make 40 hex digits, and the 41st character is the terminator.
    static std::string sha1_hex(const std::string& s)
    {
        uint8_t d[20];
        char    hex[41];
        morvexui_sha1_compute(s.data(), s.size(), d);
        morvexui_sha1_hex(d, hex);
        return hex;
    }
    // The name holds the hashes of the source ROM and of the patch file, not of the result. The
    // separator is passed in because a folder that already ends in one gets no second.
    std::string cache_name(const std::string& dir, const char* sep, const std::string& ext) const
    {
        return dir + sep + sha1_hex(rom_) + "-" + sha1_hex(patch_) + ext;
    }
    // Loads the ROM into m_. The tests change info_ and settings_ before this call and m_.settings
    // after it.
    void open(const std::string& rom) { init(rom.c_str()); }
    int  prepare() { return launcher_model_prepare_rom_patch(&m_); }

    std::string rom_, rom_path_, patched_, patch_, patch_path_, cache_dir_;
};

}  // namespace

TEST_F(LauncherRomPatch, NotOfferedOrDisabledPlaysTheMedium)
{
    // With the switch off, the result must be the same whether or not the host offers patching.
    for (int offered = 0; offered < 2; offered++) {
        info_.rom_patch_supported = offered;
        settings_.rom_patch_enabled = 1;
        open(rom_path_);
        m_.settings.rom_patch_enabled = 0;
        // Leftovers of an earlier preparation. If they survived, the effective path would be
        // "stale" rather than the ROM.
        std::snprintf(m_.rom_patch_ready_path, sizeof m_.rom_patch_ready_path, "stale");
        std::snprintf(m_.settings.rom_patch_output_crc32, sizeof m_.settings.rom_patch_output_crc32, "1234abcd");
        // 1 means that play may go on, not that something was patched.
        EXPECT_EQ(prepare(), 1);
        EXPECT_STREQ(launcher_model_effective_rom_path(&m_), rom_path_.c_str());
        EXPECT_STREQ(m_.settings.rom_patch_source_path, rom_path_.c_str());
        EXPECT_STREQ(m_.settings.rom_patch_output_crc32, "");
    }
    EXPECT_TRUE(fs::is_empty(work() / "cache"));
}

TEST_F(LauncherRomPatch, ReasonsItIsNotReady)
{
    const struct {
        const char*                         why;
        // Spoils one thing after the common arrange() and before open(), so every row starts from
        // a setup that would succeed.
        std::function<void()>                 arrange;
        const char*                         status;
    } cases[] = {
        {"an unverified source", [this] { info_.rom_crc32 ^= 1; },
         "The source ROM must verify before applying a patch."},
        {"no cache folder", [this] { info_.rom_patch_cache_dir = ""; },
         "Patch file or cache directory is unavailable."},
        {"no patch path", [this] { settings_.rom_patch_path[0] = '\0'; },
         "Patch file or cache directory is unavailable."},
        {"an unreadable patch", [this] { fs::remove(patch_path_); },
         "Could not read the source ROM or patch file."},
        {"a bad patch", [this] { write_file(patch_path_, "PATCH" + be(0, 3) + be(9, 2) + "x"); },
         "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"another patch release", [this] { info_.rom_patch_expected_sha1 = "0000000000000000000000000000000000000000"; },
         "This executable was built for a different patch release."},
        {"a folder that is not there", [this] { fs::remove(work() / "cache"); },
         "Could not write the patched-ROM cache."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        arrange();
        c.arrange();
        open(rom_path_);
        if (c.why == std::string("no patch path")) m_.settings.rom_patch_enabled = 1;   // the init turns it off
        // On failure the effective path still names the unpatched ROM, so a caller has to look at
        // this 0 to know that the patch was not applied.
        EXPECT_EQ(prepare(), 0);
        EXPECT_STREQ(m_.rom_patch_status, c.status);
        EXPECT_STREQ(m_.rom_patch_ready_path, "");
        EXPECT_STREQ(launcher_model_effective_rom_path(&m_), rom_path_.c_str());
    }
}

TEST_F(LauncherRomPatch, APreparedCopyIsCheckedAndNamedAfterBothHashes)
{
    open(rom_path_);
    // Preparation refuses an unverified source, so the rest of the test depends on this.
    ASSERT_EQ(m_.media_verdict, MEDIA_VERIFIED);
    EXPECT_EQ(prepare(), 1);
    const std::string cache = cache_name(cache_dir_, "/", ".sfc");
    EXPECT_STREQ(m_.rom_patch_status, "Patch prepared and checksum-verified.");
    EXPECT_STREQ(m_.rom_patch_ready_path, cache.c_str());
    EXPECT_EQ(slurp(cache), patched_);
    // This hash is of the patched bytes, unlike the two in the file name.
    EXPECT_EQ(std::string(m_.rom_patch_ready_sha1), sha1_hex(patched_));
    EXPECT_EQ(std::string(m_.settings.rom_patch_output_sha1), sha1_hex(patched_));
    char crc_text[9];
    std::snprintf(crc_text, sizeof crc_text, "%08x", crc(patched_));
    EXPECT_STREQ(m_.settings.rom_patch_output_crc32, crc_text);
    EXPECT_STREQ(m_.settings.rom_patch_source_path, rom_path_.c_str());
    EXPECT_STREQ(launcher_model_effective_rom_path(&m_), cache.c_str());
    // No temporary file may remain beside the finished copy.
    for (const auto& e : fs::directory_iterator(work() / "cache")) EXPECT_NE(e.path().extension(), ".tmp");

    info_.rom_patch_expected_sha1 = nullptr;
    // Held in a local because info_ takes only the pointer; it has to live as long as the model
    // may read it. The expected hash is that of the patched output.
    const std::string expected = sha1_hex(patched_);
    info_.rom_patch_expected_sha1 = expected.c_str();   // the right release
    open(rom_path_);
    EXPECT_EQ(prepare(), 1);

    // Changing the patch or the switch forgets the prepared copy.
    launcher_model_set_rom_patch(&m_, patch_path_.c_str());
    EXPECT_STREQ(m_.rom_patch_ready_path, "");
    EXPECT_EQ(m_.settings.rom_patch_enabled, 1);
    // Prepared again so that the toggle below has a ready copy to forget.
    EXPECT_EQ(prepare(), 1);
    launcher_model_toggle_rom_patch(&m_);
    EXPECT_EQ(m_.settings.rom_patch_enabled, 0);
    EXPECT_STREQ(m_.rom_patch_ready_path, "");
    launcher_model_clear_rom_patch(&m_);
    EXPECT_STREQ(m_.settings.rom_patch_path, "");
    // With no path selected the switch must stay off and say why.
    launcher_model_toggle_rom_patch(&m_);
    EXPECT_STREQ(m_.rom_patch_status, "Select a patch file first.");
    EXPECT_EQ(m_.settings.rom_patch_enabled, 0);
    launcher_model_set_rom_patch(&m_, nullptr);
    EXPECT_EQ(m_.settings.rom_patch_enabled, 0);
}

TEST_F(LauncherRomPatch, CacheNames)
{
    // A backslash counts as a separator even here, where the file system treats it as part of a
    // name. The file therefore lands in the work folder with a name that begins with "cache\".
    const std::string backslash_dir = cache_dir_ + "\\";
    const struct {
        const char* why;
        // `dir` lives in the table for the whole loop, since info_ points into it. The extension
        // limit counts the dot: ".abcdefghijk" has 12 characters and is kept, while one more
        // letter gives ".rom".
        std::string dir, rom_name, want;
    } cases[] = {
        {"a folder ending in a backslash", backslash_dir, "game.sfc", cache_name(backslash_dir, "", ".sfc")},
        {"a folder ending in a slash", cache_dir_ + "/", "game.sfc", cache_name(cache_dir_ + "/", "", ".sfc")},
        {"a 12-character extension", cache_dir_, "game.abcdefghijk", cache_name(cache_dir_, "/", ".abcdefghijk")},
        {"a 13-character extension", cache_dir_, "game.abcdefghijkl", cache_name(cache_dir_, "/", ".rom")},
        {"no extension", cache_dir_, "game", cache_name(cache_dir_, "/", ".rom")},
        {"a dot only in the folder", cache_dir_, "../roms.d/game", cache_name(cache_dir_, "/", ".rom")},
    };
    // Its dot comes before the last slash and must not be taken for the start of an extension.
    fs::create_directories(work() / "roms.d");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string rom = (work() / "roms" / c.rom_name).string();
        write_file(rom, rom_);
        info_.rom_patch_cache_dir = c.dir.c_str();
        open(rom);
        EXPECT_EQ(prepare(), 1) << m_.rom_patch_status;
        EXPECT_EQ(std::string(m_.rom_patch_ready_path), c.want);
        EXPECT_EQ(slurp(c.want), patched_);
    }

    // 512 characters or more do not fit; 511 do.
    const size_t fixed = 1 + 40 + 1 + 40 + 4;
    // A slash, two hashes of 40, the dash and ".sfc" make 86 characters, so the folder is padded
    // to 426 and the whole path has 512. This needs a cache_dir_ shorter than 426 characters.
    const std::string long_dir = cache_dir_ + "/" + std::string(512 - fixed - cache_dir_.size() - 1, 'd');
    info_.rom_patch_cache_dir = long_dir.c_str();
    open(rom_path_);
    EXPECT_EQ(prepare(), 0);
    EXPECT_STREQ(m_.rom_patch_status, "The patched-ROM cache path is too long.");
    // One character less gives 511, which passes the length check; the different message below
    // shows that the write was tried.
    const std::string fits = long_dir.substr(0, long_dir.size() - 1);
    info_.rom_patch_cache_dir = fits.c_str();
    open(rom_path_);
    EXPECT_EQ(prepare(), 0);
    EXPECT_STREQ(m_.rom_patch_status, "Could not write the patched-ROM cache.");   // a folder that is not there
}

TEST_F(LauncherRomPatch, ACutWriteKeepsThePreviousCacheFile)
{
    open(rom_path_);
    const std::string cache = cache_name(cache_dir_, "/", ".sfc");
    write_file(cache, "the previous copy");
    const int status = in_child([&] {
        // By default this signal ends the process. When it is ignored, the write past the limit
        // fails with an error that the code can handle.
        signal(SIGXFSZ, SIG_IGN);
        // 100 bytes is less than the 1024-byte result, so the write is cut partway.
        const rlimit lim{100, 100};
        setrlimit(RLIMIT_FSIZE, &lim);
        if (prepare() != 0) return 2;
        return std::strcmp(m_.rom_patch_status, "Could not write the patched-ROM cache.") == 0 && m_.rom_patch_ready_path[0] == '\0' ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
    // The old content is intact, so the new bytes must not go straight into the final file.
    EXPECT_EQ(slurp(cache), "the previous copy");
    for (const auto& e : fs::directory_iterator(work() / "cache")) EXPECT_NE(e.path().extension(), ".tmp");
    // The limit ended with the child, and the parent's model was opened but never prepared, so
    // this is a first attempt.
    EXPECT_EQ(prepare(), 1);   // without the limit it replaces it
    EXPECT_EQ(slurp(cache), patched_);
}

namespace {
// Takes the place of the window loop and runs one scripted step that presses play. It returns 1
// only if the model then wants to leave for the game; a refused preparation gives 2.
int play_script(LauncherPlatform* p, LauncherModel* m, const LauncherTheme*)
{
    ScopedEnv script("DOD_SCRIPT", "play");
    // The debug script is state shared across calls, so it is cleared before the variable is read
    // and again at the end.
    launcher_debug_reset();
    testing::internal::CaptureStderr();
    launcher_debug_init();
    launcher_debug_step(p, m);
    testing::internal::GetCapturedStderr();
    launcher_debug_reset();
    return m->exit_action == LAUNCHER_EXIT_PLAY ? 1 : 2;
}
// Reports success with a blank platform, so the entry code goes on without a display.
int  no_window(LauncherPlatform* p, const char*, int, int) { *p = LauncherPlatform{}; return 1; }
void no_close(LauncherPlatform* p) { *p = LauncherPlatform{}; }
}  // namespace

TEST_F(LauncherRomPatch, PlayHandsThePatchedCopyToTheHost)
{
    // Begins with the default hooks and replaces three, so the rest of the entry path runs as
    // usual.
    LauncherEntryHooks hooks = launcher_entry_default_hooks();
    hooks.platform_open = no_window;
    hooks.platform_close = no_close;
    hooks.backend_run = play_script;
    launcher_entry_set_hooks(&hooks);
    char out[1024] = "";
    // The path handed back in `out` must be the cached copy, although the ROM path went in.
    EXPECT_EQ(morvex_launcher_run_window("t", &settings_, &info_, nullptr, rom_path_.c_str(), out, sizeof out), MORVEX_LAUNCHER_PLAY);
    EXPECT_EQ(std::string(out), cache_name(cache_dir_, "/", ".sfc"));
    EXPECT_EQ(slurp(out), patched_);
    EXPECT_EQ(std::string(settings_.rom_patch_output_sha1), sha1_hex(patched_));

    // A patch that does not apply keeps the launcher open: nothing is played.
    write_file(patch_path_, "PATCH" + be(0, 3) + be(9, 2));
    // The same script presses play again, but the record promises nine bytes and brings none, so
    // the exit action is not PLAY and the call reports a closed launcher.
    EXPECT_EQ(morvex_launcher_run_window("t", &settings_, &info_, nullptr, rom_path_.c_str(), out, sizeof out), MORVEX_LAUNCHER_CLOSED);
    // The hooks outlast the test, so they are taken back before the local struct goes away.
    launcher_entry_set_hooks(nullptr);
}

//---- the MSU-1 offer ------------------------------------------------------------------------------------------
namespace {
// Uses the same ROM and patch, but offers the patch through the MSU-1 fields with the general
// patch feature off, so only one of the two paths is active.
class LauncherMsu1 : public LauncherRomPatch {
protected:
    void SetUp() override
    {
        LauncherRomPatch::SetUp();
        info_.rom_patch_supported = 0;
        info_.msu1_supported = 1;
        info_.msu1_patch_path = patch_path_.c_str();
    }
    // ".msu1" goes before the extension, and the file lies in the ROM's folder rather than in the
    // cache.
    std::string msu1_path() const { return (work() / "roms" / "game.msu1.sfc").string(); }
};
}  // namespace

TEST_F(LauncherMsu1, ThePatchedCopyIsWrittenBesideTheRomAndLoaded)
{
    open(rom_path_);
    ASSERT_TRUE(m_.msu1_offer_open);
    testing::internal::CaptureStderr();
    launcher_model_apply_msu1_patch(&m_);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "launcher: wrote MSU-1 patched ROM: " + msu1_path() + "\n");
    EXPECT_EQ(slurp(msu1_path()), patched_);
    // The model has moved on to the patched copy, so later steps play that file and not the
    // original.
    EXPECT_STREQ(m_.media_path, msu1_path().c_str());
    EXPECT_FALSE(m_.msu1_offer_open);
    EXPECT_TRUE(m_.msu1_offer_answered);
    for (const auto& e : fs::directory_iterator(work() / "roms")) EXPECT_NE(e.path().extension(), ".tmp");
}

TEST_F(LauncherMsu1, ABpsPatchIsNoMsu1PatchAndSkippingClosesTheOffer)
{
    // A well-formed BPS patch, which the general dispatcher would recognise by its magic; the
    // offer reports it as a failed IPS patch.
    write_file(patch_path_, good_actions().finish(kSrc, kTarget));
    open(rom_path_);
    testing::internal::CaptureStderr();
    launcher_model_apply_msu1_patch(&m_);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: IPS patch failed (" + patch_path_ + ")\n");
    // A failure does not count as an answer, so the offer stays open.
    EXPECT_TRUE(m_.msu1_offer_open);
    EXPECT_FALSE(fs::exists(msu1_path()));
    launcher_model_skip_msu1_patch(&m_);
    EXPECT_FALSE(m_.msu1_offer_open);
    EXPECT_TRUE(m_.msu1_offer_answered);
    launcher_model_set_rom(&m_, rom_path_.c_str());
    EXPECT_FALSE(m_.msu1_offer_open);   // answered: not offered again
    // With the offer closed, applying must do nothing.
    launcher_model_apply_msu1_patch(&m_);
    EXPECT_FALSE(fs::exists(msu1_path()));
}

TEST_F(LauncherMsu1, ACutWriteLeavesNoFileUnderTheFinalName)
{
    open(rom_path_);
    // The child's stderr goes to a file so that the parent can read it afterwards. The size limit
    // holds for this file too, so the message with its path has to fit into 100 bytes.
    const std::string log = (work() / "stderr.txt").string();
    const int status = in_child([&] {
        if (std::freopen(log.c_str(), "w", stderr) == nullptr) return 2;
        signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{100, 100};
        setrlimit(RLIMIT_FSIZE, &lim);
        launcher_model_apply_msu1_patch(&m_);
        // The offer must still be open after the cut write, as after a patch that does not apply.
        return m_.msu1_offer_open ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(slurp(log), "launcher: short write to " + msu1_path() + "\n");
    EXPECT_FALSE(fs::exists(msu1_path()));
    for (const auto& e : fs::directory_iterator(work() / "roms")) EXPECT_NE(e.path().extension(), ".tmp");
}
