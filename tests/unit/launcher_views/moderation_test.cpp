// moderation_test.cpp - the ignore and block list: reading moderation.ini,
// the changes and the file they write, and writes that fail.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "views_test_support.h"
#include "views/morvex_moderation.h"

using views_test::slurp;
using views_test::TempDir;
using views_test::write_file;
namespace fs = std::filesystem;

namespace {

// The write tests compare the whole file byte for byte, so this text has to change together with
// the header the module writes.
const char kHeader[] = "# Players you have chosen not to hear from, or not to meet.\n"
                       "#\n"
                       "# The key on the left is an opaque account id from the lobby server.\n"
                       "# The name on the right is only a LABEL, so this file is readable --\n"
                       "# it is never matched on, and it is whatever the player was last\n"
                       "# called. Renaming does not escape this list, and nobody inherits an\n"
                       "# entry by taking a name.\n"
                       "#\n"
                       "#   [ignored]  their chat is hidden\n"
                       "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
                       "#              pair you\n"
                       "#\n"
                       "# Written by the launcher; safe to edit by hand while it is closed.\n";

// The defaulted comparison covers id, label and level, so comparing two vectors of rows also
// checks their order.
struct Row {
    std::string id, label;
    int         level;
    bool        operator==(const Row&) const = default;
};

// Reads the module's list through its count and get functions, in stored order. The buffers are
// larger than the 39 and 63 characters the tests expect to survive, so a cut seen in a row was not
// made here. The level starts at -1 so that a value left unset shows up.
std::vector<Row> table(void)
{
    std::vector<Row> rows;
    for (int i = 0; i < morvex_moderation_count(); i++) {
        char id[64], label[128];
        int  level = -1;
        EXPECT_EQ(morvex_moderation_get(i, id, sizeof id, label, sizeof label, &level), 1);
        rows.push_back({id, label, level});
    }
    return rows;
}

class Moderation : public testing::Test {
protected:
    // The list lives in the module and not in the fixture, so each test starts by loading a file
    // of its own, which replaces whatever an earlier test left behind.
    void load(const std::string& text)
    {
        write_file(dir_ / "moderation.ini", text);
        EXPECT_EQ(morvex_moderation_load(dir_.path().c_str()), 0);
    }
    fs::path file() const { return dir_ / "moderation.ini"; }
    TempDir dir_;
};

}  // namespace

