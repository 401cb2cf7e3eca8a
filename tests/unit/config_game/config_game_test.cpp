// config_game_test.cpp - loading game.toml: the path and the project root, the
// table order, the [game] table with executable-header auto-detection,
// parse_hex, derive_out_stem and the document nesting guard.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "config_readers.h"
#include "config_rows.h"

namespace {

using namespace config_test;
using VandroselV4::GameConfig;
using VandroselV4::load_game_config;

// [game] with a name and an executable but no address keys; `more` adds lines.
std::string game_with(const std::string& more)
{
    // more goes straight after the last [game] key, so its lines belong to [game] up to the first
    // header in them; callers add kRecompiler behind it to complete the file. The executable named
    // here exists only in tests that write disc/GAME.EXE. Without it, more has to give the load
    // address and the text size, unless the loader is told to wait for the disc.
    return "[game]\nname = \"Test\"\nexe = \"disc/GAME.EXE\"\n" + more;
}

// The four values that otherwise come from the executable's header; with them the executable is
// not read. stack_base differs from the 0x801FFFF0 used when nothing gives one, so a test can tell
// the key from the fallback.
const std::string kAddresses =
    "load_address = \"0x80010000\"\nentry_pc = \"0x80010100\"\ntext_size = \"0x1000\"\nstack_base = \"0x801FFF00\"\n";

//---- the [game] table ------------------------------------------------------------------
TEST(ConfigGame, ProgramTableRows)
{
    // Each row is one whole document with either checks on the loaded values or the expected
    // error, in which {P} stands for the path of the file. In the players row 4294967298 is 2^32 +
    // 2, so 2 is left. The nine-digit text_size fails since 0x123456789 needs 33 bits.
    run_rows({
        fields("minimal file", kBase,
               [](const GameConfig& c) {
                   EXPECT_EQ(c.name, "Test");
                   EXPECT_EQ(c.id, "");
                   // The value when the key is absent; a later row shows that a written 0 is kept
                   // and not raised to 1.
                   EXPECT_EQ(c.players, 1);
                   EXPECT_EQ(c.exe_path, c.project_root / "disc/GAME.EXE");
                   EXPECT_EQ(c.load_address, 0x80010000u);
                   EXPECT_EQ(c.entry_pc, 0x80010100u);
                   EXPECT_EQ(c.text_size, 0x1000u);
                   EXPECT_EQ(c.stack_base, 0x801FFF00u);
                   EXPECT_TRUE(c.discs.empty());
                   // A flag of its own, since each 32-bit number is a possible CRC and none can
                   // stand for absent.
                   EXPECT_FALSE(c.has_disc_crc);
               }),
        fields("[game] wins over [program]", kGame + "[program]\nname = \"Other\"\nexe = \"x.exe\"\n" + kRecompiler,
               [](const GameConfig& c) { EXPECT_EQ(c.name, "Test"); }),
        fields("[program] alone loads",
               "[program]\nname = \"Prog\"\nexe = \"p.exe\"\n" + kAddresses + kRecompiler,
               [](const GameConfig& c) {
                   EXPECT_EQ(c.name, "Prog");
                   EXPECT_EQ(c.exe_path, c.project_root / "p.exe");
               }),
        fails("[program] errors still say [game]", "[program]\nname = \"Prog\"\n" + kRecompiler,
              "{P}: [game] missing 'exe' or 'rom' field"),
        fails("neither [game] nor [program]", kRecompiler, "{P}: missing [game] (or [program]) block"),
        fails("an empty document", "", "{P}: missing [game] (or [program]) block"),
        missing_key("name is required", "[game]\nexe = \"a.exe\"\n" + kAddresses + kRecompiler),
        type_error("name must be a string", "[game]\nname = 5\nexe = \"a.exe\"\n" + kAddresses + kRecompiler),
        fields("id, region and players", game_with(kAddresses + "id = \"GLIM\"\nregion = \"NTSC-U\"\nplayers = 0\n") + kRecompiler,
               [](const GameConfig& c) {
                   EXPECT_EQ(c.id, "GLIM");
                   EXPECT_EQ(c.region, "NTSC-U");
                   EXPECT_EQ(c.players, 0);
               }),
        fields("players keeps its low 32 bits", game_with(kAddresses + "players = 4294967298\n") + kRecompiler,
               [](const GameConfig& c) { EXPECT_EQ(c.players, 2); }),
        fields("exe wins over rom", game_with(kAddresses + "rom = \"rom.bin\"\n") + kRecompiler,
               [](const GameConfig& c) { EXPECT_EQ(c.exe_path.filename(), "GAME.EXE"); }),
        fields("rom alone", "[game]\nname = \"T\"\nrom = \"sub/rom.bin\"\n" + kAddresses + kRecompiler,
               [](const GameConfig& c) { EXPECT_EQ(c.exe_path, c.project_root / "sub/rom.bin"); }),
        fields("an absolute exe is kept", "[game]\nname = \"T\"\nexe = \"/opt/game/MAIN.EXE\"\n" + kAddresses + kRecompiler,
               [](const GameConfig& c) { EXPECT_EQ(c.exe_path, "/opt/game/MAIN.EXE"); }),
        fails("neither exe nor rom", "[game]\nname = \"T\"\n" + kAddresses + kRecompiler,
              "{P}: [game] missing 'exe' or 'rom' field"),
        fails("a bad hex load_address", game_with("load_address = \"zz\"\n") + kRecompiler,
              "config field 'game.load_address': expected hex string, got 'zz' (stoul)"),
        fails("nine significant digits", game_with("load_address = \"0x80010000\"\ntext_size = \"0x123456789\"\n") + kRecompiler,
              "config field 'game.text_size': expected hex string, got '0x123456789' (stoul)"),
        type_error("a hex key written as an integer", game_with("load_address = 0x80010000\n") + kRecompiler),
        fields("an empty discs array wins over disc", game_with(kAddresses + "discs = []\ndisc = \"one.cue\"\n") + kRecompiler,
               [](const GameConfig& c) { EXPECT_TRUE(c.discs.empty()); }),
        fields("disc alone gives one disc", game_with(kAddresses + "disc = \"img/one.cue\"\n") + kRecompiler,
               [](const GameConfig& c) {
                   // Fatal, because indexing discs[0] of an empty vector below would be undefined
                   // behaviour.
                   ASSERT_EQ(c.discs.size(), 1u);
                   EXPECT_EQ(c.discs[0], c.project_root / "img/one.cue");
               }),
        fields("discs in file order, absolute kept",
               game_with(kAddresses + "discs = [\"b.cue\", \"/abs/a.cue\"]\ndisc_serials = [\"SLUS-1\", \"SLUS-2\"]\n") + kRecompiler,
               [](const GameConfig& c) {
                   ASSERT_EQ(c.discs.size(), 2u);
                   EXPECT_EQ(c.discs[0], c.project_root / "b.cue");
                   EXPECT_EQ(c.discs[1], "/abs/a.cue");
                   EXPECT_EQ(c.disc_serials, (std::vector<std::string>{"SLUS-1", "SLUS-2"}));
               }),
        fields("disc_crc and an upper-case disc_sha1",
               game_with(kAddresses + "disc_crc = \"DEADBEEF\"\ndisc_sha1 = \"ABCDEF0123\"\n") + kRecompiler,
               [](const GameConfig& c) {
                   EXPECT_TRUE(c.has_disc_crc);
                   EXPECT_EQ(c.disc_crc, 0xDEADBEEFu);
                   EXPECT_EQ(c.disc_sha1, "abcdef0123");
               }),
        fails("a bad disc_crc", game_with(kAddresses + "disc_crc = \"-5\"\n") + kRecompiler,
              "config field 'game.disc_crc': expected hex string, got '-5' (stoul)"),
        fails("no load_address and no executable", "[game]\nname = \"T\"\nexe = \"/nowhere/GAME.EXE\"\n"
              "entry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\n" + kRecompiler,
              "{P}: [game] exe names a file that does not exist: /nowhere/GAME.EXE"),
        fails("no text_size and no executable (rom)", "[game]\nname = \"T\"\nrom = \"/nowhere/GAME.EXE\"\n"
              "load_address = \"0x80010000\"\n" + kRecompiler,
              "{P}: [game] rom names a file that does not exist: /nowhere/GAME.EXE"),
        fields("no entry_pc and no executable: the load address",
               game_with("load_address = \"0x80020000\"\ntext_size = \"0x1000\"\n") + kRecompiler,
               [](const GameConfig& c) {
                   // Without a key or a header the entry is the load address, and the stack gets
                   // its fixed fallback; only the load address and the text size have nothing to
                   // fall back on.
                   EXPECT_EQ(c.entry_pc, 0x80020000u);
                   EXPECT_EQ(c.stack_base, 0x801FFFF0u);
               }),
    });
}

// A minimal file leaves every field it does not set at its initial value.
TEST(ConfigGame, UnsetFieldsKeepTheirInitialValues)
{
    TempDir dir;
    // Marks dir as the project root, so the search ends here whatever lies in the folders above.
    fs::create_directory(dir / ".git");
    write_file(dir / "game.toml", kBase);
    const GameConfig c = load_game_config(dir / "game.toml");

    // Starts from the default-built value and sets just what this file implies, so a field that
    // operator== compares and the loader changes unasked is caught.
    GameConfig expected;
    expected.config_path = dir / "game.toml";
    expected.project_root = dir.path();
    expected.name = "Test";
    expected.exe_path = dir / "disc/GAME.EXE";
    expected.load_address = 0x80010000;
    expected.entry_pc = 0x80010100;
    expected.text_size = 0x1000;
    expected.stack_base = 0x801FFF00;
    expected.has_load_address = expected.has_entry_pc = expected.has_text_size = expected.has_stack_base = true;
    expected.seeds = dir / "seeds.txt";
    expected.out_dir = dir / "generated";
    expected.out_stem = "GAME";
    EXPECT_TRUE(c == expected);
    EXPECT_TRUE(c.runtime == VandroselV4::RuntimeConfig{});
}

//---- the loading frame --------------------------------------------------------------------
TEST(ConfigGame, TableOrderDecidesTheMessage)
{
    // Each snippet below holds one error, and a row joins two of them or leaves a table out; the
    // message that comes back shows which check runs first. The order is [game], [netplay],
    // [recompiler], the runtime tables, the clamps, [quality], then the immediate sites. The row
    // with [quality] written after the bad immediate site shows that this order decides there, not
    // the place in the file.
    const std::string bad_netplay = "[netplay]\nlocal_viewport = \"horizontal\"\n";
    // 0x80010002 is not a multiple of 4, the size of a MIPS instruction.
    const std::string bad_clamp =
        "[[draw_distance.clamp]]\naddress = \"0x80010002\"\nexpected = \"0x24420001\"\nreg = 2\nmax = 1\n";
    const std::string bad_immediate = "[[mod_immediate.sites]]\naddress = \"0x80010000\"\nexpected = \"0x24420001\"\n"
                                      "group = 0\nvalues = []\n";
    const std::string quality_text =
        "{P}: [quality.*] graphics presets are no longer supported; delete the [quality] tables (the title's "
        "[video] keys are its only look, and players adjust it through the built-in CRT Filter and Image "
        "Filtering mods, docs/config_schema.md)";
    // The [netplay] row leaves out kRecompiler, so a loader that looked for [recompiler] first
    // would complain of that instead. A bare [quality] header with no keys is enough for the
    // refusal.
    run_rows({
        fails("[game] before [netplay]", game_with("load_address = \"x\"\n") + bad_netplay,
              "config field 'game.load_address': expected hex string, got 'x' (stoul)"),
        fails("[netplay] before [recompiler]", kGame + bad_netplay,
              "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"),
        fails("the runtime block before the clamps", kBase + "[audio]\nbuffer_ms = 10\n" + bad_clamp,
              "[audio] buffer_ms out of range (30..500): 10"),
        fails("[quality] refused when all else is valid", kBase + "[quality.high]\nscale = 2\n", quality_text),
        fails("the clamps before [quality]", kBase + bad_clamp + "[quality]\n",
              "{P}: draw-distance clamp address 0x80010002 is not instruction-aligned"),
        fails("[quality] before the immediate sites", kBase + bad_immediate + "[quality]\n", quality_text),
        fails("the immediate sites are checked last", kBase + bad_immediate,
              "{P}: mod_immediate site 0x80010000: values must list at least one immediate"),
    });
}

TEST(ConfigGame, PathHandling)
{
    TempDir dir;
    fs::create_directory(dir / ".git");
    write_file(dir / "game.toml", kBase);

    // A bare file name is taken against the current directory.
    const fs::path old_cwd = fs::current_path();
    // The current directory belongs to the whole process. EXPECT_NO_THROW swallows an exception
    // from the load, so the line that restores it runs either way.
    fs::current_path(dir.path());
    GameConfig c;
    EXPECT_NO_THROW(c = load_game_config("game.toml"));
    fs::current_path(old_cwd);
    EXPECT_EQ(c.config_path, dir / "game.toml");
    EXPECT_EQ(c.project_root, dir.path());

    // The UNC row keeps both leading slashes in the message: folding them into one would name
    // another place.
    const struct { const char* why; std::string path; std::string message; } cases[] = {
        {"a missing file", (dir / "nope.toml").string(), "game config not found: " + (dir / "nope.toml").string()},
        {"a UNC path is kept as given", "//server/share/game.toml", "game config not found: //server/share/game.toml"},
        {"a folder", dir.path().string(), "game config could not be read: " + dir.path().string() + ": not a regular file"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        try {
            load_game_config(k.path);
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), k.message);
        }
    }
}

