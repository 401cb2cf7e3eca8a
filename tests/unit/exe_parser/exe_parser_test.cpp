// exe_parser_test.cpp - PS-X EXE parsing: header rules, BSS, analysis guard,
// the static-analysis bound, file reading, and a real image from the guest toolchain.
#include "core/ps1_exe_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Vandrosel::PS1ExeParser;
using Vandrosel::PS1Executable;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Builds PS-X EXE images in memory and compares what the parser makes of them with exact texts and
// values. ExeFields supplies the header numbers, make_exe lays out a consistent image, and a case
// may then damage the bytes or, for the analysis bound, the parsed object. The buffer, validate
// and bound tests work in memory. The file tests go through parse_file with a directory of their
// own per test, and the last one reads a built guest program. The error string matters on success
// too, since it must be either empty or a warning.
struct ExeFields {
    uint32_t load = 0x80010000;
    uint32_t size = 0x800;
    uint32_t entry = 0x80010000;
    uint32_t bss = 0;
    uint32_t bss_size = 0;
};

// Stores v little-endian, lowest byte first: 0x80010000 becomes 00 00 01 80. There is no bounds
// check, so b must already hold off + 4 bytes.
void put_u32(Bytes& b, size_t off, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A whole image: header with the given fields, then a payload whose first half
// is non-zero "code" and whose second half is a zero tail.
Bytes make_exe(const ExeFields& s)
{
    // The image starts as zeros, so each header field that is not set below reads as 0, and so
    // does the tail of the payload.
    Bytes b(2048 + size_t{s.size}, 0);
    std::memcpy(b.data(), "PS-X EXE", 8);
    // These offsets are the header layout the parser is tested against: entry at 16, load address
    // at 24, payload size at 28, BSS address at 40 and BSS size at 44.
    put_u32(b, 16, s.entry);
    put_u32(b, 24, s.load);
    put_u32(b, 28, s.size);
    put_u32(b, 40, s.bss);
    put_u32(b, 44, s.bss_size);
    // The values count up from 0x11 and wrap at 256, so a byte is 0 at i = 0xEF and every 256
    // after it. With the default size the last code byte, i = 0x3FF, is 0x10. The zero tail
    // therefore begins exactly at offset 0x400, address 0x80010400, which the BSS cases use.
    for (size_t i = 0; i < s.size / 2; ++i) b[2048 + i] = static_cast<uint8_t>(0x11 + i);
    return b;
}

// Writes the guard trailer into the last 32 bytes of the header: eight bytes of magic at 2016,
// then the count at 2024. The image must hold the full 2048-byte header. The payload is not
// touched, so a count can disagree with it.
void set_guard(Bytes& b, uint32_t count)
{
    std::memcpy(b.data() + 2016, "VNDRGRD1", 8);
    put_u32(b, 2024, count);
}

// Shared by the load-address and BSS messages, so both tables of expected text follow one wording.
// Each range spans 8 MiB, 0x800000 bytes.
const char* const kRamRanges =
    "KUSEG 0x00000000-0x007FFFFF, KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF";

TEST(ExeParserBuffer, CasesTable)
{
    using Tweak = void (*)(Bytes&);
    // Begins with the parenthesis that closes the half-open BSS interval, so a case supplies only
    // the text up to its end address.
    const std::string leaves = std::string(") leaves main RAM: it must lie within ") + kRamRanges;
    const std::string bad_load = std::string(". Must be in main RAM: ") + kRamRanges;
    // One row is one image and the full outcome expected for it. A row should break a single rule,
    // because only one message is compared and an earlier check would hide a later one.
    const struct Case {
        const char* why;
        // Designated initializers keep the defaults for fields that are not named. A row that
        // moves the load address must move the entry as well, or it meets the segment rule
        // instead.
        ExeFields fields;
        // Runs on the finished bytes, after make_exe, so it can make the file disagree with its
        // header. The default image resized by 4 gives 4100 bytes against the 4096 the header
        // promises. nullptr leaves the image alone.
        Tweak tweak;
        bool ok;
        // Compared on success as well: empty for a plain success, the warning text when the entry
        // lies outside the payload.
        std::string message;
        // The guard size expected from an accepted image. An unusable count does not refuse the
        // image, it only yields 0. A count of 8 needs more than 8 payload bytes, so size 8 gives 0
        // and size 12 gives 8. Of the other counts, 6 and 8192 give 0 while 4096 is kept.
        uint32_t guard;
    } cases[] = {
        {"plain valid image", {}, nullptr, true, "", 0},
        {"one byte below the minimum", {}, [](Bytes& b) { b.resize(2051); }, false,
         "Buffer too small: 2051 bytes (minimum 2052 bytes)", 0},
        {"wrong magic", {}, [](Bytes& b) { b[7] = 'F'; }, false,
         "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXF'", 0},
        {"magic cut short by a NUL", {}, [](Bytes& b) { b[2] = 0; }, false,
         "Invalid magic identifier. Expected 'PS-X EXE', got 'PS'", 0},
        {"load address in KSEG2", {.load = 0xC0010000, .entry = 0xC0010000}, nullptr, false,
         "Invalid load address 0xC0010000" + bad_load, 0},
        {"same offset in KSEG1", {.load = 0xA0010000, .entry = 0xA0010000}, nullptr, true, "", 0},
        {"KUSEG image", {.load = 0x00010000, .entry = 0x00010000}, nullptr, true, "", 0},
        {"load address past the 8 MiB window", {.load = 0x80800000, .entry = 0x80800000}, nullptr, false,
         "Invalid load address 0x80800000" + bad_load, 0},
        {"empty payload", {.size = 0}, [](Bytes& b) { b.resize(2052); }, false, "Invalid file size: 0 bytes", 0},
        {"payload above 8 MiB", {.size = 0x800004}, nullptr, false,
         "Suspicious file size: 8388612 bytes (> 8 MiB main-RAM window)", 0},
        {"load region overflows RAM", {.size = 0x800000}, nullptr, false,
         "Load region overflows RAM: 0x80010000-0x80810000 (beyond 0x80800000)", 0},
        {"entry point in the BIOS ROM", {.entry = 0xBFC00000}, nullptr, false,
         "Invalid entry point 0xBFC00000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", 0},
        {"entry in KSEG0, load in KUSEG", {.load = 0x00010000, .entry = 0x80010000}, nullptr, false,
         "Entry point 0x80010000 (KSEG0) and load address 0x00010000 (KUSEG) are in different segments; "
         "an image has one link segment", 0},
        {"entry one word past the payload warns", {.entry = 0x80010800}, nullptr, true,
         "Warning: Entry point 0x80010800 is outside loaded range [0x80010000, 0x80010800). "
         "This may indicate overlay-based loading.", 0},
        {"entry below the load address warns", {.entry = 0x8000FFFC}, nullptr, true,
         "Warning: Entry point 0x8000FFFC is outside loaded range [0x80010000, 0x80010800). "
         "This may indicate overlay-based loading.", 0},
        {"file longer than the header says", {}, [](Bytes& b) { b.resize(b.size() + 4); }, false,
         "File size mismatch: header specifies 4096 bytes total (2048 + 2048), got 4100", 0},
        {"BSS over the zero tail", {.bss = 0x80010400, .bss_size = 0x1000}, nullptr, true, "", 0},
        {"BSS over a non-zero byte", {.bss = 0x80010400, .bss_size = 0x1000}, [](Bytes& b) { b[2048 + 0x7FF] = 1; },
         false, "BSS section [0x80010400, 0x80011400) overlaps non-zero code/data [0x80010000, 0x80010800)", 0},
        {"BSS of 4 GiB less a byte over the code", {.bss = 0x80010000, .bss_size = 0xFFFFFFFF},
         [](Bytes& b) { b[2048] = 1; }, false,
         "BSS section [0x80010000, 0x18000FFFF) overlaps non-zero code/data [0x80010000, 0x80010800)", 0},
        {"BSS before the code", {.bss = 0x80000000, .bss_size = 0x100}, nullptr, false,
         "BSS section [0x80000000, 0x80000100) begins before code [0x80010000, 0x80010800)", 0},
        {"BSS after the payload through KSEG1", {.bss = 0xA0010800, .bss_size = 0x100}, nullptr, true, "", 0},
        {"BSS ending at the top of RAM", {.bss = 0x807FF000, .bss_size = 0x1000}, nullptr, true, "", 0},
        {"BSS past the top of RAM", {.bss = 0x807FF000, .bss_size = 0x1004}, nullptr, false,
         "BSS section [0x807FF000, 0x80800004" + leaves, 0},
        {"BSS size wrapping past 4 GiB", {.bss = 0x80010800, .bss_size = 0xFFFFF900}, nullptr, false,
         "BSS section [0x80010800, 0x180010100" + leaves, 0},
        {"BSS in the scratchpad", {.bss = 0x1F800000, .bss_size = 0x400}, nullptr, false,
         "BSS section [0x1F800000, 0x1F800400" + leaves, 0},
        {"BSS in KSEG2", {.bss = 0xC0020000, .bss_size = 0x100}, nullptr, false,
         "BSS section [0xC0020000, 0xC0020100" + leaves, 0},
        {"no BSS: its address is ignored", {.bss = 0xFFFFFFF0, .bss_size = 0}, nullptr, true, "", 0},
        {"guard 8 over an 8-byte payload", {.size = 8}, [](Bytes& b) { set_guard(b, 8); }, true, "", 0},
        {"guard 8 over a 12-byte payload", {.size = 12}, [](Bytes& b) { set_guard(b, 8); }, true, "", 8},
        {"guard 4096, the largest", {.size = 0x2000}, [](Bytes& b) { set_guard(b, 4096); }, true, "", 4096},
        {"guard 6 is not word-sized", {}, [](Bytes& b) { set_guard(b, 6); }, true, "", 0},
        {"guard 8192 is too large", {.size = 0x4000}, [](Bytes& b) { set_guard(b, 8192); }, true, "", 0},
        {"guard count without the trailer magic", {},
         [](Bytes& b) { set_guard(b, 8); b[2016] = 'X'; }, true, "", 0},
    };
    // The BSS rows also pin the arithmetic. 0x80010800 + 0xFFFFF900 is reported as 0x180010100, so
    // the end must be computed in more than 32 bits; a wrapped 0x80010100 would look like an
    // address in RAM. Segments are compared by physical address: 0xA0010800 is the first byte
    // after a payload loaded through KSEG0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes image = make_exe(c.fields);
        if (c.tweak) c.tweak(image);
        // A successful parse has to clear this text, otherwise the comparison with an empty
        // message fails.
        std::string error = "stale text from an earlier call";
        const auto exe = PS1ExeParser::parse_buffer(image, error);
        // A mismatch ends the whole test, so later rows do not run. The stop is needed because the
        // checks below dereference exe.
        ASSERT_EQ(exe.has_value(), c.ok) << error;
        EXPECT_EQ(error, c.message);
        if (!exe) continue;
        EXPECT_EQ(exe->analysis_guard_bytes, c.guard);
        EXPECT_EQ(exe->payload, Bytes(image.begin() + 2048, image.end()));
        EXPECT_EQ(0, std::memcmp(exe->header.bytes.data(), image.data(), 2048));
        // The accessor tells the warning from a clean success without reading text.
        EXPECT_EQ(exe->header.entry_outside_loaded_range(), !c.message.empty());
    }
}

