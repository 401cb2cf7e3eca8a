// Memory-card files: a formatted card created on first use, payloads kept
// byte for byte, unreadable or oversized payloads and short files refused with
// the file untouched, atomic writes that leave no temporary file behind (and
// insertion removing what a killed save left), cards behind symbolic links,
// kept permissions, FIFOs refused, over-long paths, the launcher's summary
// and directory creation.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/memcard.h"
#include "platform/plat_fs.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, not an error, so a missing card shows up in
// the tests as a size or content mismatch.
Bytes slurp(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Truncates whatever was there. The stream closes as the function returns, so the bytes are in the
// file before the next memcard call looks at it.
void spit(const fs::path& p, const Bytes& b)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The reference image comes from the module's own formatter, so comparing with it shows only that
// creation and formatting agree; the first test also checks single bytes against fixed values.
Bytes formatted()
{
    Bytes b(MEMCARD_IMAGE_BYTES);
    memcard_format(b.data());
    return b;
}

// Looks at the names directly in dir and not in folders below it, so a test that saves into a
// subfolder has to ask for that one too. Lock files such as card1.mcd.lock do not match.
bool has_temporary(const fs::path& dir)
{
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".tmp.") != std::string::npos) return true;
    return false;
}

// The card slots are state of the whole process, not of the fixture. Each test therefore gets an
// empty folder of its own and starts without an extension codec, and TearDown unbinds both slots.
class Memcard : public ::testing::Test {
protected:
    fs::path dir_;
    void SetUp() override
    {
        static int n = 0;
        // The pid keeps test processes running in parallel apart, and the counter keeps apart the
        // tests within one process.
        dir_ = fs::temp_directory_path() /
               ("vandrosel_memcard_" + std::to_string(plat_process_id()) + "_" + std::to_string(++n));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        memcard_set_extension_codec(nullptr, nullptr);
    }
    void TearDown() override
    {
        // Lets the cards go before their folder is deleted, so that the next test does not start
        // with slots bound to files that are gone.
        memcard_init_slots(nullptr, nullptr);
        std::error_code ec;
        // The error_code overloads keep a failed cleanup from throwing out of TearDown.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    // Files count from 1 and slots from 0: card(1) belongs to slot 0 and card(2) to slot 1.
    fs::path card(int n) const { return dir_ / ("card" + std::to_string(n) + ".mcd"); }
    void init() { memcard_init(dir_.string().c_str()); }
    static Bytes sector_of(int slot, uint32_t s)
    {
        Bytes b(128);
        EXPECT_EQ(memcard_read_sector(slot, s, b.data()), 0);
        return b;
    }
};

TEST_F(Memcard, FormattedCardsAreCreatedOnFirstUse)
{
    // Neither folder exists yet, so initialization has to create the whole path before it can
    // create the cards.
    const fs::path nested = dir_ / "saves" / "cards";
    memcard_init(nested.string().c_str());
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        const Bytes b = slurp(nested / ("card" + std::to_string(n) + ".mcd"));
        ASSERT_EQ(b.size(), MEMCARD_IMAGE_BYTES);
        EXPECT_EQ(b, formatted());
        EXPECT_TRUE(memcard_is_present(n - 1));
        EXPECT_EQ(memcard_slot_state(n - 1), MEMCARD_SLOT_PRESENT);
    }
    const Bytes img = formatted();
    EXPECT_EQ(img[0], 'M');
    EXPECT_EQ(img[1], 'C');
    // The last byte of a frame is the XOR of the 127 before it. With only 'M' and 'C' set that is
    // 0x4D ^ 0x43 = 0x0E.
    EXPECT_EQ(img[127], 0x0E);
    EXPECT_TRUE(std::equal(img.begin(), img.begin() + 128, img.begin() + 63 * 128)) << "frame 63 copies frame 0";
    EXPECT_EQ(img[128], 0xA0);
    // The checksum equals the frame's first byte, 0xA0, so the bytes in between must cancel out
    // under XOR.
    EXPECT_EQ(img[128 + 127], 0xA0);
    EXPECT_EQ(img[16 * 128], 0xFF);
    EXPECT_EQ(img[16 * 128 + 4], 0x00);
    // Frame 64 is byte 8192, the start of the first block after the directory block.
    EXPECT_EQ(img[64 * 128], 0xFF);
    EXPECT_FALSE(has_temporary(nested));
}

