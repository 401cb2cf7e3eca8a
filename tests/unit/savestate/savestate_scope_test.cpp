// savestate_scope_test.cpp - slot names and folders, the content scope and
// the title block with the requests they cancel, slot existence, times,
// reads, writes and compatibility, and the one-time legacy migration.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pst_bytes.h"
#include "savestate_fakes.h"

namespace {

using ScopeTest = SavestateTest;

std::string path_of(int slot)
{
    // A refused slot becomes the text "<refused>", so a test can compare valid names and refusals
    // in the same way, as strings.
    char buf[SAVESTATE_PATH_BYTES];
    return savestate_slot_path(slot, buf, sizeof buf) ? std::string(buf) : std::string("<refused>");
}

// 64 lower-case hex digits, the shape a content scope must have to be accepted; in a slot name it
// follows "_mods_".
const std::string k_plan(64, 'a');

//---- names and folders ---------------------------------------------------------------------------

TEST_F(ScopeTest, SlotNamesCarryFamilyEntryDiscAndPlan)
{
    const std::string r = root();
    // Each row gives the inputs and the full path they must produce. Disc 0 adds no disc part, an
    // empty family adds no folder, and a null plan adds no "_mods_" part. The rows use slots from
    // 0 to 11, both ends of the accepted range.
    struct Case {
        const char* why;
        std::string root;
        const char* token;
        int disc;
        const char* plan;
        int slot;
        std::string want;
    } cases[] = {
        {"disc 2 of the retail family", r, "scph1001", 2, nullptr, 3, r + "/scph1001/state_80010000_disc2_slot03.pst"},
        {"trailing separators on the root", r + "//\\", "scph1001", 0, nullptr, 0, r + "/scph1001/state_80010000_slot00.pst"},
        {"no family: the root itself", r, "", 0, nullptr, 11, r + "/state_80010000_slot11.pst"},
        {"no root: the working directory", "", "openbios", 0, nullptr, 1, "state_80010000_slot01.pst"},
        {"a plan that isolates states", r, "openbios", 1, k_plan.c_str(), 4,
         r + "/openbios/state_80010000_disc1_mods_" + k_plan + "_slot04.pst"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Starts each row from a clean state, so the disc, root and plan of the row before cannot
        // show up in its name. The disc is set before configuring and the content scope after it.
        savestate_reset();
        savestate_set_disc_scope(c.disc);
        savestate_configure(c.root.c_str(), 1, STATE_TEST_ENTRY, c.token, 0);
        EXPECT_EQ(savestate_set_content_scope(c.plan), 1);
        EXPECT_EQ(path_of(c.slot), c.want);
        // 12 is the first slot past the end and -1 the first below the start; both must be refused
        // whatever the root, family, disc or plan.
        EXPECT_EQ(path_of(12), "<refused>");
        EXPECT_EQ(path_of(-1), "<refused>");
    }
}

TEST_F(ScopeTest, TrailingSeparatorsGoAndEveryPrefixIsCreatedButNotTheDrive)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The root below is a relative path on this system, so the test moves into its temporary
    // folder first to keep the created folders out of the real working directory.
    ASSERT_EQ(chdir(tmp_.path.c_str()), 0);
    savestate_configure("D:\\saves\\", 1, STATE_TEST_ENTRY, "scph1001", 0);
    // The backslash at the end is trimmed but the inner one stays, and the family is joined with a
    // forward slash.
    EXPECT_STREQ(savestate_dir(), "D:\\saves/scph1001");
    struct stat st;
    // To a POSIX file system the backslash is an ordinary character, so "D:\saves" is one folder
    // name, not a folder inside "D:". That is why the drive prefix can be checked below as an
    // entry of its own.
    EXPECT_EQ(stat("D:\\saves", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(stat("D:\\saves/scph1001", &st), 0);
    EXPECT_NE(stat("D:", &st), 0) << "a drive is never created";
    // Later tests in this process share the working directory, so it must be put back. The checks
    // since the move are all EXPECT, which carry on after a failure and so still reach this line.
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(ScopeTest, ANameOf600BytesIsRefused)
{
    // The folder is root + "/scph1001"; the name adds "/state_80010000", the
    // plan's 70 characters and "_slot00.pst": 105 bytes beyond the root.
    for (const size_t total : {size_t{599}, size_t{600}}) {
        SCOPED_TRACE(total);
        savestate_reset();
        // The root grows to total - 105 bytes, 494 for the first pass and 495 for the second. A
        // slash goes in wherever the length reaches 99, 199 and so on, which keeps each added
        // folder name under 100 characters.
        std::string r = tmp_.path + "/";
        while (r.size() < total - 105) r += r.size() % 100 == 99 ? '/' : 'n';   // components the system can make
        // A root ending in a slash would have it trimmed, and the finished name would then be a
        // byte shorter than total.
        r.back() = 'n';
        savestate_configure(r.c_str(), 1, STATE_TEST_ENTRY, "scph1001", 0);
        ASSERT_EQ(savestate_set_content_scope(k_plan.c_str()), 1);
        // The file is written under its full name in both passes. In the 600-byte pass the slot's
        // absence below therefore comes from the refused name and not from a file that isn't
        // there.
        write_file(r + "/scph1001/state_80010000_mods_" + k_plan + "_slot00.pst", {1});
        // The buffer must also hold the terminating zero, so 599 characters is the longest name
        // that fits in 600 bytes.
        if (total < SAVESTATE_PATH_BYTES) {
            EXPECT_EQ(path_of(0).size(), total);
            EXPECT_EQ(savestate_slot_exists(0), 1);
        } else {
            EXPECT_EQ(path_of(0), "<refused>");
            EXPECT_EQ(savestate_slot_exists(0), 0);
            EXPECT_EQ(savestate_capture_thumb(0), 0);
        }
    }
}

//---- content scope and title block ---------------------------------------------------------------

TEST_F(ScopeTest, ContentScopeAcceptsOnly64LowerCaseHexDigits)
{
    configure();
    // 63 and 65 sit on either side of the only accepted length, and the upper-case string has the
    // right length but the wrong digits.
    const std::string upper(64, 'A'), short63(63, 'b'), long65(65, 'c');
    const struct {
        const char* why;
        const char* scope;
        int valid;
    } cases[] = {
        {"none", nullptr, 1},        {"empty", "", 1},          {"64 lower-case", k_plan.c_str(), 1},
        {"63", short63.c_str(), 0}, {"65", long65.c_str(), 0}, {"upper case", upper.c_str(), 0},
        {"the start-up's word for none", "invalid", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(savestate_set_content_scope(c.scope), c.valid);
        // The scope is not reset between rows, so the 63-digit row follows a valid one. Its
        // refusal shows that a bad scope takes slot names away instead of leaving the earlier
        // scope in force.
        EXPECT_EQ(path_of(0) != "<refused>", c.valid == 1);
    }
    // This relies on the last row being an invalid scope, which is still in force here. With a
    // valid row at the end of the table the request would not be refused for this reason.
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_request_save(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "savestate: Save states require a verified content plan\n");
}

TEST_F(ScopeTest, AScopeChangeFailsQueuedRequestsAndTheSameScopeChangesNothing)
{
    configure();
    ASSERT_EQ(savestate_set_content_scope(k_plan.c_str()), 1);
    ASSERT_EQ(savestate_request_save(1), 1);
    // Setting an equal scope must not count as a change: the queued save stays pending and no
    // failure is raised.
    EXPECT_EQ(savestate_set_content_scope(k_plan.c_str()), 1);   // the same scope again
    EXPECT_EQ(savestate_pending(), 1);
    EXPECT_EQ(savestate_take_save_failed(), 0);

    ASSERT_EQ(savestate_request_load(2), 1);
    // Null is valid and means no plan, yet it differs from the scope in force, so slot names
    // change. A request queued under the old names must not be carried out under the new ones, so
    // both the save and the load fail.
    EXPECT_EQ(savestate_set_content_scope(nullptr), 1);          // another scope
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(g_psx_savestate_pending, 0u);
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_EQ(savestate_take_load_failed(), 1);
    PsxSavestateStatus st;
    savestate_get_status(&st);
    EXPECT_EQ(st.pending, 0u);
    EXPECT_EQ(st.last_ok, 0u);
    // The generation is 1 even though a save and a load were both cancelled.
    EXPECT_EQ(st.generation, 1u);
}

TEST_F(ScopeTest, TheTitleBlockCancelsAndRefuses)
{
    configure();
    ASSERT_EQ(savestate_request_save(0), 1);
    ASSERT_EQ(savestate_request_load(0), 1);
    // Turning the block on drops what is already queued, and each kind of request reports its own
    // failure, just as on a scope change.
    savestate_set_title_blocked(1);
    EXPECT_EQ(savestate_title_blocked(), 1);
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_EQ(savestate_take_load_failed(), 1);
    EXPECT_EQ(savestate_request_load(0), 0);
    // One notice is expected for the whole sequence of two cancelled requests and one refused
    // load. ASSERT stops the test here on a wrong count, before element 0 of an empty list could
    // be read.
    ASSERT_EQ(g_fakes.notices.size(), 1u);
    EXPECT_EQ(g_fakes.notices[0], "refused 1 0 Save states are unavailable in this game mode");
    // The block leaves nothing behind: once it is lifted the same load request is accepted without
    // configuring again.
    savestate_set_title_blocked(0);
    EXPECT_EQ(savestate_request_load(0), 1);
}

//---- slot files ----------------------------------------------------------------------------------

TEST_F(ScopeTest, ExistenceAndTimeNeedAFileOfAtLeastOneByte)
{
    configure();
    const std::string pst = slot_file(5, "pst");
    // A marker value: a failed time query must leave the caller's variable untouched, which the
    // check for -1 below confirms.
    int64_t t = -1;
    EXPECT_EQ(savestate_slot_exists(5), 0);
    write_file(pst, {});
    EXPECT_EQ(savestate_slot_exists(5), 0) << "a 0-byte file does not exist";
    EXPECT_EQ(savestate_slot_mtime(5, &t), 0);
    EXPECT_EQ(t, -1);
    write_file(pst, {1});
    // The first entry is the access time and the second the modification time, both in whole
    // seconds. A fixed time lets the result be compared exactly instead of against the clock.
    const struct timeval when[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimes(pst.c_str(), when), 0);
    EXPECT_EQ(savestate_slot_exists(5), 1);
    EXPECT_EQ(savestate_slot_mtime(5, &t), 1);
    EXPECT_EQ(t, 1700000000);
    // A folder can report a size above zero, so a size test alone would take it for a state; the
    // file type has to be checked too.
    ASSERT_EQ(mkdir(slot_file(6, "pst").c_str(), 0777), 0);
    EXPECT_EQ(savestate_slot_exists(6), 0) << "a folder is no state";
    EXPECT_EQ(savestate_slot_exists(12), 0);
}

TEST_F(ScopeTest, WriteReadAndCompatibility)
{
    char why[256];
    // The order of these checks matters: before configuring the reason is "not_configured", and
    // afterwards, with no file in the slot yet, it is "missing".
    EXPECT_EQ(savestate_slot_compatible(0, why, sizeof why), 0);
    EXPECT_STREQ(why, "not_configured");
    configure();
    EXPECT_EQ(savestate_slot_compatible(0, why, sizeof why), 0);
    EXPECT_STREQ(why, "missing");

    const Bytes snap = state_save(&ctx_, false);
    ASSERT_EQ(savestate_write_slot(0, snap.data(), snap.size()), 1);
    EXPECT_FALSE(file_exists(slot_file(0, "pst") + ".tmp"));
    uint8_t* back = nullptr;
    size_t len = 0;
    ASSERT_EQ(savestate_read_slot(0, &back, &len), 1);
    EXPECT_EQ(Bytes(back, back + len), snap);
    // On success the buffer belongs to the caller, who releases it with free.
    std::free(back);
    EXPECT_EQ(savestate_slot_compatible(0, why, sizeof why), 1);

    // Another title's state in the slot: the header check names the entry.
    Bytes other = snap;
    // The entry address is the fourth 32-bit word of the header, at byte 12, after magic, version
    // and checksum. Changing it alone leaves a state that is otherwise valid.
    state_put_u32(other, 12, 0x80020000);
    ASSERT_EQ(savestate_write_slot(0, other.data(), other.size()), 1);
    EXPECT_EQ(savestate_slot_compatible(0, why, sizeof why), 0);
    EXPECT_STREQ(why, "entry=80020000(want 80010000)");

    // Refusals, each with its reason on standard error.
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_write_slot(0, nullptr, 4), 0);
    EXPECT_EQ(savestate_write_slot(12, snap.data(), snap.size()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("savestate: write_slot=12 failed (not configured / bad slot)"), std::string::npos) << err;

    // A file over 16 MiB is not read (a sparse file costs nothing).
    ASSERT_EQ(truncate(slot_file(0, "pst").c_str(), static_cast<off_t>(SAVESTATE_SLOT_MAX_BYTES) + 1), 0);
    // The pointer still holds the address freed above, so finding null afterwards proves that the
    // failed read itself cleared it. A caller can then tell there is nothing to free.
    EXPECT_EQ(savestate_read_slot(0, &back, &len), 0);
    EXPECT_EQ(back, nullptr);
}

TEST_F(ScopeTest, AFailedSlotWriteKeepsThePreviousFile)
{
    configure();
    const Bytes first = {1, 2, 3, 4};
    ASSERT_EQ(savestate_write_slot(3, first.data(), first.size()), 1);
    // Something in the way of the temporary that cannot be removed: the write fails.
    const std::string tmp = slot_file(3, "pst") + "." + std::to_string(getpid()) + ".tmp";
    ASSERT_EQ(mkdir(tmp.c_str(), 0777), 0);
    // A file inside makes the folder non-empty, so a plain remove cannot clear it out of the way.
    write_file(tmp + "/keep", {0});
    const Bytes second = {9, 9};
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_write_slot(3, second.data(), second.size()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("savestate: write_slot fopen('"), std::string::npos) << err;
    // New data goes to the temporary first, so a failure to open it leaves the slot's four old
    // bytes as they were.
    EXPECT_EQ(read_file(slot_file(3, "pst")), std::string("\x01\x02\x03\x04", 4));
}

// Temporaries a killed save left (this scheme's per-process ones and the
// fixed ".tmp" of earlier writers) go when the scope is configured; those of
// a writer that still runs, and files that are no slot's temporary, stay.
TEST_F(ScopeTest, ConfiguringTheScopeRemovesTheTemporariesOfDeadWriters)
{
    // The first call creates the folder that the planted files go into; the clean-up under test
    // happens in the second call further down.
    configure();
    const std::string pst = slot_file(0, "pst"), thumb = slot_file(0, "thumb"), hdres = slot_file(2, "hdres");
    const std::string dir = pst.substr(0, pst.rfind('/'));
    // A pid no process has: one past the kernel's largest.
    std::string max_pid = "4194304";
    // The limit differs between systems, so it is read from the kernel: a limit of 32768 gives pid
    // 32769. If the file cannot be opened or read, the preset value is used.
    if (FILE* f = std::fopen("/proc/sys/kernel/pid_max", "r")) {
        char buf[32] = "";
        if (std::fgets(buf, sizeof buf, f)) max_pid = std::to_string(std::strtoul(buf, nullptr, 10) + 1);
        std::fclose(f);
    }
    // Each row pairs a file with its expected fate. To go, a file must carry a slot file's name
    // plus ".tmp", with or without a pid, and that pid must not belong to another running process.
    const struct {
        std::string path;
        bool stays;
    } files[] = {
        {pst + "." + max_pid + ".tmp", false},                      // a killed writer
        {thumb + "." + std::to_string(getpid()) + ".tmp", false},   // this process's own, from before
        {hdres + ".tmp", false},                                    // an earlier writer's fixed name
        {pst + ".1.tmp", true},                                     // pid 1 runs
        {dir + "/notes.tmp", true},
        {dir + "/state_80010000_slot00.pst.bak", true},
        {pst, true},
    };
    for (const auto& f : files) write_file(f.path, {7});
    // Reset, then configure the same scope again, so that the clean-up meets the files planted
    // since the first call.
    savestate_reset();
    testing::internal::CaptureStderr();
    configure();
    const std::string err = testing::internal::GetCapturedStderr();
    for (const auto& f : files) EXPECT_EQ(file_exists(f.path), f.stays) << f.path;
    // The count is the number of rows marked false, so it has to change along with the table.
    EXPECT_NE(err.find("savestate: removed 3 temporaries left by an interrupted save in " + dir), std::string::npos)
        << err;
}

//---- legacy migration ----------------------------------------------------------------------------

Bytes header_with(uint32_t magic, uint32_t version, uint32_t checksum)
{
    // Only a header, with zeros after the first three words; the migration sorts files by these
    // fields and needs no state data behind them.
    Bytes b(36, 0);
    state_put_u32(b, 0, magic);
    state_put_u32(b, 4, version);
    state_put_u32(b, 8, checksum);
    return b;
}

TEST_F(ScopeTest, LegacyStatesMoveOnceIntoTheirFamilyFolders)
{
    // Passed to configure below as the checksum that marks a state as taken under openbios.
    constexpr uint32_t kWordSum = 0x0B105B05;
    const std::string r = root();
    // The files must be in place before the first configure, because that call runs the migration;
    // the folders are therefore made by hand.
    ASSERT_EQ(mkdir(r.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((r + "/scph1001").c_str(), 0777), 0);
    // The matching checksum in a version 9 header sends this one to openbios.
    write_file(r + "/state_1A2B_slot05.pst", header_with(BOOT_STATE_MAGIC, 9, kWordSum));
    // Same version but another checksum, so it goes to the retail family.
    write_file(r + "/state_80010000_slot01.pst", header_with(BOOT_STATE_MAGIC, 9, 0x12345678));
    // Five bytes are too few for a header, so nothing ties the file to openbios and it goes to the
    // retail family as well.
    write_file(r + "/state_FF_slot02.pst", {1, 2, 3, 4, 5});
    // The checksum matches, but at version 6 it is not taken as proof of openbios. The retail
    // folder already holds this name, so the file stays put and is the one counted as skipped.
    write_file(r + "/state_ABC_slot03.pst", header_with(BOOT_STATE_MAGIC, 6, kWordSum));   // version 6: retail
    write_file(r + "/scph1001/state_ABC_slot03.pst", {7});                                  // already there
    write_file(r + "/state_80010000_disc2_slot03.pst", {1});                                // not the flat form
    write_file(r + "/state_123456789_slot00.pst", {1});                                     // nine digits
    ASSERT_EQ(mkdir((r + "/state_1_slot04.pst").c_str(), 0777), 0);                        // a folder

    testing::internal::CaptureStdout();
    configure("scph1001", kWordSum);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vandrosel: savestate BIOS isolate \xE2\x80\x94 migrated 3 legacy .pst (skipped 1) under " + r + "\n");
    // The three moves are 1A2B, 80010000 and FF. The three entries that don't have the flat form
    // of a legacy file count neither as moved nor as skipped.
    EXPECT_TRUE(file_exists(r + "/openbios/state_1A2B_slot05.pst"));
    EXPECT_TRUE(file_exists(r + "/scph1001/state_80010000_slot01.pst"));
    EXPECT_TRUE(file_exists(r + "/scph1001/state_FF_slot02.pst"));
    EXPECT_TRUE(file_exists(r + "/state_ABC_slot03.pst")) << "a taken name is skipped, never replaced";
    // The byte 7 is what the test put there, so the file already in place was not overwritten.
    EXPECT_EQ(read_file(r + "/scph1001/state_ABC_slot03.pst"), "\x07");
    for (const char* stays : {"/state_80010000_disc2_slot03.pst", "/state_123456789_slot00.pst", "/state_1_slot04.pst"})
        EXPECT_TRUE(file_exists(r + stays)) << stays;
    EXPECT_EQ(read_file(r + "/.pst_bios_isolated"), "vandrosel-pst-bios-isolated-v1\nmoved=3\nskipped=1\n");

    // The marker says it ran: a second run moves nothing.
    write_file(r + "/state_77_slot07.pst", {1});
    testing::internal::CaptureStdout();
    configure("scph1001", kWordSum);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(file_exists(r + "/state_77_slot07.pst"));
    // The marker keeps the figures of the first run; a second run that rewrote it would show
    // moved=0.
    EXPECT_EQ(read_file(r + "/.pst_bios_isolated"), "vandrosel-pst-bios-isolated-v1\nmoved=3\nskipped=1\n");
}

TEST_F(ScopeTest, ARootWithoutLegacyStatesGetsAQuietMarker)
{
    testing::internal::CaptureStdout();
    configure();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The marker is written even when there was nothing to move, so later starts can skip the
    // search too.
    EXPECT_EQ(read_file(root() + "/.pst_bios_isolated"), "vandrosel-pst-bios-isolated-v1\nmoved=0\nskipped=0\n");
}

TEST_F(ScopeTest, StatesWithoutADiscPartAreReportedForAMultiDiscTitle)
{
    configure();
    write_file(slot_file(1, "pst"), {1});
    write_file(slot_file(2, "pst"), {1});
    // The disc has to be set before configuring, since the report is made during that call. The
    // first configure already left the migration marker, so only this report appears in the
    // captured output.
    savestate_set_disc_scope(2);
    testing::internal::CaptureStdout();
    configure();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vandrosel: 2 savestate(s) in " + root() +
                  "/scph1001 predate per-disc naming and are not listed; nothing in them says which disc they were "
                  "taken on, so rename with the disc token to use one.\n");
    // With disc 2 in force the lookup is for state_80010000_disc2_slot01.pst, so the file written
    // above without a disc part is not found.
    EXPECT_EQ(savestate_slot_exists(1), 0) << "the disc-2 name is another file";
}

}  // namespace