TEST(ExeParserValidate, PayloadMustMatchHeaderSize)
{
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(make_exe({}), error);
    ASSERT_TRUE(exe) << error;
    // Leaves the header at 2048 bytes and the payload at 2047. parse_buffer would not return such
    // an object, so the mismatch has to be made afterwards.
    exe->payload.pop_back();
    EXPECT_FALSE(exe->validate(error));
    EXPECT_EQ(error, "Code data size mismatch: header specifies 2048 bytes, got 2047");
    // validate_header alone looks at the header only.
    EXPECT_TRUE(PS1ExeParser::validate_header(exe->header, error));
    // error still held the mismatch text from validate, so an empty string shows that
    // validate_header clears it.
    EXPECT_EQ(error, "");
}

TEST(ExeParserAnalysisBound, CasesTable)
{
    using Tweak = void (*)(PS1Executable&);
    // size_after and guard_after describe the object after the call. Refused rows repeat the
    // starting values 0x5A00 and 8, which proves that a refusal changes neither.
    const struct Case {
        const char* why;
        uint32_t entry;
        uint32_t text_size;
        Tweak tweak;
        bool ok;
        std::string message;
        uint32_t size_after;
        uint32_t guard_after;
    } cases[] = {
        {"zero", 0x80010000, 0, nullptr, false, "game.text_size must be nonzero", 0x5A00, 8},
        {"not word-aligned", 0x80010000, 0x5A02, nullptr, false, "game.text_size 0x5A02 is not instruction-aligned",
         0x5A00, 8},
        {"past the end of RAM", 0x80010000, 0x7F0004, nullptr, false, "game.text_size 0x7F0004 extends past PS1 RAM",
         0x5A00, 8},
        {"entry point cut off", 0x80015000, 0x5000, nullptr, false,
         "game.text_size 0x5000 excludes entry_pc 0x80015000", 0x5A00, 8},
        {"page-rounded reservation", 0x80010000, 0x6000, nullptr, true, "", 0x5A00, 8},
        {"larger than the reservation", 0x80010000, 0x7000, nullptr, false,
         "game.text_size 0x7000 exceeds PS-X EXE size 0x5A00 and is not its canonical page-rounded reservation",
         0x5A00, 8},
        {"exactly the payload", 0x80010000, 0x5A00, nullptr, true, "", 0x5A00, 8},
        {"cut to a page multiple", 0x80010000, 0x5000, nullptr, true, "", 0x5000, 0},
        {"cut off a page boundary", 0x80010000, 0x5800, nullptr, false,
         "truncated game.text_size 0x5800 must be 4 KiB page-aligned", 0x5A00, 8},
        {"payload already shorter than the header", 0x80010000, 0x5000,
         [](PS1Executable& e) { e.payload.resize(0x59FC); }, false,
         "cannot apply analysis bound: EXE payload is 23036 bytes, header is 23040", 0x5A00, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // 0x5A00 is 23040 bytes, between five and six 4 KiB pages. That separates the accepted
        // forms: 0x5A00 exact, 0x6000 rounded up and 0x5000 cut to whole pages. Entry 0x80015000
        // is the first address that a bound of 0x5000 leaves out. From load offset 0x10000,
        // 0x7F0004 ends 4 bytes past the 8 MiB window.
        Bytes image = make_exe({.size = 0x5A00, .entry = c.entry});
        // A non-zero guard makes its loss visible: cutting the payload to 0x5000 must reset it to
        // 0, while an accepted 0x6000 or 0x5A00 keeps it.
        set_guard(image, 8);
        std::string error;
        auto exe = PS1ExeParser::parse_buffer(image, error);
        ASSERT_TRUE(exe) << error;
        ASSERT_EQ(exe->analysis_guard_bytes, 8u);
        // Changes the parsed object rather than the image, because the parser refuses an image
        // whose length and header disagree.
        if (c.tweak) c.tweak(*exe);
        // Taken after the tweak, so the shortened payload is compared with its own 0x59FC bytes
        // and not with the header's size.
        const size_t payload_before = exe->payload.size();

        EXPECT_EQ(Vandrosel::apply_static_analysis_bound(*exe, c.text_size, error), c.ok);
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(exe->header.payload_size(), c.size_after);
        EXPECT_EQ(exe->analysis_guard_bytes, c.guard_after);
        // On success the payload must match the header's new size. The 0x6000 reservation is not
        // padded and stays at 0x5A00 bytes; 0x5000 really drops the bytes behind it.
        EXPECT_EQ(exe->payload.size(), c.ok ? size_t{c.size_after} : payload_before);
    }
}

//---- files ----------------------------------------------------------------------
class ExeParserFile : public testing::Test {
protected:
    // The test name plus a random number keeps runs that share the temporary directory apart.
    void SetUp() override
    {
        dir_ = fs::path(testing::TempDir()) /
               ("exe_parser_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string write(const char* name, const Bytes& bytes)
    {
        const fs::path p = dir_ / name;
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the file is complete before its path is returned.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    fs::path dir_;
};

TEST_F(ExeParserFile, ValidFileRoundTrips)
{
    // The BSS begins at 0x80010800, the first address after the 0x800-byte payload, so it overlaps
    // no code.
    const Bytes image = make_exe({.bss = 0x80010800, .bss_size = 0x400});
    std::string error = "stale";
    const auto exe = PS1ExeParser::parse_file(write("ok.exe", image), error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(exe->payload, Bytes(image.begin() + 2048, image.end()));
}

TEST_F(ExeParserFile, RefusalsNameTheProblem)
{
    Bytes small = make_exe({});
    // One byte short of the minimum of 2052, the header plus one instruction word.
    small.resize(2051);
    const std::string small_path = write("small.exe", small);
    const std::string missing_path = (dir_ / "missing.exe").string();
    const std::string dir_path = dir_.string();
    const struct {
        const char* why;
        std::string path;
        std::string message;
    } cases[] = {
        {"too small", small_path, "File too small: 2051 bytes (minimum 2052 bytes)"},
        {"missing", missing_path, "Failed to open file: " + missing_path},
        {"a directory", dir_path, "Failed to open file: " + dir_path},
    };
    // The first row expects "File too small" where parse_buffer says "Buffer too small", so the
    // two ways in are told apart. A directory must give the same text as a missing file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string error;
        EXPECT_FALSE(PS1ExeParser::parse_file(c.path, error));
        EXPECT_EQ(error, c.message);
    }
}

// Longer than any valid image: refused with parse_buffer's message, reading the header only.
TEST_F(ExeParserFile, OversizedFileGivesTheSizeMismatch)
{
    const std::string path = write("big.exe", make_exe({}));
    // The header still promises 2048 + 2048 bytes while the file grows to 2048 + 8388608 + 4 =
    // 8390660, one word more than the largest valid image.
    fs::resize_file(path, 2048 + 0x800000 + 4);   // sparse: costs no disk
    std::string error;
    EXPECT_FALSE(PS1ExeParser::parse_file(path, error));
    EXPECT_EQ(error, "File size mismatch: header specifies 4096 bytes total (2048 + 2048), got 8390660");
}

//---- guest toolchain output -------------------------------------------------------
TEST(ExeParserGuest, HelloExeIsAccepted)
{
#ifndef VANDROSEL_GUEST_HELLO_EXE
    // Without the macro there is no path to parse, so the test reports a skip instead of passing
    // silently.
    GTEST_SKIP() << "hello.exe was not built: the guest toolchain (mipsel-linux-gnu-gcc) is missing "
                    "or VANDROSEL_GUEST_TESTS is OFF";
#else
    std::string error = "stale";
    const auto exe = PS1ExeParser::parse_file(VANDROSEL_GUEST_HELLO_EXE, error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(error, "");
    const auto& h = exe->header;
    EXPECT_EQ(h.load_address(), 0x80010000u);
    EXPECT_EQ(h.entry_pc(), 0x80010000u);
    // The payload must be padded to whole 2048-byte units, although the parser itself also accepts
    // sizes such as 8 or 12.
    EXPECT_EQ(h.payload_size() % 2048, 0u);
    EXPECT_NE(h.bss_size(), 0u);   // hello has a BSS word
    EXPECT_GE(h.bss_address(), h.load_address());
    EXPECT_EQ(h.bss_address() % 4, 0u);
    EXPECT_EQ(h.get_u32(48), 0x801FFF00u);   // stack base
    EXPECT_EQ(h.get_u32(52), 0u);
    EXPECT_NE(h.get_u32(20), 0u);            // gp
    // Compares exactly the 55 characters of the region text at offset 76, without the literal's
    // terminating NUL.
    EXPECT_EQ(0, std::memcmp(h.bytes.data() + 76, "Sony Computer Entertainment Inc. for North America area", 55));
    EXPECT_EQ(exe->analysis_guard_bytes, 0u);
#endif
}

}  // namespace