TEST(ConfigGame, SyntaxErrorNamesTheFile)
{
    TempDir dir;
    // A key with no value ends the document, behind text that loads on its own, so this line is
    // the only error.
    write_file(dir / "game.toml", kBase + "broken = \n");
    try {
        load_game_config(dir / "game.toml");
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        const std::string prefix = "TOML syntax error in " + (dir / "game.toml").string() + ": ";
        const std::string text = e.what();
        EXPECT_EQ(text.substr(0, prefix.size()), prefix);
        EXPECT_GT(text.size(), prefix.size());   // the parser's own description follows
    }
}

//---- executable-header auto-detection ----------------------------------------------------
void put_u32(std::string& b, size_t off, uint32_t v)
{
    // Low byte first, whatever the host's byte order: 0x80010040 becomes 40 00 01 80. off + 4 must
    // not pass the end of b, since operator[] does not check.
    for (size_t i = 0; i < 4; ++i) b[off + i] = static_cast<char>(v >> (8 * i));
}

// A valid PS-X EXE: entry 0x80010040, load 0x80010000, `text` payload bytes,
// and `stack` in the header's stack-base word.
std::string make_exe(uint32_t text, uint32_t stack)
{
    // The header takes 2048 bytes and the payload follows, so the total agrees with the size word
    // at 0x1C. Words not set below read as zero.
    std::string b(2048 + size_t{text}, '\0');
    std::memcpy(b.data(), "PS-X EXE", 8);
    put_u32(b, 0x10, 0x80010040);
    put_u32(b, 0x18, 0x80010000);
    put_u32(b, 0x1C, text);
    put_u32(b, 0x30, stack);
    return b;
}