TEST_F(Memcard, PayloadRoundTripsByteForByte)
{
    Bytes file = formatted();
    // Two bytes past the image form the smallest payload whose order can also be checked. The file
    // has to exist before init(), which loads it.
    file.push_back(0x5A);
    file.push_back(0xC3);
    spit(card(1), file);
    init();
    ASSERT_TRUE(memcard_is_present(0));
    const Bytes sector(128, 0x42);
    ASSERT_EQ(memcard_write_sector(0, 100, sector.data()), 0);
    EXPECT_EQ(memcard_flush(0), 0);
    const Bytes after = slurp(card(1));
    ASSERT_EQ(after.size(), MEMCARD_IMAGE_BYTES + 2);
    EXPECT_EQ(after[MEMCARD_IMAGE_BYTES], 0x5A);
    EXPECT_EQ(after[MEMCARD_IMAGE_BYTES + 1], 0xC3);
    // Sector 100 covers bytes 12800 to 12927 of the file.
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), after.begin() + 100 * 128));
    EXPECT_EQ(memcard_flush(0), 0) << "a clean card is not rewritten";
    EXPECT_FALSE(has_temporary(dir_));
}

TEST_F(Memcard, FilesThatCannotBeUsedAreReportedAndLeftUntouched)
{
    // The sizes sit one byte past each limit: twice the image plus one leaves a payload of 131073
    // bytes, and the image minus one cannot hold a card.
    const struct {
        const char* why;
        size_t size;
        PsxMemcardSlotState state;
    } cases[] = {
        {"payload longer than 131072 bytes", 2 * MEMCARD_IMAGE_BYTES + 1, MEMCARD_SLOT_PAYLOAD_REFUSED},
        {"shorter than a card image", MEMCARD_IMAGE_BYTES - 1, MEMCARD_SLOT_ABSENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes file(c.size, 0x3C);
        // A proper signature makes sure that the file is turned down for its size and not for its
        // first bytes.
        file[0] = 'M';
        file[1] = 'C';
        spit(card(1), file);
        init();
        EXPECT_FALSE(memcard_is_present(0)) << "the guest sees no card";
        EXPECT_EQ(memcard_slot_state(0), c.state);
        EXPECT_NE(std::string(memcard_slot_message(0)).find(card(1).string()), std::string::npos)
            << memcard_slot_message(0);
        Bytes sector(128, 1);
        // A refused slot takes no writes, so the flush that follows has nothing that could replace
        // the player's file.
        EXPECT_EQ(memcard_write_sector(0, 3, sector.data()), -1);
        memcard_flush_all();
        EXPECT_EQ(slurp(card(1)), file);
        EXPECT_TRUE(memcard_is_present(1)) << "the other slot is unaffected";
    }

    // The regular file has to go first, because a directory cannot be created over it.
    fs::remove(card(1));
    fs::create_directory(card(1));   // exists but is not a readable file
    init();
    EXPECT_EQ(memcard_slot_state(0), MEMCARD_SLOT_ABSENT);
    EXPECT_TRUE(fs::is_directory(card(1))) << "never replaced by a fresh card";
}

TEST_F(Memcard, RejectedPayloadIsNeverOverwritten)
{
    init();
    // The codec is installed after init(), so slot 0 was loaded without it. The lambdas capture
    // nothing, which lets them convert to plain function pointers.
    memcard_set_extension_codec([](int, const uint8_t*, const uint8_t*, int32_t) { return 0; },
                                [](int, const uint8_t*, uint8_t*, int32_t) { return int32_t(0); });
    const Bytes before = slurp(card(1));
    Bytes sector(128, 7);
    // The write is accepted because it changes only the card in memory; the refusal comes at the
    // flush, which is the step that would replace the file.
    ASSERT_EQ(memcard_write_sector(0, 9, sector.data()), 0);
    EXPECT_EQ(memcard_flush(0), MEMCARD_FLUSH_REFUSED) << "a card present before the codec came is not trusted";
    EXPECT_EQ(slurp(card(1)), before);
    memcard_set_extension_codec(nullptr, nullptr);
    // The same change goes out once the codec is gone, so the refused flush kept it pending and
    // did not drop it.
    EXPECT_EQ(memcard_flush(0), 0);
}

TEST_F(Memcard, FailedWritesLeaveNoTemporaryAndStayDirty)
{
    init();
    Bytes sector(128, 9);
    ASSERT_EQ(memcard_write_sector(0, 1, sector.data()), 0);

    // The card's name taken by a directory: the replace fails after the
    // temporary was written.
    const fs::path taken = dir_ / "taken.mcd";
    fs::create_directory(taken);
    // Rebinding changes where the slot saves to and keeps the card in memory, so the tests below
    // can steer one card's flushes into different failures.
    ASSERT_EQ(memcard_rebind_path(0, taken.string().c_str()), 0);
    ASSERT_EQ(memcard_write_sector(0, 1, sector.data()), 0);
    EXPECT_EQ(memcard_flush(0), MEMCARD_FLUSH_IO);
    EXPECT_FALSE(has_temporary(dir_));
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_IO);
    // The part after the colon is the system's text for the error. Renaming a regular file onto a
    // directory gives EISDIR, "Is a directory".
    EXPECT_STREQ(memcard_last_flush_reason(0), "cannot move the new file into place: Is a directory");

    // Parent is a regular file: the temporary cannot be created.
    spit(dir_ / "plain", Bytes{1});
    // No sector is written between here and the end of the test. The later flushes have something
    // to save only because the failed ones left the card dirty.
    ASSERT_EQ(memcard_rebind_path(0, (dir_ / "plain" / "card1.mcd").string().c_str()), 0);
    EXPECT_EQ(memcard_flush(0), MEMCARD_FLUSH_IO) << "still dirty, so it is tried again";
    EXPECT_STREQ(memcard_last_flush_reason(0), "cannot look up the file or its links: Not a directory");

    // A good flush forgets the reason.
    ASSERT_EQ(memcard_rebind_path(0, card(1).string().c_str()), 0);
    EXPECT_EQ(memcard_flush(0), MEMCARD_FLUSH_OK);
    EXPECT_STREQ(memcard_last_flush_reason(0), "");
}

