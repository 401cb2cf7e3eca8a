// The text image guard: armed from a local program file longer than its
// header, else from the boot executable SYSTEM.CNF names on the disc, never
// reading more than the header plus guest RAM, whatever a disc claims.
#include <gtest/gtest.h>

#include "media_support.h"
#include "psx_code_guards.h"
#include "psx_memory.h"
#include "startup/disc_choice.h"

using namespace host_test;
using namespace media_test;
using disc_fixture::write_file;

namespace {

constexpr uint32_t k_load = 0x80010000u;

std::string armed_line(const std::string& local, const std::string& disc)
{
    testing::internal::CaptureStdout();
    arm_text_image_guard(local, k_load, disc);
    return testing::internal::GetCapturedStdout();
}

TEST(TextImageGuard, ALocalProgramLongerThanItsHeaderArmsIt)
{
    TempDir dir;
    write_file(dir / "GAME.EXE", disc_fixture::Bytes(2048 + 4096, 0x11));
    EXPECT_EQ(armed_line((dir / "GAME.EXE").string(), ""),
              "vandrosel: text image guard armed (0x80010000..0x80011000, local EXE)\n");
    EXPECT_TRUE(dirty_ram_text_image_registered());
}

TEST(TextImageGuard, TheDiscsBootExecutableArmsItWhenTheLocalFileCannot)
{
    TempDir dir;
    // The boot name in SYSTEM.CNF, after "cdrom:" in any case and its separators.
    write_file(dir / "game.iso", tiny_disc("BOOT=CDROM:\\\\MAIN.EXE;1\r\n", "MAIN.EXE", 2048 + 8192));
    write_file(dir / "HEADER.EXE", disc_fixture::Bytes(2048, 0));   // its header only
    const struct {
        const char* why;
        std::string local;
    } cases[] = {
        {"no local file", ""},
        {"a local file of exactly 2,048 bytes", (dir / "HEADER.EXE").string()},
        {"a local file that is missing", (dir / "GONE.EXE").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(armed_line(c.local, (dir / "game.iso").string()),
                  "vandrosel: text image guard armed (0x80010000..0x80012000, disc MAIN.EXE)\n");
    }
    // Nothing to arm from: said so.
    EXPECT_NE(armed_line("", (dir / "missing.iso").string()).find("text image guard NOT armed"), std::string::npos);
    write_file(dir / "bare.iso", tiny_disc("TCB = 4\r\n"));
    EXPECT_NE(armed_line("", (dir / "bare.iso").string()).find("NOT armed"), std::string::npos);
}

TEST(TextImageGuard, ADiscExecutableClaimingAGigabyteReadsAtMostTheCap)
{
    TempDir dir;
    // Room for more than the cap behind the executable's first sector.
    const uint32_t sectors = 24 + (g_psx_ram_size + 2048) / 2048 + 64;
    write_file(dir / "huge.iso", tiny_disc("BOOT = cdrom:\\HUGE.EXE;1\r\n", "HUGE.EXE", 1u << 30, sectors));
    char want[96];
    std::snprintf(want, sizeof want, "vandrosel: text image guard armed (0x%08X..0x%08X, disc HUGE.EXE)\n", k_load,
                  k_load + g_psx_ram_size);
    EXPECT_EQ(armed_line("", (dir / "huge.iso").string()), want);
}

}  // namespace