TEST(ConfigGame, ExecutableHeaderFillsMissingKeys)
{
    // The text size goes up to the next multiple of 0x1000: 0x1234 gives 0x2000, 0x800 gives
    // 0x1000, and 0x2000 stays. A zero stack word counts as not given, hence 0x801FFFF0.
    const struct {
        const char* why;
        std::string exe;        // written as disc/GAME.EXE; empty: no file
        std::string keys;
        uint32_t load, entry, text, stack;
    } cases[] = {
        {"every value from the header, the text size rounded up", make_exe(0x1234, 0), "",
         0x80010000, 0x80010040, 0x2000, 0x801FFFF0},
        {"a whole page stays", make_exe(0x2000, 0), "", 0x80010000, 0x80010040, 0x2000, 0x801FFFF0},
        {"a non-zero stack word is used", make_exe(0x800, 0x801FF000), "", 0x80010000, 0x80010040, 0x1000, 0x801FF000},
        {"keys win over the header", make_exe(0x800, 0x801FF000), "entry_pc = \"0x80010100\"\nstack_base = \"0x80100000\"\n",
         0x80010000, 0x80010100, 0x1000, 0x80100000},
        {"all four keys: a corrupt executable is never read", "PS-X EXE but too short", kAddresses,
         0x80010000, 0x80010100, 0x1000, 0x801FFF00},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        TempDir dir;
        if (!k.exe.empty()) write_file(dir / "disc/GAME.EXE", k.exe);
        write_file(dir / "game.toml", game_with(k.keys) + kRecompiler);
        const GameConfig c = load_game_config(dir / "game.toml");
        EXPECT_EQ(c.load_address, k.load);
        EXPECT_EQ(c.entry_pc, k.entry);
        EXPECT_EQ(c.text_size, k.text);
        EXPECT_EQ(c.stack_base, k.stack);
    }

    // A file that fails the parser's checks gives no header at all.
    TempDir dir;
    std::string bad = make_exe(0x800, 0);
    // The size word still says 0x800 bytes of payload while four are gone, so the file exists but
    // fails the check. That is a different error from a missing executable, whose message names
    // its path.
    bad.resize(bad.size() - 4);                          // size no longer matches the header
    write_file(dir / "disc/GAME.EXE", bad);
    write_file(dir / "game.toml", game_with("") + kRecompiler);
    try {
        load_game_config(dir / "game.toml");
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
    }
}

