// bios_profiles_test.cpp - reading BIOS profiles: the program table and its
// image, [recompiler] with its lists, the refusals and their texts, and the
// image file look-up by model token.
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

#include "bios_profiles.h"
#include "config_rows.h"

namespace {

using namespace config_test;
using VandroselV4::BiosProfile;
using VandroselV4::load_bios_config;

// This is the smallest program table the loader accepts. Its text ends with [program] still open,
// so a row may append bare keys such as id or entry_pc straight after it; once another table
// header has been appended, such keys would land in that table instead.
const std::string kProgram =
    "[program]\nname = \"OpenBIOS\"\nrom = \"bios/openbios.bin\"\nload_address = \"0xBFC00000\"\n"
    "text_size = \"0x80000\"\n";
// Rows append it last or follow it with [recompiler.*] subtables. The row that fills every list
// writes its own [recompiler] header instead, because TOML refuses a table that is defined twice.
const std::string kRecompiler = "[recompiler]\nseeds = \"seeds/bios.txt\"\n";

// One profile text with its expected outcome. A set check means the load must succeed and the
// result is handed to it; a null check means the load must throw a std::runtime_error whose full
// text equals the message.
struct ProfileRow {
    const char*                             why;
    std::string                             toml;
    std::function<void(const BiosProfile&)> check;   ///< null: `message` is expected
    std::string                             message = {}; ///< "{P}" is the profile's absolute path
};

// Gives each row a fresh directory, so files from one row cannot influence the next. Only
// std::runtime_error is caught here; std::out_of_range is a logic_error and would leave the loop
// with the remaining rows unrun, so errors of that kind are tested in LibraryErrors.
void run(const std::vector<ProfileRow>& rows)
{
    for (const ProfileRow& row : rows) {
        SCOPED_TRACE(row.why);
        TempDir dir;
        // The profile is written one folder below this marker, and project_root is expected to be
        // the folder holding .git, not the profile's own. Without the marker that expectation
        // would have nothing to rest on.
        fs::create_directory(dir / ".git");
        const fs::path file = dir / "profiles" / "openbios.toml";
        write_file(file, row.toml);
        try {
            const BiosProfile p = load_bios_config(file);
            // This must come before the call of row.check below, since calling an empty
            // std::function throws std::bad_function_call.
            if (!row.check) {
                ADD_FAILURE() << "loaded, but a failure was expected";
                continue;
            }
            EXPECT_EQ(p.config_path, file);
            EXPECT_EQ(p.project_root, dir.path());
            row.check(p);
        } catch (const std::runtime_error& e) {
            // The whole text is compared, so rewording a loader message means changing its row as
            // well.
            if (row.check) ADD_FAILURE() << e.what();
            else EXPECT_EQ(std::string(e.what()), with_path(row.message, file.string()));
        }
    }
}

TEST(BiosProfiles, FieldRows)
{
    run({
        {"a minimal profile", kProgram + kRecompiler,
         [](const BiosProfile& p) {
             EXPECT_EQ(p.name, "OpenBIOS");
             EXPECT_EQ(p.id, "");
             // Relative paths are joined to the project root, not to the profiles folder in which
             // the TOML file lies.
             EXPECT_EQ(p.rom_path, p.project_root / "bios/openbios.bin");
             EXPECT_EQ(p.load_address, 0xBFC00000u);
             EXPECT_EQ(p.entry_pc, 0xBFC00000u) << "entry_pc defaults to load_address";
             EXPECT_EQ(p.text_size, 0x80000u);
             EXPECT_EQ(p.sha256, "");
             EXPECT_FALSE(p.redistributable);
             EXPECT_EQ(p.seeds, p.project_root / "seeds/bios.txt");
             // Neither out_dir nor strict nor out_stem is in the text, so these are defaults: the
             // generated folder under the root, strict on, and the image's file name without its
             // extension, bios/openbios.bin giving openbios.
             EXPECT_EQ(p.out_dir, p.project_root / "generated");
             EXPECT_TRUE(p.strict);
             EXPECT_EQ(p.out_stem, "openbios");
             EXPECT_TRUE(p.bios_vectors.empty() && p.bios_aliases.empty() && p.copy_ranges.empty() &&
                         p.install_slots.empty());
             EXPECT_EQ(p.shell_entry_phys, 0u);
         }},
        {"[program] wins over [game]", kProgram + "[game]\nname = \"Other\"\n" + kRecompiler,
         [](const BiosProfile& p) { EXPECT_EQ(p.name, "OpenBIOS"); }},
        {"[game] alone", "[game]\nname = \"G\"\nexe = \"g.exe\"\nload_address = \"0\"\ntext_size = \"0\"\n" + kRecompiler,
         [](const BiosProfile& p) {
             EXPECT_EQ(p.name, "G");
             // With no rom key, exe supplies both the image path and the stem.
             EXPECT_EQ(p.rom_path, p.project_root / "g.exe");
             EXPECT_EQ(p.out_stem, "g");
         }},
        {"rom wins over exe",
         "[program]\nname = \"B\"\nexe = \"a.exe\"\nrom = \"x/y/SCPH1001.BIN\"\nload_address = \"0\"\ntext_size = \"0\"\n" +
             kRecompiler,
         [](const BiosProfile& p) {
             // Both keys are present, with exe written first, so the result shows that rom is
             // preferred by name and not by position. The file name's upper case is kept.
             EXPECT_EQ(p.rom_path, p.project_root / "x/y/SCPH1001.BIN");
             EXPECT_EQ(p.out_stem, "SCPH1001") << "derived from the last component only";
         }},
        {"the image table and every [recompiler] list",
         kProgram + "id = \"ob\"\nentry_pc = \"0xBFC00100\"\n[program.image]\nsha256 = \"abc\"\nredistributable = true\n"
                    "[recompiler]\nseeds = \"/abs/seeds.txt\"\nout_dir = \"out\"\nstrict = false\nout_stem = \"stem\"\n"
                    "[[recompiler.bios_vectors]]\nram_addr = \"0xA0\"\nindex_reg = 9\ntable_rom_addr = \"0xBFC10000\"\n"
                    "table_count = 4294967297\n"
                    "[[recompiler.bios_vectors]]\nram_addr = \"0xB0\"\nindex_reg = 9\ntable_rom_addr = \"0xBFC20000\"\n"
                    "table_count = 3\ntable_ram_addr = \"0x200\"\n"
                    "[[recompiler.bios_aliases]]\nram_addr = \"0x1000\"\ntarget_key = \"0xBFC00000\"\n"
                    "[recompiler.address_model]\nnormalize_mask = \"1FFFFFFF\"\n"
                    "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"0xBFC10000\"\nrom_hi = \"0xBFC18000\"\n"
                    "ram_lo = \"0x500\"\nruntime_base = \"0x80000500\"\ndispatch_key = \"ram\"\nkernel_bless = true\n"
                    "[[recompiler.address_model.copy]]\nname = \"shell\"\nrom_lo = \"1\"\nrom_hi = \"2\"\nram_lo = \"3\"\n"
                    "runtime_base = \"4\"\ndispatch_key = \"rom\"\n"
                    "[[recompiler.install_slots]]\nram_addr = \"0x80030000\"\n"
                    "[[recompiler.install_slots]]\nram_addr = \"0x80031000\"\nlen = \"0x20\"\nresume = \"none\"\n"
                    "[recompiler.runtime_exports]\nshell_entry_phys = \"0x30000\"\ndeliver_event_ret = \"0xBFC0D000\"\n",
         [](const BiosProfile& p) {
             EXPECT_EQ(p.id, "ob");
             // An explicit entry_pc replaces the default, which would have been the load address
             // 0xBFC00000.
             EXPECT_EQ(p.entry_pc, 0xBFC00100u);
             EXPECT_EQ(p.sha256, "abc");
             EXPECT_TRUE(p.redistributable);
             // An absolute path is kept as written, while the relative out_dir on the next line is
             // still joined to the root.
             EXPECT_EQ(p.seeds, fs::path("/abs/seeds.txt"));
             EXPECT_EQ(p.out_dir, p.project_root / "out");
             EXPECT_FALSE(p.strict);
             EXPECT_EQ(p.out_stem, "stem");
             ASSERT_EQ(p.bios_vectors.size(), 2u);
             // The table_count in the text is 4294967297, which is 2^32 + 1, and the expected 1 is
             // its low 32 bits: the count is narrowed, not refused. The missing table_ram_addr
             // reads as 0.
             EXPECT_EQ(p.bios_vectors[0], (VandroselV4::BiosVector{0xA0, 9, 0xBFC10000, 1, 0}));
             EXPECT_EQ(p.bios_vectors[1], (VandroselV4::BiosVector{0xB0, 9, 0xBFC20000, 3, 0x200}));
             ASSERT_EQ(p.bios_aliases.size(), 1u);
             EXPECT_EQ(p.bios_aliases[0], (VandroselV4::BiosAlias{0x1000, 0xBFC00000}));
             ASSERT_EQ(p.copy_ranges.size(), 2u);
             // The row also gives normalize_mask as 1FFFFFFF without a 0x prefix, and the load
             // accepts it. The two closing flags come from dispatch_key and kernel_bless: "ram"
             // with true yields two trues here, and "rom" with kernel_bless left out yields two
             // falses in the next range.
             EXPECT_EQ(p.copy_ranges[0],
                       (VandroselV4::AddressCopyRange{"kernel", 0xBFC10000, 0xBFC18000, 0x500, 0x80000500, true, true}));
             EXPECT_EQ(p.copy_ranges[1], (VandroselV4::AddressCopyRange{"shell", 1, 2, 3, 4, false, false}));
             ASSERT_EQ(p.install_slots.size(), 2u);
             // Only ram_addr is given for this slot, so the length of 16 and the JALR resume are
             // the defaults. The second slot sets both and must keep them.
             EXPECT_EQ(p.install_slots[0], (VandroselV4::InstallSlot{0x80030000, 16, VandroselV4::BIOS_RESUME_JALR}));
             EXPECT_EQ(p.install_slots[1], (VandroselV4::InstallSlot{0x80031000, 0x20, VandroselV4::BIOS_RESUME_NONE}));
             EXPECT_EQ(p.shell_entry_phys, 0x30000u);
             EXPECT_EQ(p.deliver_event_ret, 0xBFC0D000u);
         }},
        {"an [image] table at the top level is not read", kProgram + "[image]\nsha256 = \"abc\"\nredistributable = true\n" + kRecompiler,
         [](const BiosProfile& p) { EXPECT_EQ(p.sha256, ""); EXPECT_FALSE(p.redistributable); }},
        {"an absent normalize_mask is accepted", kProgram + kRecompiler + "[recompiler.address_model]\n",
         [](const BiosProfile& p) { EXPECT_TRUE(p.copy_ranges.empty()); }},
    });
}

TEST(BiosProfiles, RefusalRows)
{
    // Every row has a null check, so each must fail with exactly its message. The [runtime] row is
    // otherwise valid and its table is empty, so the mere presence of the header is refused.
    // Keywords are matched by case: "RAM" and "JALR" fail where "ram" and "jalr" pass. The slot
    // address is printed in upper case, 0x8003abc0 becoming 0x8003ABC0, and the hex error names
    // the field but carries no profile path.
    run({
        {"an empty [runtime] table",
         kProgram + kRecompiler + "[runtime]\n", nullptr,
         "{P}: a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. Runtime options "
         "belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
         "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
         "kernel-call HLE tier.)"},
        {"no program table", kRecompiler, nullptr, "{P}: missing [program] (or [game]) block"},
        {"no rom or exe", "[program]\nname = \"B\"\n" + kRecompiler, nullptr, "{P}: [program] missing 'rom' or 'exe' field"},
        {"no [recompiler]", kProgram, nullptr, "{P}: missing [recompiler] block"},
        {"no seeds", kProgram + "[recompiler]\n", nullptr, "{P}: [recompiler] missing 'seeds' field"},
        {"another normalize_mask", kProgram + kRecompiler + "[recompiler.address_model]\nnormalize_mask = \"0x0FFFFFFF\"\n",
         nullptr, "{P}: address_model.normalize_mask must be 0x1FFFFFFF"},
        {"dispatch_key RAM",
         kProgram + kRecompiler + "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"1\"\nrom_hi = \"2\"\n"
                                  "ram_lo = \"3\"\nruntime_base = \"4\"\ndispatch_key = \"RAM\"\n",
         nullptr, "{P}: address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
        {"resume JALR", kProgram + kRecompiler + "[[recompiler.install_slots]]\nram_addr = \"0x8003abc0\"\nresume = \"JALR\"\n",
         nullptr, "{P}: install_slots 0x8003ABC0: resume must be \"jalr\", \"fallthrough\" or \"none\", got 'JALR'"},
        {"a bad hex word", "[program]\nname = \"B\"\nrom = \"b.bin\"\nload_address = \"zz\"\ntext_size = \"0\"\n" + kRecompiler,
         nullptr, "config field 'program.load_address': expected hex string, got 'zz' (stoul)"},
    });
}

// Covers failures that reach the caller as the exception types of the standard or TOML library,
// which run() does not catch, and the syntax error, whose text is only partly fixed.
TEST(BiosProfiles, LibraryErrors)
{
    TempDir dir;
    const fs::path file = dir / "p.toml";
    write_file(file, "[program]\nname = \"B\"\nrom = \"b.bin\"\ntext_size = \"0\"\n" + kRecompiler);
    EXPECT_THROW(load_bios_config(file), std::out_of_range) << "load_address is required";
    // The key is present but holds an integer where a string is needed, which is reported
    // differently from the absent key above.
    write_file(file, "[program]\nname = 1\nrom = \"b.bin\"\nload_address = \"0\"\ntext_size = \"0\"\n" + kRecompiler);
    EXPECT_THROW(load_bios_config(file), toml::type_error);
    write_file(file, "[program\n");
    try {
        load_bios_config(file);
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        // Calling rfind with position 0 tests for a prefix. What follows the file name comes from
        // the parser, so it is not pinned.
        EXPECT_EQ(std::string(e.what()).rfind("TOML syntax error in " + file.string() + ": ", 0), 0u) << e.what();
    }
}

TEST(BiosProfiles, NotFoundNamesTheAbsolutePath)
{
    TempDir dir;
    const fs::path cwd = fs::current_path();
    // The loader is given a relative path, and the message must show it resolved against the
    // working directory, so that directory has to be a known one.
    fs::current_path(dir.path());
    try {
        load_bios_config("missing/profile.toml");
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "config file not found: " + (dir / "missing/profile.toml").string());
    }
    // The working directory belongs to the whole process. It is put back before dir is destroyed,
    // so later tests do not run from inside a temporary folder.
    fs::current_path(cwd);
}

// The files accumulate from step to step, and each new one must beat those already there, so the
// order of the writes is part of the test. A match in the bios subfolder gives way to one in the
// folder itself, and that gives way to the exact file the profile names.
TEST(BiosProfiles, ImageFoundByModelToken)
{
    TempDir dir;
    fs::create_directory(dir / ".git");
    const std::string profile = "[program]\nname = \"B\"\nrom = \"bios/openbios-1001.bin\"\nload_address = \"0\"\n"
                                "text_size = \"0\"\n" + kRecompiler;
    write_file(dir / "p.toml", profile);
    EXPECT_EQ(load_bios_config(dir / "p.toml").rom_path, dir / "bios/openbios-1001.bin") << "no match: the path stays";

    write_file(dir / "bios" / "notes-1001.txt", "x");             // the wrong extension
    write_file(dir / "bios" / "bios" / "retail-1001.ROM", "x");   // the "bios" subfolder
    // Both files carry the token 1001, but the .txt is passed over, and an upper-case .ROM
    // extension counts as an image.
    EXPECT_EQ(load_bios_config(dir / "p.toml").rom_path, dir / "bios/bios/retail-1001.ROM");
    write_file(dir / "bios" / "SCPH-1001.bin", "x");              // the folder itself comes first
    EXPECT_EQ(load_bios_config(dir / "p.toml").rom_path, dir / "bios/SCPH-1001.bin");
    write_file(dir / "bios" / "openbios-1001.bin", "x");          // the named file wins
    EXPECT_EQ(load_bios_config(dir / "p.toml").rom_path, dir / "bios/openbios-1001.bin");

    // Neither the "x" between the dashes nor the extension belongs to the token, and its letter is
    // raised to upper case.
    EXPECT_EQ(VandroselV4::bios_model_token("a/b/scph-x-1001a.bin"), "1001A");
    // A path that ends in a slash has no file name, so the token is empty.
    EXPECT_EQ(VandroselV4::bios_model_token("a/b/"), "");
}

}  // namespace