TEST_F(Moderation, Reading)
{
    // These sit on either side of the id limit when reading: 39 characters are kept, while an
    // entry with 40 is skipped whole instead of being cut.
    const std::string id39(39, 'i'), id40(40, 'j');
    const struct {
        const char*      why;
        std::string      text;
        std::vector<Row> want;
    } cases[] = {
        {"a section spelled with a capital", "[Ignored]\nabc = Al\n", {}},
        {"entries before any section", "abc = Al\n[ignored]\n", {}},
        {"a bare equals sign", "[ignored]\nabc=Al\n", {{"abc", "Al", 1}}},
        {"blanks around it", "[ignored]\n\t abc =  Al \r\n", {{"abc", "Al", 1}}},
        {"an id alone", "[blocked]\nabc\n", {{"abc", "", 2}}},
        {"39 and 40 characters", "[ignored]\n" + id39 + " = a\n" + id40 + " = b\n", {{id39, "a", 1}}},
        {"a long label is cut", "[ignored]\nx = " + std::string(70, 'L') + "\n", {{"x", std::string(63, 'L'), 1}}},
        {"comments and an unknown section", "# c\n; d\n[ignored]\n=nobody\n[other]\ny = z\n[blocked]\nq = Q\n",
         {{"q", "Q", 2}}},
        {"duplicates stay", "[ignored]\nd = 1\n[blocked]\nd = 2\n", {{"d", "1", 1}, {"d", "2", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        load(c.text);
        EXPECT_EQ(table(), c.want);
    }
    // Reading keeps both entries for the same id, so lookup depends on file order. Here the
    // blocked entry comes first and gives level 2, and is_ignored answers 1 for it as well.
    load("[blocked]\nd = 2\n[ignored]\nd = 1\n");
    EXPECT_EQ(morvex_moderation_level("d"), 2);   // the first entry counts
    EXPECT_EQ(morvex_moderation_is_ignored("d"), 1);
    EXPECT_EQ(morvex_moderation_level("D"), 0);
    EXPECT_EQ(morvex_moderation_level(""), 0);
    EXPECT_EQ(morvex_moderation_level(nullptr), 0);

    fs::remove(file());
    EXPECT_EQ(morvex_moderation_load(dir_.path().c_str()), 0);   // missing: empty
    EXPECT_EQ(morvex_moderation_count(), 0);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(Moderation, AFullTableStopsReading)
{
    std::string text = "[ignored]\n";
    // The ids run from p0 to p512, one more than the 512 the table holds, so p511 is the last one
    // kept and p512 is dropped.
    for (int i = 0; i < 513; i++) text += "p" + std::to_string(i) + " = n\n";
    load(text);
    EXPECT_EQ(morvex_moderation_count(), 512);
    EXPECT_EQ(morvex_moderation_level("p511"), 1);
    EXPECT_EQ(morvex_moderation_level("p512"), 0);
    morvex_moderation_set("new", "x", 1);   // full: nothing
    EXPECT_EQ(morvex_moderation_level("new"), 0);
    // The file still has the p512 line that the table could not take. A write after the refused
    // change would have lost it.
    EXPECT_EQ(slurp(file()), text);
}

TEST_F(Moderation, ChangesAreWrittenAtOnce)
{
    load("");
    morvex_moderation_set("a", "Alice", 1);
    morvex_moderation_set("b", "Bob", 2);
    morvex_moderation_set("c", "Carol", 2);
    // The entry changes level in place and stays ahead of b and c. That leaves nobody ignored, and
    // the empty [ignored] section is left out of the file.
    morvex_moderation_set("a", "", 2);   // no label: the old one stays
    EXPECT_EQ(slurp(file()), std::string(kHeader) + "\n[blocked]\na = Alice\nb = Bob\nc = Carol\n");
    morvex_moderation_set("a", "Al", 1);   // the level is replaced
    EXPECT_EQ(morvex_moderation_is_blocked("a"), 0);
    EXPECT_EQ(morvex_moderation_is_ignored("a"), 1);
    EXPECT_EQ(slurp(file()), std::string(kHeader) + "\n[ignored]\na = Al\n\n[blocked]\nb = Bob\nc = Carol\n");
    // Removal does not keep the order: a, b, c becomes c, b. An index taken before a removal may
    // therefore name another player afterwards.
    morvex_moderation_set("a", nullptr, 0);   // the first of three: the third takes its place
    EXPECT_EQ(table(), (std::vector<Row>{{"c", "Carol", 2}, {"b", "Bob", 2}}));
    morvex_moderation_set("zz", "x", 0);   // nothing to remove
    morvex_moderation_set("", "x", 1);
    morvex_moderation_set(nullptr, "x", 1);
    EXPECT_EQ(morvex_moderation_count(), 2);
    // Setting cuts an id of 50 characters to 39 and a label of 80 to 63, whereas reading skips an
    // id that is too long.
    morvex_moderation_set(std::string(50, 'k').c_str(), std::string(80, 'l').c_str(), 1);
    EXPECT_EQ(table().back(), (Row{std::string(39, 'k'), std::string(63, 'l'), 1}));

    // Entry 0 is now Carol. A size of 0 leaves the id buffer untouched, and a size of 4 gives
    // three letters and the terminator. The list has three entries, so index 3 is the first one
    // refused.
    char id[4] = "xyz", label[4] = "xyz";
    EXPECT_EQ(morvex_moderation_get(0, id, 0, label, sizeof label, nullptr), 1);
    EXPECT_STREQ(id, "xyz");
    EXPECT_STREQ(label, "Car");
    EXPECT_EQ(morvex_moderation_get(3, id, sizeof id, nullptr, 0, nullptr), 0);
    EXPECT_EQ(morvex_moderation_get(-1, nullptr, 0, nullptr, 0, nullptr), 0);
}

TEST_F(Moderation, BlockedList)
{
    load("[blocked]\na = A\n[ignored]\nq = Q\n[blocked]\nbc = B\n");
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // The result is the length of the full list, 4 for "a;bc", whatever the buffer holds. A result
    // equal to or above the size tells the caller that the text was cut, and a null buffer of size
    // 0 asks for the length alone.
    EXPECT_EQ(morvex_moderation_blocked_list(buf, 5), 4);
    EXPECT_STREQ(buf, "a;bc");
    std::memset(buf, 'x', sizeof buf);
    // Three characters and a terminator would fit, but "a;b" would name a different account, so
    // the list is cut back to the last whole id.
    EXPECT_EQ(morvex_moderation_blocked_list(buf, 4), 4);
    EXPECT_STREQ(buf, "a");
    EXPECT_EQ(morvex_moderation_blocked_list(nullptr, 0), 4);
    EXPECT_EQ(morvex_moderation_blocked_list(buf, 1), 4);
    EXPECT_STREQ(buf, "");
    load("");
    EXPECT_EQ(morvex_moderation_blocked_list(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST_F(Moderation, FailedWritesKeepTheOldList)
{
    load("[blocked]\nold = Old\n");
    const std::string before = slurp(file());
    // The size limit, the ignored signal and the change in memory stay in the child, so the parent
    // goes on with a list that holds just "old".
    const pid_t pid = fork();
    if (pid == 0) {
        // By default SIGXFSZ ends a process that writes past its file size limit. Ignoring it
        // makes the write fail with an error, which is the case under test.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{200, 200};
        setrlimit(RLIMIT_FSIZE, &lim);
        morvex_moderation_set("new", "New", 2);   // header and all: more than 200 bytes
        // The child reports through its exit code, and _exit leaves without running the exit
        // handlers inherited from the test program.
        _exit(morvex_moderation_save() == -1 && morvex_moderation_level("new") == 2 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(slurp(file()), before);

    // No temporary can be made beside the file (a folder with contents holds its name).
    fs::create_directories(dir_ / "moderation.ini.tmp" / "inside");
    morvex_moderation_set("new", "New", 2);
    EXPECT_EQ(morvex_moderation_save(), -1);
    EXPECT_EQ(morvex_moderation_level("new"), 2);   // the change stays in memory
    EXPECT_EQ(slurp(file()), before);
    fs::remove_all(dir_ / "moderation.ini.tmp");

    if (geteuid() != 0) {   // a read-only folder (the superuser writes there anyway)
        // The folder's mode is put back before the next step, because the later save has to create
        // files in it again.
        chmod(dir_.path().c_str(), 0555);
        EXPECT_EQ(morvex_moderation_save(), -1);
        chmod(dir_.path().c_str(), 0755);
        EXPECT_EQ(slurp(file()), before);
    }
    // With the obstacles gone, one save writes the list held in memory, including "new", whose own
    // write had failed.
    EXPECT_EQ(morvex_moderation_save(), 0);
    EXPECT_EQ(slurp(file()), std::string(kHeader) + "\n[blocked]\nold = Old\nnew = New\n");
    for (const auto& e : fs::directory_iterator(dir_.path())) EXPECT_NE(e.path().extension(), ".tmp");
}

TEST(ModerationBeforeLoad, SavingRefuses)
{
    // A fresh process of this binary, where nothing was loaded yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the binary again for the child, so lists loaded by earlier tests
    // are not inherited as they would be after a plain fork. Exit code 0 stands for a save that
    // returned -1.
    EXPECT_EXIT(std::exit(morvex_moderation_save() == -1 ? 0 : 1), testing::ExitedWithCode(0), "");
}