// Loaded for the program, a title whose executable is only on its disc (no
// file at exe) leaves what the file does not give to the disc's boot EXE;
// for the tools it still fails as before. An executable beside the file is
// read as always.
TEST(ConfigGame, ValuesTheFileLeavesCanWaitForTheDisc)
{
    TempDir dir;
    const struct {
        const char* why;
        std::string game;
        // True when load_address or text_size is missing. The entry and the stack do not force a
        // wait, as each has a fallback; giving just those two, as in the third row, still waits.
        bool waits;
        // What the file does not give reads 0 while waiting, except the stack, which has its
        // fallback, and the entry, which follows a given load address.
        uint32_t load, entry, text, stack;
    } cases[] = {
        {"nothing given", "", true, 0, 0, 0, 0x801FFFF0},
        {"a load address alone: entry follows it", "load_address = \"0x80020000\"\n", true, 0x80020000, 0x80020000, 0,
         0x801FFFF0},
        {"entry and stack given", "entry_pc = \"0x80030000\"\nstack_base = \"0x801FF000\"\n", true, 0, 0x80030000, 0,
         0x801FF000},
        {"load address and text size need no header", "load_address = \"0x80020000\"\ntext_size = \"0x1000\"\n", false,
         0x80020000, 0x80020000, 0x1000, 0x801FFFF0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Overwrites the game.toml of the row before; disc/GAME.EXE does not exist until the loop
        // is done.
        write_file(dir / "game.toml", game_with(c.game) + kRecompiler);
        const GameConfig g = load_game_config(dir / "game.toml", VandroselV4::ExeHeader::from_disc_if_missing);
        EXPECT_EQ(g.exe_header_from_disc, c.waits);
        EXPECT_EQ(g.load_address, c.load);
        EXPECT_EQ(g.entry_pc, c.entry);
        EXPECT_EQ(g.text_size, c.text);
        EXPECT_EQ(g.stack_base, c.stack);
        EXPECT_EQ(g.name, "Test");   // the rest of the file is read on
        if (c.waits) {
            EXPECT_THROW(load_game_config(dir / "game.toml"), std::runtime_error);
        }
    }
    // Now there is an executable, so its header is used even in this mode and nothing waits. The
    // payload of 0x800 makes text_size non-zero.
    write_file(dir / "disc/GAME.EXE", make_exe(0x800, 0));
    write_file(dir / "game.toml", game_with("") + kRecompiler);
    const GameConfig g = load_game_config(dir / "game.toml", VandroselV4::ExeHeader::from_disc_if_missing);
    EXPECT_FALSE(g.exe_header_from_disc);
    EXPECT_NE(g.text_size, 0u);
}

// A relative file is taken beside the configuration when it is there (a
// copied title folder finds its own files), else below the project root.
TEST(ConfigGame, NamedFilesBesideTheFileComeFirst)
{
    TempDir dir;
    fs::create_directory(dir / ".git");   // the project root
    write_file(dir / "title/GAME.EXE", make_exe(0x800, 0));
    write_file(dir / "title/seeds.txt", "");
    // No address keys, so the load succeeds only if the executable is found in title/ and its
    // header read.
    write_file(dir / "title/game.toml", "[game]\nname = \"T\"\nexe = \"GAME.EXE\"\ndiscs = [\"a.cue\", \"b.cue\"]\n"
                                        "[recompiler]\nseeds = \"seeds.txt\"\n");
    // Only a.cue is made. b.cue is found in neither place and still gets the project root's path,
    // so the fallback does not depend on the file being there.
    write_file(dir / "title/a.cue", "");
    const GameConfig g = load_game_config(dir / "title/game.toml");
    EXPECT_EQ(g.project_root, dir.path());
    EXPECT_EQ(g.exe_path, dir / "title/GAME.EXE");
    EXPECT_EQ(g.seeds, dir / "title/seeds.txt");
    ASSERT_EQ(g.discs.size(), 2u);
    EXPECT_EQ(g.discs[0], dir / "title/a.cue");
    EXPECT_EQ(g.discs[1], dir / "b.cue") << "nothing beside the file: the project root's rule";
    EXPECT_NE(g.text_size, 0u);
}

//---- project root ------------------------------------------------------------------------
TEST(ConfigGame, ProjectRootSearch)
{
    TempDir dir;
    // The depth also keeps the folders above dir out of reach, so a marker on the test machine
    // cannot change the first result.
    const fs::path deep = dir / "a/b/c/d/e/f/g/h";    // eight folders below dir
    fs::create_directories(deep);
    // The search needs only this path; the file itself is not written. Markers pile up from here
    // on and none is removed, so each step is checked with the earlier ones still in place, and
    // the order of the steps is part of the test.
    fs::path file = deep / "game.toml";

    // Nothing within reach: the file's own folder.
    EXPECT_EQ(VandroselV4::find_project_root(file), deep);
    // A marker eight levels up (the folder's eighth parent) is out of reach.
    fs::create_directory(dir / ".git");
    EXPECT_EQ(VandroselV4::find_project_root(file), deep);
    // Seven levels up is the last folder examined.
    write_file(dir / "a/CMakeLists.txt", "");
    EXPECT_EQ(VandroselV4::find_project_root(file), dir / "a");
    // The nearest marker wins; any kind of entry counts.
    fs::create_directory(deep.parent_path() / ".gitignore");
    EXPECT_EQ(VandroselV4::find_project_root(file), deep.parent_path());
    // The licence marker beside the file wins over a nearer-looking parent marker.
    write_file(deep / "licenses/vandrosel-LICENSE", "");
    EXPECT_EQ(VandroselV4::find_project_root(file), deep);
    // ... and over a .git beside it.
    fs::create_directory(deep / ".git");
    EXPECT_EQ(VandroselV4::find_project_root(file), deep);

    // A file in cfg/ under a folder holding .git: the outer folder.
    TempDir proj;
    fs::create_directory(proj / ".git");
    write_file(proj / "cfg/game.toml", kBase);
    const GameConfig c = load_game_config(proj / "cfg/game.toml");
    EXPECT_EQ(c.project_root, proj.path());
    // cfg/ holds no disc/GAME.EXE and no seeds.txt, so both names fall back to the project root.
    EXPECT_EQ(c.exe_path, proj / "disc/GAME.EXE");
    EXPECT_EQ(c.seeds, proj / "seeds.txt");
}

//---- shared value readers --------------------------------------------------------------
TEST(ConfigGame, ParseHex)
{
    // Reads like strtoul in base 16: leading blanks, a sign and 0x are optional, and reading stops
    // at the first character that is no hex digit. So 0xg gives 0, from the 0 alone, and
    // 80010000zz drops the zz. The limit is on the value, not on the digits: sixteen digits with
    // leading zeros pass.
    const struct { const char* text; uint32_t value; } good[] = {
        {"0x80010000", 0x80010000}, {"80010000", 0x80010000}, {"  \t0x80010000", 0x80010000},
        {"0x80010000 and more", 0x80010000}, {"80010000zz", 0x80010000}, {"0X1f", 0x1F},
        {"+10", 0x10}, {"-0", 0}, {"0x", 0}, {"0xg", 0}, {"ffffffff", 0xFFFFFFFF},
        {"0x0000000080010000", 0x80010000},
    };
    for (const auto& g : good) {
        SCOPED_TRACE(g.text);
        EXPECT_EQ(VandroselV4::parse_hex(g.text, "k"), g.value);
    }
    // "-1" is out of range on every host, not 0xFFFFFFFF where unsigned long is 32 bits.
    for (const char* bad : {"zz", "", "   ", "-1", "-0x10", "- 1", "x10", "100000000", "0x123456789"}) {
        SCOPED_TRACE(bad);
        try {
            // 100000000 is 2^32, one past the largest accepted value. -0 passes above because it
            // is zero, while -1 and -0x10 are refused. In "- 1" the blank after the sign leaves no
            // digit to read.
            VandroselV4::parse_hex(bad, "recompiler.patch.address");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("config field 'recompiler.patch.address': expected hex string, got '") + bad +
                          "' (stoul)");
        }
    }
}