TEST_F(Memcard, ReadOnlyDirectoryFailsWithoutTemporary)
{
    init();
    Bytes sector(128, 9);
    ASSERT_EQ(memcard_write_sector(0, 1, sector.data()), 0);
    const fs::path ro = dir_ / "ro";
    fs::create_directory(ro);
    ASSERT_EQ(memcard_rebind_path(0, (ro / "card1.mcd").string().c_str()), 0);
    // Read and execute still allow looking names up in the folder, while creating a file there is
    // denied.
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    // Root is not bound by the mode bits, so the folder is probed first. GTEST_SKIP returns from
    // the test, which is why the permissions are put back before it.
    if (access(ro.c_str(), W_OK) == 0) {
        fs::permissions(ro, fs::perms::owner_all);
        GTEST_SKIP() << "this user can write into read-only directories (root); the read-only case is not testable";
    }
    EXPECT_EQ(memcard_flush(0), MEMCARD_FLUSH_IO);
    EXPECT_FALSE(has_temporary(ro));
    EXPECT_FALSE(fs::exists(ro / "card1.mcd"));
    // TearDown restores permissions on dir_ itself and not on folders below it.
    fs::permissions(ro, fs::perms::owner_all);
}

TEST_F(Memcard, OverlongPathsAreRefusedNotTruncated)
{
    // The second name has 244 bytes and would fit the usual limit of 255 by itself. The temporary
    // written beside it needs more: with a suffix like .tmp.1234567.1 it comes to 258.
    const struct {
        const char* why;
        fs::path path;
    } cases[] = {
        {"path past the limit", dir_ / std::string(MEMCARD_PATH_MAX_BYTES, 'd') / "card1.mcd"},
        {"file name past the limit", dir_ / (std::string(240, 'n') + ".mcd")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string p = c.path.string();
        // The second entry names no path and is switched off with 0, which leaves slot 1 unbound.
        // p has to outlive the call because the entry holds only a pointer into it.
        const PsxMemcardSlotOptions opts[2] = {{p.c_str(), 1}, {nullptr, 0}};
        memcard_init_slots(dir_.string().c_str(), opts);
        EXPECT_EQ(memcard_slot_state(0), MEMCARD_SLOT_PATH_REFUSED);
        EXPECT_NE(std::string(memcard_slot_message(0)).find("limit"), std::string::npos);
        EXPECT_FALSE(memcard_is_present(0));
        // Rebinding applies the same limit, so a path refused at start cannot come in later.
        EXPECT_EQ(memcard_rebind_path(0, p.c_str()), -1);
        EXPECT_EQ(memcard_slot_state(1), MEMCARD_SLOT_UNBOUND);
    }
    // An empty folder also rules out a lock file or a parent directory made before the path was
    // refused.
    EXPECT_TRUE(fs::is_empty(dir_)) << "nothing was created under a shortened name";
}

TEST_F(Memcard, SummaryCountsSavesAndSectorsStayInRange)
{
    Bytes img = formatted();
    // These are the first bytes of the directory frames for blocks 1 and 2, marking them as the
    // first and a middle block of a save. The frames' checksums stay at 0xA0, so the summary has
    // to count by the state byte alone.
    img[1 * 128] = 0x51;
    img[2 * 128] = 0x52;
    spit(card(1), img);
    PsxMemcardSummary s;
    ASSERT_EQ(memcard_summary_path(card(1).string().c_str(), &s), 0);
    EXPECT_EQ(s.opened, 1);
    EXPECT_EQ(s.image_valid, 1);
    EXPECT_EQ(s.blocks_used, 2);
    // A card has 16 blocks, and the first one holds the directory. in_use starts at block 1, so
    // index 0 is that block.
    EXPECT_EQ(s.blocks_total, 15);
    EXPECT_EQ(s.in_use[0], 1);
    EXPECT_EQ(s.in_use[1], 1);
    EXPECT_EQ(s.in_use[2], 0);
    EXPECT_EQ(s.size_bytes, int64_t(MEMCARD_IMAGE_BYTES));
    EXPECT_GT(s.mtime_seconds, 0);
    // A missing file is an answer and not an error: the call returns 0 with opened at 0. A null
    // result pointer gives -1.
    ASSERT_EQ(memcard_summary_path((dir_ / "missing.mcd").string().c_str(), &s), 0);
    EXPECT_EQ(s.opened, 0);
    EXPECT_EQ(s.blocks_total, 15);
    EXPECT_EQ(memcard_summary_path(card(1).string().c_str(), nullptr), -1);

    init();
    EXPECT_EQ(sector_of(0, 1)[0], 0x51);
    uint8_t buf[128];
    // Sectors run from 0 to 1023, since 1024 * 128 is the full 131072 bytes. Below, slot 2 is past
    // the two slots.
    EXPECT_EQ(memcard_read_sector(0, 1024, buf), -1);
    EXPECT_EQ(memcard_write_sector(2, 0, buf), -1);
    // The read starts 4 bytes before the end of the image, so the 100 requested bytes are cut to 4
    // and that count is returned.
    EXPECT_EQ(memcard_debug_read_buffer(0, MEMCARD_IMAGE_BYTES - 4, 100, buf), 4u);
}

TEST_F(Memcard, EnsureDirTreatsBackslashesAsSeparators)
{
    // A backslash is an ordinary character in a POSIX file name. Without the conversion this would
    // create one oddly named folder beside dir_ and not two nested inside it.
    const std::string d = dir_.string() + "\\saves\\cards\\";
    memcard_ensure_dir(d.c_str());
    EXPECT_TRUE(fs::is_directory(dir_ / "saves" / "cards"));
}

// A pid that belonged to a process of ours that has ended and been reaped.
pid_t dead_pid()
{
    // Waiting for the child matters: until it is reaped, an ended process keeps its pid and still
    // looks alive to a check by pid.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

uint32_t mode_of(const fs::path& p)
{
    // stat follows links, so this is the mode of the file behind one. The failure value is above
    // 0777 and cannot equal a mode a test expects.
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_mode & 0777) : 0xFFFFFFFFu;
}

TEST_F(Memcard, InsertionRemovesWhatAKilledSaveLeft)
{
    // Done before the forks, so each child inherits loaded cards and can save at once.
    init();
    // A child saves without pause until it is killed, mid-save or between saves.
    for (int round = 0; round < 10; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Bytes sector(128, 0);
            for (uint32_t i = 0;; ++i) {
                // A changing byte gives each pass new content; it wraps after 256 passes.
                sector[0] = static_cast<uint8_t>(i);
                memcard_write_sector(0, 5, sector.data());
                memcard_flush(0);
            }
        }
        // The delay grows from 200 to 6500 microseconds over the rounds, so that the kills land at
        // different points of a save. SIGKILL cannot be caught, so no cleanup runs in the child.
        usleep(static_cast<useconds_t>(200 + 700 * round));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
    }
    // What a kill at the worst moment leaves, made sure of: a whole temporary
    // of a process that is gone, for each card.
    const std::string dead = std::to_string(dead_pid());
    // A temporary is named after its card, then .tmp., the writer's pid and a number. The pid is
    // what tells a leftover from a save in progress.
    spit(dir_ / ("card1.mcd.tmp." + dead + ".3"), formatted());
    spit(dir_ / ("card2.mcd.tmp." + dead + ".14"), formatted());
    // Names that are not this pattern's, and a writer that still runs.
    const std::string live = std::to_string(getppid());
    // Each name misses the pattern in one way: no .tmp. part, a pid that is not a number, another
    // file's name, and no number after the pid.
    const char* keep[] = {"card1.mcd.bak", "card1.mcd.tmp.x.1", "other.mcd.tmp.1.1", "card1.mcd.tmp.12"};
    for (const char* k : keep) spit(dir_ / k, Bytes{1});
    spit(dir_ / ("card1.mcd.tmp." + live + ".1"), Bytes{2});

    init();
    EXPECT_TRUE(memcard_is_present(0));
    EXPECT_TRUE(memcard_is_present(1));
    for (const auto& e : fs::directory_iterator(dir_)) {
        const std::string name = e.path().filename().string();
        if (name.find(".tmp.") == std::string::npos) continue;
        // keep[0] is not listed because it has no .tmp. in its name and was skipped above.
        const bool expected = name == "card1.mcd.tmp." + live + ".1" || name == keep[1] || name == keep[2] ||
                              name == keep[3];
        EXPECT_TRUE(expected) << "left behind: " << name;
    }
    for (const char* k : keep) EXPECT_TRUE(fs::exists(dir_ / k)) << k;
    EXPECT_TRUE(fs::exists(dir_ / ("card1.mcd.tmp." + live + ".1"))) << "a running writer's temporary is not touched";
    EXPECT_EQ(slurp(card(1)).size(), MEMCARD_IMAGE_BYTES) << "the card itself is whole";
}

