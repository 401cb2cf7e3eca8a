// game_options_test.cpp - persistent game options: reading game_options.toml,
// arming and loading the options file, the store hook, the exit save (and
// when it writes nothing), and the debug JSON with its escaping and cut.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "config_rows.h"
#include "game_options.h"
#include "psx_memory.h"

namespace {

using namespace config_test;
using VandroselV4::GameOption;
using VandroselV4::load_game_options;

// Checks persistent game options in two halves: parsing game_options.toml into a list, and the
// runtime that loads, applies and saves an options file. The runtime tests collect options in an
// Armed, configure them over a file in a temporary folder, then play the guest by poking RAM and
// calling the store hook. Saving reads the current values from RAM, so a poke has to come before
// game_options_save_now. The configured options are global, which is why the fixture zeroes RAM
// before each test and disarms afterwards.
std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

//---- game_options.toml ---------------------------------------------------------------------
std::vector<GameOption> load_text(const std::string& text)
{
    TempDir dir;
    write_file(dir / "game_options.toml", text);
    return load_game_options(dir / "game_options.toml");
}

// Only std::runtime_error is turned into text. Other types, such as the std::out_of_range for a
// missing name, pass through and are checked with EXPECT_THROW. The fallback text makes an
// unexpected success show up in the comparison.
std::string error_of(const std::string& text)
{
    try {
        load_text(text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(GameOptionsToml, ReadsOptionsInOrder)
{
    TempDir dir;
    // An empty path, an absent file and a file without options all mean no options, not an error.
    EXPECT_TRUE(load_game_options("").empty());
    EXPECT_TRUE(load_game_options(dir / "absent.toml").empty());
    EXPECT_TRUE(load_text("[other]\nx = 1\n").empty());

    // Covers the optional keys. The address works with or without 0x. max alone gives the range
    // 0..3 from an implied min of 0, min and max together give -5..100, and min alone gives no
    // range.
    const std::vector<GameOption> opts = load_text(
        "[[option]]\nname = \"difficulty\"\naddr = \"0x800A0010\"\nsize = 1\nmax = 3\n"
        "[[option]]\nname = \"volume\"\naddr = \"800A0012\"\nsize = 2\ninit_store_pc = \"0x80012345\"\n"
        "min = -5\nmax = 100\n"
        "[[option]]\nname = \"free\"\naddr = \"0x800A0020\"\nsize = 1\nmin = 7\n");
    ASSERT_EQ(opts.size(), 3u);
    EXPECT_EQ(opts[0], (GameOption{"difficulty", 0x800A0010, 1, 0, true, 0, 3}));
    EXPECT_EQ(opts[1], (GameOption{"volume", 0x800A0012, 2, 0x80012345, true, -5, 100}));
    EXPECT_EQ(opts[2], (GameOption{"free", 0x800A0020, 1, 0, false, 0, 0})) << "a min without max is ignored";
}

TEST(GameOptionsToml, Refusals)
{
    // A valid start, so each text below fails only for the lines added to it.
    const std::string head = "[[option]]\nname = \"opt\"\n";
    EXPECT_EQ(error_of(head + "addr = \"0x80000000\"\nsize = 4\n"), "game_options [[option]] 'opt' size must be 1 or 2: 4");
    EXPECT_EQ(error_of(head + "addr = \"zz\"\nsize = 1\n"),
              "config field 'game_options [[option]] 'opt' addr': expected hex string, got 'zz' (stoul)");
    EXPECT_EQ(error_of(head + "addr = \"0\"\nsize = 1\ninit_store_pc = \"q\"\n"),
              "config field 'game_options 'opt' init_store_pc': expected hex string, got 'q' (stoul)");
    EXPECT_EQ(error_of(head + "addr = \"0\"\nsize = 1\nmin = 5\nmax = 4\n"), "game_options 'opt' max (4) < min (5)");
    EXPECT_NE(error_of("[[option]\n").find("TOML syntax error in "), std::string::npos);
    EXPECT_THROW(load_text("[[option]]\naddr = \"0\"\nsize = 1\n"), std::out_of_range) << "name is required";
    EXPECT_THROW(load_text(head + "addr = 5\nsize = 1\n"), toml::type_error);
    EXPECT_THROW(load_text("option = 1\n"), toml::type_error);
}

//---- the runtime half ------------------------------------------------------------------------
constexpr uint32_t kBase = 0x800A0000;

// The mask keeps the offset inside the 2 MiB of RAM: 0x800A0012 becomes 0xA0012. The byte is
// written directly, without passing the store hook.
void poke(uint32_t addr, uint8_t v) { memory_get_ram_ptr()[addr & 0x1FFFFF] = v; }

// Parallel arrays in the form game_options_configure takes: index i describes the same option in
// each. Adding through add keeps their lengths equal. The default limits span all of int32_t, so
// they reject nothing.
struct Armed {
    std::vector<uint32_t>    addrs;
    std::vector<uint8_t>     sizes;
    std::vector<std::string> names;
    std::vector<int32_t>     mins, maxs;

    void add(const std::string& name, uint32_t addr, uint8_t size, int32_t lo = INT32_MIN, int32_t hi = INT32_MAX)
    {
        names.push_back(name);
        addrs.push_back(addr);
        sizes.push_back(size);
        mins.push_back(lo);
        maxs.push_back(hi);
    }
    int configure(const fs::path& path) const
    {
        // The pointers refer to the strings in names and the array itself lives only for this
        // call.
        std::vector<const char*> texts;
        for (const std::string& n : names) texts.push_back(n.c_str());
        return game_options_configure(path.c_str(), addrs.data(), sizes.data(), texts.data(), mins.data(),
                                      maxs.data(), static_cast<int>(names.size()));
    }
};

class GameOptionsRuntime : public ::testing::Test {
protected:
    // Options that a test does not poke therefore read as 0.
    void SetUp() override { std::memset(memory_get_ram_ptr(), 0, 0x200000); }
    // A count of 0 disarms the options, so none of them reaches the next test.
    void TearDown() override { game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0); }

    std::string json() const
    {
        char buf[8192];
        const int n = game_options_debug_json(buf, sizeof buf);
        // Holds only while the text fits the buffer; a cut text returns a larger length.
        EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf));
        return buf;
    }

    TempDir dir;
    // Initialised from dir, so it must stay declared after it.
    fs::path file = dir / "GLIM.options";
};

TEST_F(GameOptionsRuntime, FirstRunWritesNothingUntilAnOptionChanges)
{
    Armed a;
    a.add("difficulty", kBase + 0x10, 1);
    a.add("volume", kBase + 0x12, 2);
    EXPECT_EQ(a.configure(file), 2);
    // Nothing has changed since configure, so this save must not create the file.
    game_options_save_now();
    EXPECT_FALSE(fs::exists(file)) << "an untouched game leaves no file behind";

    poke(kBase + 0x12, 0x34);
    // The high byte of a little-endian halfword: 0x34 and 0x12 make 0x1234, saved as decimal 4660.
    poke(kBase + 0x13, 0x12);
    game_options_save_now();
    EXPECT_EQ(read_all(file),
              "# Persistent game options (issue #5). Written by the runtime on exit.\n"
              "format_version=1\ndifficulty=0\nvolume=4660\n");
}

TEST_F(GameOptionsRuntime, SavedValuesComeBackThroughTheStoreHook)
{
    // Mixes usable lines with ones to pass over: a comment, a blank line, a line without an equals
    // sign and an unknown name. "volume =7", with its space before the equals sign, is not among
    // the three matches counted below.
    write_file(file, "# c\nformat_version=1\ndifficulty=0x10\nvolume =7\n\nnoequals\nunknown=3\nvolume=9\nvolume=12\n");
    Armed a;
    a.add("difficulty", kBase + 0x10, 1);
    a.add("volume", kBase + 0x12, 2);
    a.configure(file);
    // The saved 16 replaces the 1 the game stores. The next two calls reach the same address
    // through other segments and still get 16, so the value is not used up by the first store.
    EXPECT_EQ(psx_game_option_store(kBase + 0x10, 1), 16u) << "0x10 reads as 16";
    EXPECT_EQ(psx_game_option_store((kBase + 0x10) & 0x1FFFFFFF, 1), 16u) << "KUSEG alias";
    EXPECT_EQ(psx_game_option_store(0xA00A0010, 1), 16u) << "KSEG1 alias";
    EXPECT_EQ(psx_game_option_store(kBase + 0x12, 1), 12u) << "the later line wins";
    EXPECT_EQ(psx_game_option_store(kBase + 0x40, 77), 77u) << "no option there";
    const std::string j = json();
    EXPECT_NE(j.find("\"matched\":3,"), std::string::npos) << j << " (difficulty, volume twice)";
}

TEST_F(GameOptionsRuntime, RangesRejectAndCount)
{
    write_file(file, "format_version=1\nlevel=4\nmode=2\n");
    Armed a;
    a.add("level", kBase, 1, 0, 3);
    a.add("mode", kBase + 1, 1, 0, 3);
    a.configure(file);
    EXPECT_EQ(psx_game_option_store(kBase, 1), 1u) << "4 lies outside 0..3";
    EXPECT_EQ(psx_game_option_store(kBase + 1, 0), 2u);
    const std::string j = json();
    // A value out of range counts as rejected, but the file still counts as loaded and its other
    // line applies.
    EXPECT_NE(j.find("\"have_file\":1,\"fopen\":1,\"matched\":1,\"rejected\":1,\"version_rejected\":0"),
              std::string::npos)
        << j;
}

TEST_F(GameOptionsRuntime, NewerFormatLoadsNothingAndIsNeverOverwritten)
{
    // The version 2 line stands in the middle, so level=2 has been read before the file turns out
    // to be newer. That value must be dropped too.
    const std::string newer = "format_version=1\nlevel=2\nformat_version=2\nlevel=3\nextra=1\n";
    write_file(file, newer);
    Armed a;
    a.add("level", kBase, 1);
    a.configure(file);
    EXPECT_EQ(psx_game_option_store(kBase, 9), 9u) << "not even lines before the version";
    EXPECT_NE(json().find("\"have_file\":0,\"fopen\":1,\"matched\":0,\"rejected\":0,\"version_rejected\":1"),
              std::string::npos)
        << json();
    // Gives the save a changed value to write, so the unchanged file below proves that it refused.
    poke(kBase, 5);
    game_options_save_now();
    EXPECT_EQ(read_all(file), newer);
}

TEST_F(GameOptionsRuntime, AFileThatCannotBeReadIsReportedAndNeverOverwritten)
{
    const struct {
        const char* why;
        // Creates the entry at the options path, and intact then checks that configure and save
        // left it in place.
        void (*make)(const fs::path&);
        bool (*intact)(const fs::path&);
    } cases[] = {
        {"a loop of symbolic links",
         [](const fs::path& f) {
             // The two links name each other by relative path, so following either one never
             // reaches a file.
             fs::create_symlink(f.filename().string() + ".b", f);
             fs::create_symlink(f.filename(), f.string() + ".b");
         },
         [](const fs::path& f) { return fs::is_symlink(f) && fs::is_symlink(f.string() + ".b"); }},
        {"a FIFO (reading it would block)", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); },
         [](const fs::path& f) { return fs::status(f).type() == fs::file_type::fifo; }},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); },
         [](const fs::path& f) { return fs::is_directory(f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case uses the same file name, so each needs its own folder.
        TempDir d;
        const fs::path f = d / "GLIM.options";
        c.make(f);
        Armed a;
        a.add("level", kBase, 1);
        // Captures both calls: configure must report that the file cannot be read, and the save
        // that it wrote nothing.
        testing::internal::CaptureStderr();
        a.configure(f);
        poke(kBase, 7);
        game_options_save_now();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(c.intact(f)) << "the entry is left as it was";
        EXPECT_NE(err.find("game options file " + f.string() + " cannot be read"), std::string::npos) << err;
        EXPECT_NE(err.find("game options not saved"), std::string::npos) << err;
        EXPECT_EQ(psx_game_option_store(kBase, 3), 3u);
    }
}