TEST(ConfigGame, DeriveOutStem)
{
    // A final .exe or .bin goes, in upper or lower case; game.bin.bak and SLUS_012.34 keep their
    // endings. .bin is all extension and gives an empty stem, while bin has no dot and stays.
    const struct { const char* name; const char* stem; } cases[] = {
        {"GAME.EXE", "GAME"}, {"game.BIN", "game"}, {"main.exe", "main"}, {"game.bin.bak", "game.bin.bak"},
        {"SLUS_012.34", "SLUS_012.34"}, {"noext", "noext"}, {".bin", ""}, {"bin", "bin"}, {"", ""},
    };
    for (const auto& k : cases) EXPECT_EQ(VandroselV4::derive_out_stem(k.name), k.stem) << k.name;
}

// Runs `f` and returns the text of the std::runtime_error it throws.
template <typename F>
std::string message_of(F f)
{
    // Just std::runtime_error is caught. Other types, such as the library's type_error or
    // std::out_of_range, pass through and end the test, so those cases need EXPECT_THROW.
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // Matches none of the expected messages, so a missing exception fails the comparison.
    return "(no error)";
}

TEST(ConfigGame, WidescreenValueReaders)
{
    namespace cfg = VandroselV4::cfg;
    const toml::value cone = parse_text(
        "two = [\"0x10\", \"0x20\"]\nhex = [\"0x10\", \"0x20\", \"0x30\"]\nbadhex = [\"1\", \"q\", \"2\"]\n"
        "counts = [0, 2, 4]\nnegative = [0, -1, 4]\nreg = 31\nhigh = 32\n");
    EXPECT_EQ(cfg::read_aspect_cone_hex_triple(cone, "hex", "F"), (std::array<uint32_t, 3>{0x10, 0x20, 0x30}));
    EXPECT_EQ(cfg::read_aspect_cone_count_triple(cone, "counts", "F"), (std::array<uint32_t, 3>{0, 2, 4}));
    EXPECT_EQ(message_of([&] { cfg::read_aspect_cone_hex_triple(cone, "two", "F"); }),
              "F: [widescreen.cull.aspect_cone] two must contain exactly three values");
    // two holds strings, not counts, and the length is still what is reported: it is checked
    // before the elements are converted.
    EXPECT_EQ(message_of([&] { cfg::read_aspect_cone_count_triple(cone, "two", "F"); }),
              "F: [widescreen.cull.aspect_cone] two must contain exactly three values");
    EXPECT_EQ(message_of([&] { cfg::read_aspect_cone_hex_triple(cone, "badhex", "F"); }),
              "config field 'widescreen.cull.aspect_cone.badhex': expected hex string, got 'q' (stoul)");
    EXPECT_EQ(message_of([&] { cfg::read_aspect_cone_count_triple(cone, "negative", "F"); }),
              "F: [widescreen.cull.aspect_cone] negative values must be non-negative");
    EXPECT_THROW(cfg::read_aspect_cone_hex_triple(cone, "absent", "F"), std::out_of_range);

    EXPECT_EQ(cfg::read_aspect_cone_register(cone, "reg", 0, "F"), 31);
    EXPECT_EQ(cfg::read_aspect_cone_register(cone, "absent", 7, "F"), 7);
    EXPECT_EQ(message_of([&] { cfg::read_aspect_cone_register(cone, "high", 0, "F"); }),
              "F: [[widescreen.cull.aspect_cone.sites]] high must be in [0, 31]");
    // The fallback is checked like a written value, so a bad default passed by the code is refused
    // too; read_bg2d_count below does not do this.
    EXPECT_EQ(message_of([&] { cfg::read_aspect_cone_register(cone, "absent", 32, "F"); }),
              "F: [[widescreen.cull.aspect_cone.sites]] absent must be in [0, 31]");

    const toml::value cull = parse_text("bias_sites = [\"0x80010000\", \"0x80010000\"]\nbad = [\"xyz\"]\n");
    // Starts with an entry, to show that the reader appends and does not clear. The address listed
    // twice is kept twice.
    std::vector<uint32_t> list{1};
    cfg::read_cull_site_list(cull, "absent", list);
    EXPECT_EQ(list, (std::vector<uint32_t>{1}));
    cfg::read_cull_site_list(cull, "bias_sites", list);
    EXPECT_EQ(list, (std::vector<uint32_t>{1, 0x80010000, 0x80010000}));
    EXPECT_EQ(message_of([&] { cfg::read_cull_site_list(cull, "bad", list); }),
              "config field 'widescreen.cull.bad': expected hex string, got 'xyz' (stoul)");

    const toml::value bg2d = parse_text("one = 1\nmax = 4294967295\nzero = 0\nneg = -1\nwide = 4294967296\n"
                                        "word = \"0x800971F8\"\nbadword = \"g\"\nnum = 5\n");
    EXPECT_EQ(cfg::read_bg2d_count(bg2d, "one", 64), 1u);
    EXPECT_EQ(cfg::read_bg2d_count(bg2d, "max", 64), 0xFFFFFFFFu);
    EXPECT_EQ(cfg::read_bg2d_count(bg2d, "absent", 0), 0u);   // the fallback is not checked
    // zero and neg fall below the range, and wide is 2^32, one past max, which a plain cast to 32
    // bits would turn into 0.
    for (const char* key : {"zero", "neg", "wide"})
        EXPECT_EQ(message_of([&] { cfg::read_bg2d_count(bg2d, key, 64); }),
                  std::string("widescreen.bg2d.") + key + " must be a positive 32-bit integer");
    EXPECT_EQ(cfg::read_bg2d_word(bg2d, "word"), 0x800971F8u);
    EXPECT_EQ(cfg::read_bg2d_word(bg2d, "absent"), 0u);
    EXPECT_EQ(message_of([&] { cfg::read_bg2d_word(bg2d, "badword"); }),
              "config field 'widescreen.bg2d.badword': expected hex string, got 'g' (stoul)");
    // A hex word must be a string; the library refuses the integer before it could be read as hex.
    EXPECT_THROW(cfg::read_bg2d_word(bg2d, "num"), toml::type_error);
    EXPECT_THROW(cfg::read_bg2d_count(bg2d, "word", 1), toml::type_error);
}