// Two programs with one card folder (the default place): the second gets
// both cards read-only, with a message naming the file, its writes are
// refused, and the first one's saves stay. Once the first lets go, a new
// program gets them writable.
TEST_F(Memcard, ASecondProgramGetsTheCardReadOnly)
{
    init();
    Bytes first(128, 0xA1);
    ASSERT_EQ(memcard_write_sector(0, 5, first.data()), 0);
    ASSERT_EQ(memcard_flush(0), MEMCARD_FLUSH_OK);
    // The child is the second program: 0 when everything held, else the check that failed.
    auto second_program = [this](bool expect_read_only) -> int {
        // The child reports through its exit code, since a gtest failure recorded there would be
        // lost with its memory. The tens give the check and, for 10 and 20, the last digit gives
        // the slot.
        const pid_t child = fork();
        if (child == 0) {
            std::freopen("/dev/null", "w", stderr);
            init();
            for (int slot = 0; slot < 2; ++slot) {
                const PsxMemcardSlotState want = expect_read_only ? MEMCARD_SLOT_READ_ONLY : MEMCARD_SLOT_PRESENT;
                if (memcard_slot_state(slot) != want || !memcard_is_present(slot)) _exit(10 + slot);
                const std::string msg = memcard_slot_message(slot);
                if (expect_read_only && (msg.find(card(slot + 1).string()) == std::string::npos ||
                                         msg.find("saves to it will not be written") == std::string::npos))
                    _exit(20 + slot);
            }
            Bytes got(128), mine(128, 0xB2);
            // Sector 5 must read 0xA1 in both runs: read-only cards can still be read, and the
            // first program writes only sector 6 in between.
            if (memcard_read_sector(0, 5, got.data()) != 0 || got != Bytes(128, 0xA1)) _exit(30);
            const int wrote = memcard_write_sector(0, 5, mine.data());
            if (expect_read_only && wrote != -1) _exit(31);
            if (!expect_read_only && (wrote != 0 || memcard_flush(0) != MEMCARD_FLUSH_OK)) _exit(32);
            _exit(0);
        }
        int status = 0;
        // -1 stands for a child that could not be started or did not exit normally, apart from the
        // codes of the checks.
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    };
    auto sector5 = [this] {
        // Read from the file and not through the slot, whose copy in memory would not show what
        // the other program wrote.
        const Bytes file = slurp(card(1));
        return Bytes(file.begin() + 5 * 128, file.begin() + 6 * 128);
    };
    EXPECT_EQ(second_program(true), 0);
    EXPECT_EQ(sector5(), first);
    Bytes again(128, 0xC3);   // the first program saves on
    ASSERT_EQ(memcard_write_sector(0, 6, again.data()), 0);
    EXPECT_EQ(memcard_flush(0), MEMCARD_FLUSH_OK);

    memcard_init_slots(nullptr, nullptr);   // the first program lets its cards go
    EXPECT_EQ(second_program(false), 0);
    EXPECT_EQ(sector5(), Bytes(128, 0xB2));
}