TEST_F(GameOptionsRuntime, ArmsAtMost32AndKeepsPathsWhole)
{
    Armed a;
    // 40 one-byte options at consecutive addresses, so o31 is the last one armed and o32 the first
    // left out.
    for (int i = 0; i < 40; ++i) a.add("o" + std::to_string(i), kBase + static_cast<uint32_t>(i), 1);
    EXPECT_EQ(a.configure(file), 32);
    // This option is beyond the limit, so its change must not reach the file, while o31 at the
    // next address poked is saved.
    poke(kBase + 35, 1);
    poke(kBase + 31, 2);
    game_options_save_now();
    const std::string text = read_all(file);
    EXPECT_NE(text.find("o31=2\n"), std::string::npos);
    EXPECT_EQ(text.find("o32="), std::string::npos);

    const std::string long_path = (dir / std::string(1100, 'p')).string();
    // The failed call also drops the 32 options armed before it, as the count of 0 below shows.
    EXPECT_EQ(a.configure(long_path), 0) << "a path that does not fit arms nothing";
    game_options_save_now();
    EXPECT_NE(json().find("\"count\":0,"), std::string::npos);
}

TEST_F(GameOptionsRuntime, DebugJsonIsExactAndEscaped)
{
    // The folder name holds a quote and a backslash, so the path in the JSON needs both rules
    // below.
    const fs::path odd = dir / "we\"ird\\dir" / "G.options";
    fs::create_directories(odd.parent_path());
    write_file(odd, "format_version=1\nq\"name\\=3\n");
    Armed a;
    a.add("q\"name\\", kBase + 0x10, 2, 0, 10);
    a.add(std::string(30, 'n') + "\xc3\xa9", kBase + 0x20, 1);   // 32 bytes: cut before the two-byte character
    a.configure(odd);
    poke(kBase + 0x10, 0x05);
    // Bytes 05 01 read as 0x0105 = 261. That is above the option's max of 10, yet cur reports it
    // unchanged; the range applies to loaded values.
    poke(kBase + 0x11, 0x01);
    std::string path = odd.string();
    std::string escaped;
    // In the path a backslash becomes a forward slash and a quote is escaped. Names differ: their
    // backslash is kept and doubled.
    for (char c : path) escaped += c == '\\' ? std::string("/") : c == '"' ? std::string("\\\"") : std::string(1, c);
    const std::string want =
        "{\"count\":2,\"have_file\":1,\"fopen\":1,\"matched\":1,\"rejected\":0,\"version_rejected\":0,"
        "\"format_version\":1,\"path\":\"" + escaped + "\",\"fields\":["
        "{\"name\":\"q\\\"name\\\\\",\"addr\":\"0x800A0010\",\"size\":2,\"min\":0,\"max\":10,\"loaded\":3,"
        "\"valid\":1,\"cur\":261},"
        "{\"name\":\"" + std::string(30, 'n') + "\",\"addr\":\"0x800A0020\",\"size\":1,\"min\":-2147483648,"
        "\"max\":2147483647,\"loaded\":0,\"valid\":0,\"cur\":0}]}";
    EXPECT_EQ(json(), want);

    // Room for 39 characters and the NUL, far less than the whole text.
    char small[40];
    const int n = game_options_debug_json(small, sizeof small);
    EXPECT_EQ(std::strlen(small), sizeof small - 1) << "cut, NUL-terminated";
    EXPECT_EQ(std::string(small), want.substr(0, sizeof small - 1));
    EXPECT_GT(n, static_cast<int>(sizeof small)) << "the length reports what was cut";
}

}  // namespace