//---- nesting guard ------------------------------------------------------------------------
TEST(ConfigGame, NestingDepthOfValidDocuments)
{
    // Each part of a key or header adds one level and so does each step into an array; braces add
    // none, only the keys in them. In a = {b.c = [1, {d = 2}], e = 3} that is a, b, c, the array
    // and d: 5. [[a.b]] counts its array too, so c lies at 4. An empty array adds nothing.
    const struct { const char* why; std::string text; int depth; } cases[] = {
        {"nothing", "# [[[[\n\n", 0},
        {"a key", "a = 1\n", 1},
        {"dotted key", "a.b . \"c.d\" = 1\n", 3},
        {"table header", "[a.b]\nc = 1\n", 3},
        {"array of tables", "[[a.b]]\nc = 1\n", 4},
        {"empty header", "[a]\n", 1},
        {"nested arrays", "a = [[1], [[2]], []]\n", 4},
        {"empty array", "a = []\n", 1},
        {"inline tables", "a = {b.c = [1, {d = 2}], e = 3}\n", 5},
        {"multi-line array", "a = [\n  [1],  # [[[[\n  2,\n]\nb = 1\n", 3},
        {"brackets in strings",
         "a = \"[[[\\\"[[\"\nb = '[[[['\nc = \"\"\"[[\n[[\\\"\"\"[[\"\"\"\nd = '''[[\n''''\n", 1},
        {"quoted key with brackets", "\"[[a]]\".b = 1\n", 2},
        {"header then key", "[x]\na.b = {c = 1}\n", 4},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        EXPECT_EQ(VandroselV4::cfg::toml_nesting_depth(k.text, 1000), k.depth);
        EXPECT_NO_THROW(parse_text(k.text));   // each case is valid TOML
    }
}