// A child that holds lock_file until the returned pipe closes; the lock is
// taken when this returns. The pipe's write end is returned (-1 on failure).
int hold_lock_in_child(const fs::path& lock_file, pid_t* child)
{
    // ready carries the child's result back once it has tried the lock; stop keeps the child alive
    // until the caller closes the returned end.
    int ready[2], stop[2];
    if (pipe(ready) != 0 || pipe(stop) != 0) return -1;
    *child = fork();
    if (*child == 0) {
        close(ready[0]);
        // The child has to close its own copy of the write end, or its read from stop would not
        // see the end of the pipe.
        close(stop[1]);
        PlatLock* lock = nullptr;
        const char ok = plat_lock_take(lock_file.c_str(), &lock) == PLAT_LOCK_TAKEN ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        char c;
        (void)!read(stop[0], &c, 1);
        _exit(0);
    }
    // With the parent's copy closed, a child that dies before reporting ends the read below
    // instead of leaving it waiting.
    close(ready[1]);
    close(stop[0]);
    char ok = 0;
    if (read(ready[0], &ok, 1) != 1 || ok != 1) ok = 0;
    close(ready[0]);
    return ok ? stop[1] : -1;
}

// Whether another program could take the lock now (a child asks: this
// program's own locks would count as held).
bool lock_free_elsewhere(const fs::path& lock_file)
{
    // If the child gets the lock, it gives it up again by exiting, so asking does not change who
    // holds it.
    const pid_t child = fork();
    if (child == 0) {
        PlatLock* lock = nullptr;
        _exit(plat_lock_take(lock_file.c_str(), &lock) == PLAT_LOCK_TAKEN ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A program that gets one card's lock and finds the other's held lets the
// first go and counts both cards as the other program's, in one line: absent
// while their files are missing (none is created), read-only once they exist.
TEST_F(Memcard, TheCardsAreHeldInPairs)
{
    // The second card's lock is the one held, so that init() first gets card 1's lock and then has
    // to give it back.
    const fs::path lock2 = dir_ / "card2.mcd.lock";
    const struct {
        const char* why;
        bool files;
        PsxMemcardSlotState want;
        const char* said;
    } cases[] = {
        {"no card files yet", false, MEMCARD_SLOT_HELD_ELSEWHERE,
         "both files are missing and neither card is inserted"},
        {"both card files there", true, MEMCARD_SLOT_READ_ONLY,
         "both are inserted read-only and saves to them are not written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The case without files has to come first, because the cards written here stay for the
        // rest of the test.
        if (c.files) spit(card(1), formatted()), spit(card(2), formatted());
        pid_t other = 0;
        const int stop = hold_lock_in_child(lock2, &other);
        ASSERT_GE(stop, 0);
        // The capture starts after the fork, and comparing the whole text also proves that the
        // pair is reported in one line and not once for each card.
        testing::internal::CaptureStderr();
        init();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "vandrosel runtime: memory cards 1 and 2 (" + card(1).string() + ", " + card(2).string() +
                           ") are in use by another program: " + c.said + "\n");
        for (int slot = 0; slot < 2; ++slot) EXPECT_EQ(memcard_slot_state(slot), c.want) << slot;
        EXPECT_EQ(fs::exists(card(1)), c.files) << "nothing is created for another program's card";
        // Asked while the other program still holds card 2, so the lock was let go during init()
        // and not by a later release.
        EXPECT_TRUE(lock_free_elsewhere(dir_ / "card1.mcd.lock")) << "the first card's lock was let go";
        close(stop);
        waitpid(other, nullptr, 0);
        memcard_init_slots(nullptr, nullptr);
    }
}

// Two programs started at once on a folder without cards: one gets both
// cards, the other neither, every round.
TEST_F(Memcard, TwoProgramsStartingAtOnceNeverSplitThePair)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // go starts both children together, done tells that each has its result, and stay keeps
        // both alive until then. Without stay, one could exit and free its cards before the other
        // had looked.
        int go[2], done[2], stay[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(done), 0);
        ASSERT_EQ(pipe(stay), 0);
        pid_t kids[2];
        for (pid_t& kid : kids) {
            kid = fork();
            if (kid == 0) {
                std::freopen("/dev/null", "w", stderr);
                // Each child closes its own copy of the write end; otherwise the read below would
                // not end when the parent closes go.
                close(go[1]);
                char c;
                (void)!read(go[0], &c, 1);   // both start when the pipe closes
                init();
                // Packs both states into one exit status, slot 0 times 8 plus slot 1. States below
                // 8 give at most 7 * 8 + 7 = 63, well within the 8 bits of a status.
                const int code = memcard_slot_state(0) * 8 + memcard_slot_state(1);
                (void)!write(done[1], "x", 1);
                close(stay[1]);
                (void)!read(stay[0], &c, 1);   // the cards stay held until both have looked
                _exit(code);
            }
        }
        close(go[0]);
        close(go[1]);
        char c;
        for (int i = 0; i < 2; ++i) ASSERT_EQ(read(done[0], &c, 1), 1);
        close(stay[0]);
        close(stay[1]);
        int codes[2];
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            ASSERT_EQ(waitpid(kids[i], &status, 0), kids[i]);
            ASSERT_TRUE(WIFEXITED(status));
            codes[i] = WEXITSTATUS(status);
        }
        close(done[0]);
        close(done[1]);
        const int both = MEMCARD_SLOT_PRESENT * 8 + MEMCARD_SLOT_PRESENT;
        // When child 0 does not have both cards, child 1 is taken as the owner, and the next line
        // fails if it does not have them either.
        const int owner = codes[0] == both ? 0 : 1;
        ASSERT_EQ(codes[owner], both) << codes[0] << " " << codes[1];
        for (int slot = 0; slot < 2; ++slot) {
            const int st = slot == 0 ? codes[1 - owner] / 8 : codes[1 - owner] % 8;
            // Which one it is depends on timing: read-only if the owner's files already existed
            // when the loser looked, held elsewhere if they did not.
            EXPECT_TRUE(st == MEMCARD_SLOT_READ_ONLY || st == MEMCARD_SLOT_HELD_ELSEWHERE) << slot << ": " << st;
        }
    }
}

