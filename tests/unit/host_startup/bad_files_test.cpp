// bad_files_test.cpp - the real program (and the recompiler's tool, where the
// title configuration's message comes from the shared loader) started on the
// files a player gets wrong: each run must say what is wrong with which file,
// name the line or the value, and leave every byte the player wrote as it was.
//
// Each case runs in a folder of its own holding a hard link to the program,
// so the files it reads and writes beside itself are the case's. A folder
// that cannot be written is made so for the superuser too (who ignores
// permission bits): a folder whose name leads through a regular file, or the
// program's folder mounted read-only in a mount namespace of the child's own
// (unshare -m); without the superuser, permission bits do.
#include "host_test_support.h"

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <map>

using namespace host_test;

namespace {

const fs::path kBin = fs::path(VANDROSEL_BINARY_DIR) / "bin";
const fs::path kBios = kBin / "bios" / "openbios.bin";
const fs::path kTestDisc = kBin / "testdisc";

struct Case {
    const char* name;
    // Writes the player's files into dir; the run's arguments after the program.
    std::function<std::vector<std::string>(const fs::path& dir)> setup;
    std::vector<std::string> said = {};       // texts the output holds ("{D}" is the case's folder)
    std::vector<std::string> not_said = {};   // texts it must not hold
    int exit_code = 0;                   // -1: any
    enum Kind { program, program_read_only, tool } kind = program;
};

std::string in_dir(std::string text, const fs::path& dir)
{
    for (size_t at = text.find("{D}"); at != std::string::npos; at = text.find("{D}", at))
        text.replace(at, 3, dir.string());
    return text;
}

std::vector<std::string> play(const fs::path& disc, std::vector<std::string> more = {})
{
    std::vector<std::string> args{"--no-launcher", "--bios", kBios.string(), "--disc", disc.string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The test disc's files, linked into dir (the folder a player copied): the
// disc, and with title also its title configuration and the files it names.
void copy_test_disc(const fs::path& dir, bool title)
{
    for (const char* f : {"vandrosel-test.cue", "vandrosel-test.bin", "game.toml", "testdisc.exe", "seeds.txt"})
        if (title || std::string(f).rfind("vandrosel-test", 0) == 0) fs::create_hard_link(kTestDisc / f, dir / f);
}

const Case kCases[] = {
    {"keybinds_unknown_key_name",
     [](const fs::path& d) {
         write_file(d / "keybinds.ini", "[player1]\ncircle = S\ncross = NoSuchKeyName\ntriangle = A, NoSuchKey2\n"
                                        "crosss = X\n");
         return play(kTestDisc / "vandrosel-test.cue");
     },
     {"[Keybinds] {D}/keybinds.ini line 3: the key name \"NoSuchKeyName\" is not understood; cross keeps its default "
      "key X\n",
      "[Keybinds] {D}/keybinds.ini line 4: the key name \"NoSuchKey2\" is not understood; triangle gets no second key\n",
      "[Keybinds] {D}/keybinds.ini line 5: \"crosss\" is not a pad input; the line is ignored\n"},
     {"[Keybinds] Wrote"}},
    {"input_unknown_source_name",
     [](const fs::path& d) {
         write_file(d / "input.ini", "[mapping]\ncross = nosuchbutton\ncircle = b, bogus+\n");
         return play(kTestDisc / "vandrosel-test.cue");
     },
     {"vandrosel input: {D}/input.ini line 2: no gamepad source is named \"nosuchbutton\"; cross keeps its mapping\n",
      "vandrosel input: {D}/input.ini line 3: no gamepad source is named \"bogus+\"; circle uses the others\n"}},
    {"config_ini_fifo",
     [](const fs::path& d) {
         // No writer: a reader that opened it plainly would hold the start.
         EXPECT_EQ(mkfifo((d / "config.ini").c_str(), 0600), 0);
         return play(kTestDisc / "vandrosel-test.cue");
     },
     {"vandrosel: {D}/config.ini is not read: it is a FIFO, not a regular file; its settings keep their defaults\n"}},
    {"card_folder_cannot_be_written",
     [](const fs::path& d) {
         write_file(d / "blocker", "a regular file where the card folder's parent should be\n");
         write_file(d / "settings.toml", "[memcard]\ndir = \"" + (d / "blocker" / "cards").string() + "\"\n");
         return play(kTestDisc / "vandrosel-test.cue");
     },
     {"memory card 1: could not create {D}/blocker/cards/card1.mcd (Not a directory)\n",
      "vandrosel: the folder for memory cards and save states {D}/blocker/cards cannot be written (Not a directory): "
      "they are not saved\n"}},
    {"program_folder_read_only",
     [](const fs::path& d) {
         write_file(d / "settings.toml", "[audio]\nvolume = 80\n");
         write_file(d / "mods" / "state.toml", "format_version = 2\n");   // as a bin/ that has run once has it
         return play(kTestDisc / "vandrosel-test.cue");
     },
     {"vandrosel: the program's folder {D} cannot be written (",
      "): settings.toml, keybinds.ini and input.ini are not saved, nor are the memory cards and save states\n"},
     {},
     0,
     Case::program_read_only},
    {"mods_state_to_rewrite_in_a_read_only_folder",
     [](const fs::path& d) {
         write_file(d / "mods" / "state.toml", "format_version = 1\n");   // an older file is written anew
         return play(kTestDisc / "vandrosel-test.cue", {"--headless"});
     },
     {"vandrosel: the mod selections are not saved (nothing was changed): cannot write a temporary file for "
      "{D}/mods/state.toml: ",
      ". Make the mods folder writable, or run the program from a folder you can write to, to change mods\n"},
     {},
     0,
     Case::program_read_only},
    {"program_folder_read_only_before_its_first_run",
     [](const fs::path& d) {
         // The build's own mods folder and no state.toml: nothing chosen, so nothing to save.
         fs::copy(kBin / "mods", d / "mods", fs::copy_options::recursive | fs::copy_options::create_hard_links);
         return play(kTestDisc / "vandrosel-test.cue");
     },
     {"vandrosel: the program's folder {D} cannot be written (",
      "): settings.toml, keybinds.ini and input.ini are not saved, nor are the memory cards and save states\n"},
     {"cannot launch with selected mods", "mod selections are not saved"},
     0,
     Case::program_read_only},
    {"bios_short_by_one_kib",
     [](const fs::path& d) {
         write_file(d / "short.bin", std::string(511 * 1024, '\x5A'));
         std::vector<std::string> a = play(kTestDisc / "vandrosel-test.cue", {"--headless"});
         a[2] = (d / "short.bin").string();
         return a;
     },
     {"BIOS Mismatch: That BIOS (523,264 bytes, CRC32 ",
      "is not an image this build can run: a PlayStation BIOS image is exactly 524,288 bytes (512 KiB).\n\nThis "
      "build accepts:\n- SCPH-1001 (524,288 bytes, CRC32 37157331), ",
      "\n- any other image of 524,288 bytes, run interpreted\n", "\nFile: {D}/short.bin\n"},
     {"ships its own BIOS)"},
     -1},
    {"disc_empty_image",
     [](const fs::path& d) {
         write_file(d / "empty.bin", "");
         return play(d / "empty.bin", {"--headless"});
     },
     {"Disc Could Not Be Mounted: The disc image was found, but the CD-ROM drive could not mount it",
      "\"{D}/empty.bin\" is an empty file (0 bytes): it holds no data track.\n"},
     {"will try to run it anyway", "verified", "FILE line"},
     1},
    {"disc_text_file_ends_the_run",
     [](const fs::path& d) {
         write_file(d / "notes.iso", "these are notes, not a disc image\n");
         return play(d / "notes.iso", {"--headless"});
     },
     {"Disc Image Warning: No ISO9660 CD001 header",
      "The runtime will try to run it anyway.\n\nSelected path:\n{D}/notes.iso\n",
      "Disc Cannot Boot: The disc \"notes.iso\" started no game: No ISO9660 CD001 header was found",
      "Selected path:\n{D}/notes.iso\n\nFreeze dump: {D}/psx_freeze_dump_"},
     {"Mounted as:"},
     1},
    {"disc_text_cue_sheet_falls_back_to_the_image_beside_it",
     [](const fs::path& d) {
         write_file(d / "notes.cue", "these are notes, not a cue sheet\n");
         write_file(d / "notes.iso", "these are notes, not a disc image\n");
         return play(d / "notes.cue", {"--headless"});
     },
     {"Disc Image Warning: The cue sheet \"notes.cue\" does not resolve to a usable BINARY payload; falling back to "
      "\"notes.iso\". CD audio tracks described by the cue will not be available.\n\nNo ISO9660 CD001 header",
      "The runtime will try to run it anyway.\n\nSelected path:\n{D}/notes.cue\nMounted as:\n{D}/notes.iso\n",
      "Disc Cannot Boot: The disc \"notes.iso\" started no game: ",
      "Selected path:\n{D}/notes.cue\nMounted as:\n{D}/notes.iso\n\nFreeze dump: "},
     {},
     1},
    {"disc_empty_cue_sheet_beside_an_empty_image",
     [](const fs::path& d) {
         write_file(d / "empty.cue", "");
         write_file(d / "empty.iso", "");
         return play(d / "empty.cue", {"--headless"});
     },
     {"Disc Could Not Be Mounted: ", "\"{D}/empty.iso\" is an empty file (0 bytes)",
      "Selected path:\n{D}/empty.cue\nTried in its place:\n{D}/empty.iso\n\nThe cue sheet \"empty.cue\" does not "
      "resolve to a usable BINARY payload; falling back to \"empty.iso\"."},
     {"will try to run it anyway", "Mounted as:"},
     1},
    {"disc_text_cue_sheet_with_the_titles_configuration",
     [](const fs::path& d) {
         // The title's own game.toml: its program is read from the disc,
         // which this image has none of, so the disc is refused before
         // anything is mounted.
         fs::copy_file(fs::path(VANDROSEL_SOURCE_DIR) / "game.toml", d / "game.toml");
         write_file(d / "notes.cue", "these are notes, not a cue sheet\n");
         write_file(d / "notes.iso", "these are notes, not a disc image\n");
         return play(d / "notes.cue", {"--headless", "--game", (d / "game.toml").string()});
     },
     {"Disc Image Warning: The cue sheet \"notes.cue\" does not resolve to a usable BINARY payload; falling back to "
      "\"notes.iso\".",
      "Disc Not Playable: The disc cannot be played: ",
      ".\n\nSelected path:\n{D}/notes.cue\nTried in its place:\n{D}/notes.iso\n"},
     {"Selected path:\n{D}/notes.iso"},
     1},
    {"disc_cue_sheet_naming_a_missing_file",
     [](const fs::path& d) {
         write_file(d / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
         return play(d / "game.cue", {"--headless"});
     },
     {"Disc Could Not Be Mounted: ",
      "The cue sheet \"game.cue\" references files that are not next to it: \"game.bin\"."},
     {"will try to run it anyway"},
     1},
    {"disc_damaged_sbi",
     [](const fs::path& d) {
         copy_test_disc(d, false);
         // One record of type 2 (a record of another kind than a whole Q).
         write_file(d / "vandrosel-test.sbi", std::string("SBI\0", 4) + "\x01\x01\x01\x02" + std::string(10, '\0'));
         return play(d / "vandrosel-test.cue", {"--headless"});
     },
     {"Disc Could Not Be Mounted: ",
      "The SBI file \"{D}/vandrosel-test.sbi\" record 1 is not of type 1 (a whole Q record).\n"},
     {"FILE line", "verified"},
     1},
    {"title_copied_folder_finds_its_files",
     [](const fs::path& d) {
         copy_test_disc(d, true);
         return std::vector<std::string>{"config-hash", "--game-toml", (d / "game.toml").string()};
     },
     {"game_id=TKRZ-00417\n"},
     {},
     0,
     Case::tool},
    {"title_exe_on_the_disc_only",
     [](const fs::path& d) {
         // The title's form: exe names the boot EXE as it sits on the disc,
         // which the program reads from there; the shard cache's key is the
         // same without it.
         copy_test_disc(d, true);
         fs::remove(d / "testdisc.exe");
         return std::vector<std::string>{"config-hash", "--game-toml", (d / "game.toml").string()};
     },
     {"game_id=TKRZ-00417\nconfig_hash=0x"},
     {"does not exist"},
     0,
     Case::tool},
};

// Every regular file below dir with its bytes (the links to the build's
// files included: they must not change either).
std::map<fs::path, std::string> files_of(const fs::path& dir)
{
    std::map<fs::path, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[e.path()] = slurp(e.path());
    return out;
}

bool can_mount_read_only(void) { return std::system("unshare -m true >/dev/null 2>&1") == 0; }

class BadFiles : public testing::TestWithParam<Case> {};

// Names a case by its name in failure messages and test lists.
[[maybe_unused]] void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

TEST_P(BadFiles, SaysWhatIsWrongAndChangesNothingThePlayerWrote)
{
    const Case& c = GetParam();
    if (!fs::exists(kTestDisc / "vandrosel-test.cue") || !fs::exists(kTestDisc / "testdisc.exe"))
        GTEST_SKIP() << "no test disc in this build";
    TempDir tmp;
    const fs::path dir = tmp.path();
    std::vector<std::string> args = c.setup(dir);
    const std::map<fs::path, std::string> before = files_of(dir);

    fs::path program = kBin / (c.kind == Case::tool ? "psx-recomp" : "vandrosel");
    if (c.kind != Case::tool) {
        fs::create_hard_link(program, dir / "vandrosel");
        program = dir / "vandrosel";
    }
    const std::vector<std::string> env{"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy"};
    RunResult r;
    if (c.kind == Case::program_read_only && geteuid() == 0) {
        if (!can_mount_read_only()) GTEST_SKIP() << "the superuser writes anywhere, and no mount namespace is had here";
        const std::string d = dir.string();
        std::vector<std::string> wrapped{"-m", "sh", "-c",
                                         "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && "
                                         "exec \"$0/vandrosel\" \"$@\"",
                                         d};
        wrapped.insert(wrapped.end(), args.begin(), args.end());
        r = run_exe("/usr/bin/unshare", wrapped, dir, env);
    } else if (c.kind == Case::program_read_only) {
        std::vector<fs::path> folders{dir};   // the folders below it too, as a read-only mount has them
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_directory()) folders.push_back(e.path());
        for (const fs::path& f : folders) ASSERT_EQ(chmod(f.c_str(), 0555), 0);
        r = run_exe(program, args, dir, env);
        for (const fs::path& f : folders) chmod(f.c_str(), 0700);
    } else {
        r = run_exe(program, args, dir, env);
    }

    if (c.exit_code >= 0) {
        EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    }
    for (const std::string& s : c.said) EXPECT_NE(r.output.find(in_dir(s, dir)), std::string::npos) << s << "\n" << r.output;
    for (const std::string& s : c.not_said) EXPECT_EQ(r.output.find(in_dir(s, dir)), std::string::npos) << s << "\n" << r.output;
    for (const auto& [path, bytes] : before) {
        SCOPED_TRACE(path.string());
        EXPECT_TRUE(fs::exists(path));
        EXPECT_EQ(slurp(path), bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BadFiles, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