TEST(ConfigGame, DeepNestingIsRefusedBeforeParsing)
{
    // The key x is a level as well: 63 brackets make 64 levels, the most allowed, and 64 make 65.
    const auto nested = [](int levels) {
        const size_t n = static_cast<size_t>(levels);
        return "x = " + std::string(n, '[') + "1" + std::string(n, ']') + "\n";
    };
    const auto dotted = [](int parts) {
        std::string key = "k";
        for (int i = 1; i < parts; ++i) key += ".k";
        return key;
    };
    const auto repeat = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    };
    const std::string too_deep = "TOML syntax error in {P}: tables, arrays and dotted keys nested deeper than 64 levels";
    // nested(63) passes ahead of kBase, at the top of the file, but fails behind it, where it
    // falls into the table opened last and that header adds a level. The last row adds about
    // 200,000 bytes of brackets and newlines on short lines, inside the size limits, so the depth
    // alone decides.
    run_rows({
        fields("63 array levels under a key", nested(63) + kBase, [](const GameConfig&) {}),
        fields("64 dotted parts", dotted(64) + " = 1\n" + kBase, [](const GameConfig&) {}),
        fails("64 array levels under a key", nested(64) + kBase, too_deep),
        fails("65 dotted parts", dotted(65) + " = 1\n" + kBase, too_deep),
        fails("a table's keys count its header", kBase + nested(63), too_deep),
        fails("a header of 65 parts", kBase + "[" + dotted(65) + "]\n", too_deep),
        fails("inline tables", kBase + "x = " + repeat("{a = ", 70) + "1" + std::string(70, '}') + "\n", too_deep),
        fails("fifty thousand brackets, one a line", kBase + "x = " + repeat("[\n", 50000) + "1" + repeat("\n]", 50000) + "\n",
              too_deep),
    });
}