TEST_F(Memcard, SymlinkedCardSavesIntoItsTarget)
{
    const fs::path store = dir_ / "store";
    fs::create_directories(store);
    spit(store / "real.mcd", formatted());
    fs::create_symlink("store/real.mcd", card(1));                  // relative, read against the link's folder
    fs::create_symlink(dir_ / "store" / "missing.mcd", card(2));   // dangling: the first save creates the target
    init();
    ASSERT_TRUE(memcard_is_present(0));
    ASSERT_TRUE(memcard_is_present(1));
    const Bytes sector(128, 0x6D);
    for (int slot = 0; slot < 2; ++slot) {
        ASSERT_EQ(memcard_write_sector(slot, 40, sector.data()), 0);
        EXPECT_EQ(memcard_flush(slot), 0);
    }
    // Read through the targets' own paths, so a save that replaced the link with a file would not
    // pass.
    for (const fs::path& target : {store / "real.mcd", store / "missing.mcd"}) {
        SCOPED_TRACE(target.string());
        const Bytes b = slurp(target);
        ASSERT_EQ(b.size(), MEMCARD_IMAGE_BYTES);
        EXPECT_TRUE(std::equal(sector.begin(), sector.end(), b.begin() + 40 * 128));
    }
    EXPECT_TRUE(fs::is_symlink(card(1))) << "the link stays a link";
    EXPECT_TRUE(fs::is_symlink(card(2)));
    EXPECT_FALSE(has_temporary(dir_));
    EXPECT_FALSE(has_temporary(store));

    // A loop of links is no card and is never replaced.
    memcard_init_slots(nullptr, nullptr);
    fs::remove(card(1));
    // Each link names the other, so following them ends in an error and not at a file. A link can
    // be created before its target exists.
    fs::create_symlink("loop_b", dir_ / "loop_a");
    fs::create_symlink("loop_a", dir_ / "loop_b");
    const std::string loop = (dir_ / "loop_a").string();
    const PsxMemcardSlotOptions opts[2] = {{loop.c_str(), 1}, {nullptr, 0}};
    memcard_init_slots(dir_.string().c_str(), opts);
    EXPECT_FALSE(memcard_is_present(0));
    EXPECT_TRUE(fs::is_symlink(dir_ / "loop_a"));
}