// A long list on one line once cost the parser minutes (each item scans its
// line): the size, line and separator limits refuse such a file first, with
// the file, the line and the limit named.
TEST(ConfigGame, OversizedFilesAndLinesAreRefusedBeforeParsing)
{
    const auto discs = [](int n, const char* sep) {
        std::string out = "discs = [\"d0.cue\"";
        for (int i = 1; i < n; ++i) out += std::string(sep) + "\"d" + std::to_string(i) + ".cue\"";
        return out + "]\n";
    };
    const std::string game_head = kGame.substr(0, kGame.find('\n') + 1);   // "[game]\n"
    // The 20,000 entries break both line limits and the byte count is reported; the - 1 leaves the
    // newline out of it. The 1,000 entries take 10,899 bytes, below 16384, so there only the item
    // limit can refuse them. The last row adds nothing but empty lines and fails on the file size.
    run_rows({
        fields("200 discs on one line", game_head + discs(200, ", ") + kGame.substr(game_head.size()) + kRecompiler,
               [](const GameConfig& c) { EXPECT_EQ(c.discs.size(), 200u); }),
        fails("20,000 discs on one line", game_head + discs(20000, ","),
              "{P} is over a TOML size limit: line 2 is " + std::to_string(discs(20000, ",").size() - 1) +
                  " bytes long, more than the 16384 bytes a line may have"),
        fails("1,000 discs on one line", game_head + discs(1000, ","),
              "{P} is over a TOML size limit: line 2 holds more than 256 comma-separated items; split the list over "
              "several lines"),
        fails("a file past 256 KiB, never read whole", kBase + std::string(300000, '\n'),
              "game config could not be read: {P}: " + std::to_string(kBase.size() + 300000) +
                  " bytes, more than the 262144 bytes a TOML file may have"),
    });
}

TEST(ConfigGame, InvalidUtf8IsRefusedBeforeParsing)
{
    // The offset is that of the first byte of the faulty sequence, not of the byte that breaks it:
    // E2 82 after "ok" gives 2. -1 means valid. F4 8F BF BF is U+10FFFF, the last code point, and
    // F4 90 80 80 would be the value after it.
    const struct { const char* why; std::string text; std::ptrdiff_t offset; } cases[] = {
        {"ASCII", "a = 1", -1},
        {"two, three and four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE \xF4\x8F\xBF\xBF", -1},
        {"Latin-1", "caf\xE9", 3},
        {"a stray continuation byte", "ab\x80", 2},
        {"an overlong NUL", "\xC0\x80", 0},
        {"an overlong three-byte form", "x\xE0\x80\xAF", 1},
        {"a surrogate", "\xED\xA0\x80", 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"cut short", "ok\xE2\x82", 2},
    };
    for (const auto& k : cases) EXPECT_EQ(VandroselV4::cfg::utf8_error_offset(k.text), k.offset) << k.why;

    // 7 bytes of header line and 8 up to the quote; with caf that puts the bad byte at 18.
    const std::string lead = "[game]\nname = '";      // 15 bytes before the bad one
    // Offsets count from the start of the file, not of the line: a = ''' and its newline are 8
    // bytes, so FF lies at 8.
    run_rows({
        fields("UTF-8 text is kept", "[game]\nname = 'Glimmerfall \xE2\x80\x94 Arena'\nexe = \"e\"\n" + kAddresses + kRecompiler,
               [](const GameConfig& c) { EXPECT_EQ(c.name, "Glimmerfall \xE2\x80\x94 Arena"); }),
        fails("Latin-1 in a literal string", lead + "caf\xE9'\n",
              "TOML syntax error in {P}: invalid UTF-8 at byte offset 18"),
        fails("a bad byte in a multi-line literal string", "a = '''\n\xFF'''\n" + kBase,
              "TOML syntax error in {P}: invalid UTF-8 at byte offset 8"),
    });
}

}  // namespace