TEST_F(Memcard, SavesKeepTheCardFilesPermissions)
{
    // 0444 shows that a save does not need write permission on the card: it moves a new file into
    // place, which takes write permission on the folder.
    const uint32_t modes[] = {0600, 0640, 0444};
    for (const uint32_t mode : modes) {
        SCOPED_TRACE(mode);
        spit(card(1), formatted());
        fs::permissions(card(1), static_cast<fs::perms>(mode));
        init();
        const Bytes sector(128, 0x11);
        ASSERT_EQ(memcard_write_sector(0, 2, sector.data()), 0);
        ASSERT_EQ(memcard_flush(0), 0);
        EXPECT_EQ(mode_of(card(1)), mode);
        memcard_init_slots(nullptr, nullptr);
        // The card is let go and removed so that the next round sets its mode on a new file.
        fs::permissions(card(1), fs::perms::owner_all, fs::perm_options::add);
        fs::remove(card(1));
    }
    init();   // a new card: owner read and write only
    EXPECT_EQ(mode_of(card(1)), 0600u);
}

TEST_F(Memcard, FifoNamedAsCardIsRefusedWithoutBlocking)
{
    ASSERT_EQ(mkfifo(card(1).c_str(), 0600), 0);
    // In a child first: a blocked open would hang this test, not fail it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Goes through the three ways a card file gets opened here: binding, the summary and the
        // reload. Opening a FIFO for reading normally waits until someone opens it for writing.
        memcard_init(dir_.string().c_str());
        PsxMemcardSummary s;
        memcard_summary_path(card(1).string().c_str(), &s);
        memcard_reload_bound();
        _exit(memcard_is_present(0) ? 1 : 0);
    }
    int status = -1;
    // At most 3000 polls of 10 ms, or 30 seconds; a child that does not block ends the loop early.
    for (int waited_ms = 0; waited_ms < 30000; waited_ms += 10) {   // a bound for a hang only
        if (waitpid(child, &status, WNOHANG) == child) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child already reaped in the loop makes this call return -1 and not 0, so only one that is
    // still running gets killed. It is reaped before FAIL, which returns from the test.
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "opening a FIFO named as a card blocked";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Repeated in this process, now that it is known not to block, to check the slot's state and
    // message.
    init();
    EXPECT_FALSE(memcard_is_present(0));
    EXPECT_EQ(memcard_slot_state(0), MEMCARD_SLOT_ABSENT);
    const std::string msg = memcard_slot_message(0);
    EXPECT_NE(msg.find(card(1).string()), std::string::npos) << msg;
    EXPECT_NE(msg.find("FIFO"), std::string::npos) << msg;
    EXPECT_TRUE(memcard_is_present(1));
    EXPECT_EQ(fs::status(card(1)).type(), fs::file_type::fifo) << "left as it is";
}

}  // namespace
