// duck_open_test.cpp - opening XXH3-named packs from temporary folders: the
// root rules, the walk and its notes, config.yaml with its options and
// aliases, and the record's plain accessors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "textures/duck_internal.h"
#include "textures_fixtures.h"

namespace fs = std::filesystem;
using namespace duckpack;

namespace {

// A valid C16 upload name for hash h.
std::string name_c16(uint64_t h, const char* ext = ".png")
{
    char buf[96];
    // The zero padding supplies the 16 hex digits the parser insists on: h = 7 gives
    // 0000000000000007. The result is 46 characters plus the extension, well inside buf.
    std::snprintf(buf, sizeof buf, "texupload-C16-%016llX-16x16-0-0-16x16%s", static_cast<unsigned long long>(h), ext);
    return buf;
}

// Opens a pack on construction and destroys it at the end of the scope. Declare it after the
// TexTempDir, as the tests do, so that the pack goes before its folder object.
struct Opened {
    DuckTexturePack* pack = nullptr;
    std::string error;
    int result = 0;
    explicit Opened(const std::string& root)
    {
        // The marker text shows up in error if a failed open forgets to write its message, and the
        // comparison in the test then fails.
        char err[256] = "untouched";
        result = duck_texture_pack_create(root.c_str(), &pack, err, sizeof err);
        error = result ? "" : err;
    }
    // Runs after a failed open too, with pack still null, which duck_texture_pack_destroy accepts.
    ~Opened() { duck_texture_pack_destroy(pack); }
    DuckTexturePackInfo info() const
    {
        DuckTexturePackInfo i;
        duck_texture_pack_get_info(pack, &i);
        return i;
    }
    // Returns a std::string of its own, so the text stays as it was even if the pack's notes
    // change afterwards.
    std::string diagnostic() const { return info().diagnostic; }
};

// g_duck_limits is shared by all tests in the process. Resetting it in a destructor also covers an
// ASSERT that leaves the test early, so small limits do not leak into the next one.
struct LimitsGuard {
    ~LimitsGuard() { duck_limits_reset(); }
};

}  // namespace

TEST(DuckOpen, RootRules)
{
    TexTempDir tmp;
    const fs::path pack = tmp.path / "pack";
    tex_write_file(pack / "replacements" / name_c16(1), tex_png_solid(16, 16, 0xFF0000FF));
    {
        // The root may be the pack folder or its replacements folder, and both must lead to the
        // same pack. The third path ends in a separator, which has to be passed over to find the
        // folder name before it.
        Opened a(pack.string()), b((pack / "replacements").string()), c((pack / "Replacements" / "").string());
        ASSERT_EQ(a.result, 1) << a.error;
        ASSERT_EQ(b.result, 1) << b.error;
        EXPECT_EQ(a.pack->root, pack.string());
        EXPECT_EQ(b.pack->root, a.pack->root);
        EXPECT_EQ(b.pack->replacements_dir, a.pack->replacements_dir);
        EXPECT_EQ(b.pack->entries.size(), 1u);
        EXPECT_EQ(c.result, 1) << "a missing Replacements folder opens as an empty pack of its parent";
        EXPECT_EQ(c.pack->root, pack.string());
    }
    {
        // Neither "none" nor "x" exists, so "none/./x/.." can only be reduced to "none" as text,
        // not by asking the file system.
        Opened missing((tmp.path / "none" / "." / "x" / "..").string());
        ASSERT_EQ(missing.result, 1) << missing.error;
        EXPECT_EQ(missing.pack->root, (tmp.path / "none").string());
        EXPECT_EQ(missing.pack->dumps_dir, (tmp.path / "none" / "dumps").string());
        // A root that does not exist is no error: the open succeeds with no entries and no notes.
        EXPECT_EQ(missing.info().replacement_count, 0u);
        EXPECT_EQ(missing.info().ignored_count, 0u);
    }
    tex_write_text(tmp.path / "file", "x");
    const struct {
        const char* why;
        const char* root;
        const char* error;
    } fails[] = {{"a file", "file", "texture pack root is not a directory"}, {"empty", "", "texture pack root is unset"}};
    for (const auto& f : fails) {
        SCOPED_TRACE(f.why);
        // The empty root is passed as it is; joining it to tmp.path would name the temporary
        // folder, which opens without trouble.
        Opened o(f.root[0] ? (tmp.path / f.root).string() : std::string());
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.pack, nullptr);
        EXPECT_EQ(o.error, f.error);
    }
    char err[64] = "";
    // A null out pointer is refused even with a good root, and shares the message of the empty
    // root.
    EXPECT_EQ(duck_texture_pack_create(pack.c_str(), nullptr, err, sizeof err), 0);
    EXPECT_STREQ(err, "texture pack root is unset");
}

TEST(DuckOpen, WalkOrderAmbiguityAndNotes)
{
    TexTempDir tmp;
    const fs::path r = tmp.path / "replacements";
    const Bytes png = tex_png_solid(16, 16, 0xFF00FF00);
    // Files are taken in path order: "sub/..." comes before "texupload-..." and "zz/..." after it.
    // The first file of a name keeps it, the later ones only mark it ambiguous.
    tex_write_file(r / name_c16(7), png);
    tex_write_file(r / "sub" / name_c16(7), png);            // sorts first: keeps the name
    tex_write_file(r / "zz" / name_c16(7), png);             // a third file of the name
    // Names clash without their extension, so these two are one name, and .jpg sorts before .png.
    // The .jpg holds PNG bytes and is still accepted: opening goes by the name, not the content.
    tex_write_file(r / name_c16(8, ".jpg"), png);
    tex_write_file(r / name_c16(8, ".png"), png);
    tex_write_file(r / "a.png", png);
    tex_write_text(r / "readme.txt", "x");
    tex_write_text(r / "texupload-x.txt", "x");
    // Draws the filename note. a.png draws none, just as art/stone.png does not in the Aliases
    // test, and the two .txt files give a single image format note between them.
    tex_write_file(r / "vram-write-0123.png", png);
    Opened o(tmp.str());
    ASSERT_EQ(o.result, 1) << o.error;
    const DuckTexturePackInfo info = o.info();
    EXPECT_EQ(info.replacement_count, 2u);
    // Counts names, not surplus files: hash 7 has two extra files and hash 8 has one, which makes
    // 2 and not 3.
    EXPECT_EQ(info.ambiguous_count, 2u);
    EXPECT_EQ(info.ignored_count, 2u);
    EXPECT_STREQ(info.diagnostic,
                 "unsupported replacement image format; invalid or unsupported replacement filename");
    ASSERT_EQ(o.pack->entries.size(), 2u);
    const DuckTextureEntry* e7 = nullptr;
    const DuckTextureEntry* e8 = nullptr;
    // The pointers aim into the entries vector and hold only while nothing is added to it. If both
    // entries had hash 7, e8 would stay null and the next assertion would stop the test.
    for (const DuckTextureEntry& e : o.pack->entries) (e.key.texture_hash == 7 ? e7 : e8) = &e;
    ASSERT_TRUE(e7 && e8);
    EXPECT_EQ(e7->path, (r / "sub" / name_c16(7)).string());
    EXPECT_TRUE(e7->ambiguous);
    EXPECT_EQ(e8->path, (r / name_c16(8, ".jpg")).string());
    EXPECT_TRUE(e8->ambiguous);
}

TEST(DuckOpen, DeepFoldersAreNotedAndNotEntered)
{
    TexTempDir tmp;
    fs::path d = tmp.path / "replacements";
    for (int i = 0; i < 16; ++i) d /= "d";   // the 16th folder sits at depth 15: its children are at 16
    const Bytes png = tex_png_solid(16, 16, 0xFF00FF00);
    tex_write_file(d / name_c16(1), png);            // depth 16: noted, still taken
    tex_write_file(d / "d" / name_c16(2), png);      // below a folder at depth 16: never seen
    Opened o(tmp.str());
    ASSERT_EQ(o.result, 1) << o.error;
    EXPECT_EQ(o.info().replacement_count, 1u);
    EXPECT_EQ(o.pack->entries[0].key.texture_hash, 1u);
    // One note is for the file at depth 16 and one for the folder beside it; equal notes are not
    // merged.
    EXPECT_EQ(o.diagnostic(), "replacement nesting exceeds 16 levels; replacement nesting exceeds 16 levels");
}

TEST(DuckOpen, HardLimits)
{
    LimitsGuard guard;
    TexTempDir tmp;
    const fs::path r = tmp.path / "replacements";
    const Bytes png = tex_png_solid(16, 16, 0xFF00FF00);
    for (uint64_t h = 1; h <= 4; ++h) tex_write_file(r / name_c16(h), png);
    // The folder holds four files, and a limit of N admits exactly N: each limit fails at 3 and
    // all pass at 4. The messages quote 262144 whatever limit is set, as their text is fixed.
    const struct {
        const char* why;
        uint64_t scan, files, entries;
        const char* error;
    } cases[] = {
        {"entries", 100, 100, 3, "texture replacement entry limit (262144) exceeded"},
        {"files", 100, 3, 100, "texture replacement file limit (262144) exceeded"},
        {"scan", 3, 100, 100, "texture replacement directory scan limit exceeded"},
        {"all fit", 4, 4, 4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Starts each case from the defaults, so a limit from the case before cannot cause the
        // failure. The new limits must be in place before Opened, whose constructor does the walk.
        duck_limits_reset();
        g_duck_limits.scan_entries = c.scan;
        g_duck_limits.files = c.files;
        g_duck_limits.entries = c.entries;
        Opened o(tmp.str());
        EXPECT_EQ(o.result, c.error[0] ? 0 : 1);
        EXPECT_EQ(o.error, c.error);
    }
    // A duplicate name at the limit is only marked ambiguous.
    duck_limits_reset();
    // The fifth file repeats the name of hash 4, so it needs no entry of its own and four entries
    // are still enough.
    g_duck_limits.entries = 4;
    tex_write_file(r / "sub" / name_c16(4), png);
    Opened o(tmp.str());
    ASSERT_EQ(o.result, 1) << o.error;
    EXPECT_EQ(o.info().ambiguous_count, 1u);
}

TEST(DuckOpen, ConfigSizeCap)
{
    TexTempDir tmp;
    for (const size_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        std::string text = "DumpC16Textures: true\n";
        // Padding with newlines adds only blank lines, so the size is all that differs: 1048576
        // bytes are accepted, 1048577 are not.
        text.resize((1u << 20) + extra, '\n');
        tex_write_text(tmp.path / "config.yaml", text);
        Opened o(tmp.str());
        ASSERT_EQ(o.result, 1);
        DuckTexturePackConfig c;
        duck_texture_pack_get_config(o.pack, &c);
        // An oversized file is ignored as a whole rather than read up to the cap: even the option
        // on its first line has no effect, yet the pack opens.
        EXPECT_EQ(c.dump_c16_textures, extra == 0);
        EXPECT_EQ(o.diagnostic(), extra == 0 ? "" : "config.yaml exceeds 1 MiB");
    }
}

TEST(DuckOpen, ConfigOptionTable)
{
    // Each row lists the full expected state, so a line that touches the wrong option fails too;
    // the defaults are 256 entries, 64 MiB for both budgets, 16 and false. Numbers above a cap are
    // lowered silently (99999 entries become 4096), while malformed ones leave a note and keep the
    // earlier value. A # opens a comment only after a blank and outside quotes: "16 # c" reads as
    // 16, "16#x" is refused.
    const struct {
        const char* why;
        const char* line;
        const char* note;
        uint64_t hash_entries, snapshot, decode;
        uint16_t width_threshold;
        bool c16;
    } cases[] = {
        {"Yes", "DumpC16Textures: Yes", "", 256, 64u << 20, 64u << 20, 16, true},
        {"maybe", "DumpC16Textures: maybe", "invalid config.yaml boolean: DumpC16Textures", 256, 64u << 20, 64u << 20,
         16, false},
        {"cache entries capped", "MaxHashCacheEntries: 99999", "", 4096, 64u << 20, 64u << 20, 16, false},
        {"snapshot budget capped", "MaxHashCacheVRAMUsageMB: 100", "", 256, 64u << 20, 64u << 20, 16, false},
        {"decode budget", "MaxReplacementCacheVRAMUsage: 32", "", 256, 64u << 20, 33554432, 16, false},
        {"70000", "DumpTextureWidthThreshold: 70000", "invalid config.yaml integer: DumpTextureWidthThreshold", 256,
         64u << 20, 64u << 20, 16, false},
        {"-1", "DumpTextureWidthThreshold: -1", "invalid config.yaml integer: DumpTextureWidthThreshold", 256,
         64u << 20, 64u << 20, 16, false},
        {"comment after a value", "DumpTextureWidthThreshold: 16 # c", "", 256, 64u << 20, 64u << 20, 16, false},
        {"quoted", "DumpTextureWidthThreshold: '12'", "", 256, 64u << 20, 64u << 20, 12, false},
        {"16#x", "DumpTextureWidthThreshold: 16#x", "invalid config.yaml integer: DumpTextureWidthThreshold", 256,
         64u << 20, 64u << 20, 16, false},
        {"quoted number sign", "DumpTextureWidthThreshold: '#red'",
         "invalid config.yaml integer: DumpTextureWidthThreshold", 256, 64u << 20, 64u << 20, 16, false},
        {"cache limit refused", "MaxHashCacheEntries: many", "invalid config.yaml cache limit: MaxHashCacheEntries",
         256, 64u << 20, 64u << 20, 16, false},
        {"nested outside Aliases", "  DumpC16Textures: true",
         "unsupported nested config.yaml option: DumpC16Textures", 256, 64u << 20, 64u << 20, 16, false},
        {"unknown key", "Colour: red", "unsupported config.yaml option: Colour", 256, 64u << 20, 64u << 20, 16, false},
        {"no colon", "just words", "unsupported config.yaml syntax", 256, 64u << 20, 64u << 20, 16, false},
        {"comment line", "  # DumpC16Textures: true", "", 256, 64u << 20, 64u << 20, 16, false},
        {"last accepted wins", "DumpTextureWidthThreshold: 9\nDumpTextureWidthThreshold: x", 
         "invalid config.yaml integer: DumpTextureWidthThreshold", 256, 64u << 20, 64u << 20, 9, false},
        {"CRLF lines", "DumpC16Textures: on\r\nMaxHashCacheEntries: 12\r\n", "", 12, 64u << 20, 64u << 20, 16, true},
        {"oversized line", nullptr, "oversized config.yaml line", 256, 64u << 20, 64u << 20, 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A new folder for each row, so no config.yaml carries over.
        TexTempDir tmp;
        // A null line stands for the generated long one: 21 characters of a valid option and 4080
        // blanks, 4101 in all. Trimmed it would be accepted, so the length has to be judged before
        // trimming.
        tex_write_text(tmp.path / "config.yaml",
                       c.line != nullptr ? std::string(c.line) + "\n" : "DumpC16Textures: true" + std::string(4080, ' ') + "\n");
        Opened o(tmp.str());
        // No bad line in config.yaml may keep the pack from opening; it only leaves a note.
        ASSERT_EQ(o.result, 1);
        EXPECT_EQ(o.diagnostic(), c.note);
        EXPECT_EQ(o.pack->hash_cache_entries_limit, c.hash_entries);
        EXPECT_EQ(o.pack->snapshot_budget, c.snapshot);
        // MaxReplacementCacheVRAMUsage counts in MiB and ends up in the worker, not in the pack
        // itself: 32 becomes 32 * 1048576 = 33554432.
        EXPECT_EQ(o.pack->worker.replacement_cache_bytes_limit, c.decode);
        EXPECT_EQ(o.pack->config.dump_texture_width_threshold, c.width_threshold);
        EXPECT_EQ(o.pack->config.dump_c16_textures, c.c16);
    }
}

TEST(DuckOpen, Aliases)
{
    TexTempDir tmp;
    const fs::path r = tmp.path / "replacements";
    const Bytes png = tex_png_solid(16, 16, 0xFF00FF00);
    tex_write_file(r / name_c16(1), png);
    tex_write_file(r / "art" / "stone.png", png);
    // Lies outside the replacements folder but does exist, so "../x.png" is refused for its path
    // and not for a missing file.
    tex_write_file(tmp.path / "x.png", png);
    // Keys are names without an extension, and paths start at the replacements folder. The
    // unindented DumpC16Textures line ends the Aliases section, so the indented line after it
    // counts as a nested option and not as an alias.
    const std::string text = "Aliases:\n"
                             "  " + name_c16(2, "") + ": art/stone.png\n"
                             "  " + name_c16(1, "") + ": art/stone.png\n"           // a file holds the name: silent
                             "  " + name_c16(2, "") + ": art/stone.png\n"           // an earlier alias holds it: silent
                             "  " + name_c16(3, "") + ": ../x.png\n"
                             "  " + name_c16(4, "") + ": /etc/x.png\n"
                             "  " + name_c16(5, "") + ": art/none.png\n"
                             "  " + name_c16(6, "") + ": art/stone.bmp\n"
                             "  not-a-name: art/stone.png\n"
                             "  " + name_c16(7, "") + ": |\n"
                             "    art/stone.png\n"                                     // indented 4: the path
                             "  " + name_c16(8, "") + ": >-\n"
                             "   art/stone.png\n"                                    // indented 3: not a path
                             "DumpC16Textures: true\n"
                             "  " + name_c16(10, "") + ": art/stone.png\n";
    tex_write_text(tmp.path / "config.yaml", text);
    Opened o(tmp.str());
    ASSERT_EQ(o.result, 1) << o.error;
    // The notes follow the order of the lines: hashes 3 and 4 for the path, 5 for the missing
    // target, 6 for .bmp, then the bad key, the ">-" block of hash 8 and the stray line of hash
    // 10.
    EXPECT_EQ(o.diagnostic(),
              "unsupported alias path; unsupported alias path; alias target missing; unsupported alias path; "
              "invalid alias key; unsupported alias block; unsupported nested config.yaml option: " +
                  name_c16(10, ""));
    const DuckTexturePackInfo info = o.info();
    EXPECT_EQ(info.replacement_count, 3u);
    // An alias whose name is already held is dropped without marking the name ambiguous, unlike a
    // second file.
    EXPECT_EQ(info.ambiguous_count, 0u);
    std::vector<uint64_t> hashes;
    for (const DuckTextureEntry& e : o.pack->entries) hashes.push_back(e.key.texture_hash);
    // Files found by the walk come first, then aliases in the order of config.yaml.
    EXPECT_EQ(hashes, (std::vector<uint64_t>{1, 2, 7}));
    EXPECT_EQ(o.pack->entries[2].path, (r / "art" / "stone.png").string());
    EXPECT_TRUE(o.pack->config.dump_c16_textures);
}

TEST(DuckPackRecord, FreshPackAndNullPack)
{
    TexTempDir tmp;
    Opened o(tmp.str());
    ASSERT_EQ(o.result, 1);
    DuckTexturePackConfig c;
    duck_texture_pack_get_config(o.pack, &c);
    const uint16_t ints[7] = {c.max_vram_write_splits,           c.max_vram_write_coalesce_width,
                              c.max_vram_write_coalesce_height,  c.dump_texture_width_threshold,
                              c.dump_texture_height_threshold,   c.dump_vram_write_width_threshold,
                              c.dump_vram_write_height_threshold};
    const bool flags[8] = {c.dump_texture_pages,         c.dump_full_texture_pages, c.dump_texture_force_alpha_channel,
                           c.dump_vram_write_force_alpha_channel, c.dump_c16_textures, c.reduce_palette_range,
                           c.convert_copies_to_writes,   c.replacement_scale_linear_filter};
    // Both tables follow the order of the arrays above. The flags that start out true are
    // dump_vram_write_force_alpha_channel and reduce_palette_range.
    const uint16_t want_ints[7] = {0, 0, 0, 16, 16, 128, 128};
    const bool want_flags[8] = {false, false, false, true, false, true, false, false};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ints[i], want_ints[i]) << i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(flags[i], want_flags[i]) << i;
    // A fresh pack starts at 1 and a null pack reports 0, so the two can be told apart.
    EXPECT_EQ(duck_texture_pack_revision(o.pack), 1u);
    EXPECT_FALSE(duck_texture_pack_linear_filter(o.pack));

    DuckTexturePackInfo info;
    // Filling the record with junk first shows that the call clears it, rather than leaving it
    // alone because the pack is null.
    std::memset(&info, 0xAB, sizeof info);
    duck_texture_pack_get_info(nullptr, &info);
    const auto* slots = reinterpret_cast<const uint64_t*>(&info);
    // Reads the record as twelve 8-byte slots; if its layout changes, this count must change with
    // it.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(slots[i], 0u) << i;
    duck_texture_pack_get_info(o.pack, nullptr);
    DuckTexturePackConfig none;
    std::memset(&none, 1, sizeof none);
    duck_texture_pack_get_config(nullptr, &none);
    // A null pack gives zeros, not the defaults: the threshold is 0 here and 16 on a fresh pack.
    EXPECT_EQ(none.dump_texture_width_threshold, 0);
    EXPECT_EQ(duck_texture_pack_revision(nullptr), 0u);
    duck_texture_pack_destroy(nullptr);
}

TEST(DuckPackRecord, SummaryAndNoteCap)
{
    TexTempDir tmp;
    Opened o(tmp.str());
    ASSERT_EQ(o.result, 1);
    o.pack->last_error = "palette record budget exhausted";
    // The separator goes in front of last_error even when there are no notes before it, hence the
    // leading "; ".
    EXPECT_EQ(o.diagnostic(), "; palette record budget exhausted");
    o.pack->last_error.clear();
    const std::string note_text(100, 'n');
    while (o.pack->diagnostic.size() <= 2047) note(o.pack, note_text);
    const size_t kept = o.pack->diagnostic.size();
    const uint64_t counted = o.pack->ignored_count;
    // Each further note adds 102 bytes, its text and "; ". From 100 bytes the size climbs to 2038,
    // still within 2047, so one more note goes in whole and ends at 2140.
    EXPECT_LT(kept, 2048u + 102u);
    // Past the cap the text of a note is dropped, but ignored_count still goes up.
    note(o.pack, note_text);
    note(o.pack, note_text);
    EXPECT_EQ(o.pack->diagnostic.size(), kept);
    EXPECT_EQ(o.pack->ignored_count, counted + 2);
    {
        // worker_error is guarded by the worker's mutex. The block releases it before diagnostic()
        // runs, since a std::mutex cannot be locked twice by the same thread.
        std::lock_guard<std::mutex> lock(o.pack->worker.mutex);
        o.pack->worker.worker_error = "cannot write texture dump PNG";
    }
    o.pack->diagnostic = "a";
    o.pack->last_error = "b";
    EXPECT_EQ(o.diagnostic(), "a; b; cannot write texture dump PNG");
}

TEST(DuckPackRecord, UploadAndPageIndexesAreSeparate)
{
    TexTempDir tmp;
    Opened o(tmp.str());
    ASSERT_EQ(o.result, 1);
    DuckTextureKey up{}, page{}, page2{};
    // The upload and the first page share hash AA on purpose: a common index would list both
    // entries under it.
    ASSERT_TRUE(duck_texture_parse_name("texupload-C16-00000000000000AA-16x16-0-0-16x16", &up));
    ASSERT_TRUE(duck_texture_parse_name("texpage-C16-00000000000000AA-256x256-0-0-16x16", &page));
    ASSERT_TRUE(duck_texture_parse_name("texpage-C16-00000000000000BB-256x256-0-0-16x16", &page2));
    std::string err;
    for (const DuckTextureKey& k : {up, page, page2}) ASSERT_TRUE(add_entry(o.pack, k, "p", &err));
    // Indexes hold positions in the order of adding: 0 for the upload, 1 and 2 for the pages. The
    // first subscript is the mode, 2 for C16.
    EXPECT_EQ(o.pack->upload_index[2].at(0xAA), std::vector<uint32_t>{0});
    // Both page keys cover the same rectangle, so they share one record and are told apart by hash
    // inside it.
    ASSERT_EQ(o.pack->page_index[2].size(), 1u);
    const DuckPageRecord& rec = o.pack->page_index[2].begin()->second;
    EXPECT_EQ(rec.by_hash.at(0xAA), std::vector<uint32_t>{1});
    EXPECT_EQ(rec.by_hash.at(0xBB), std::vector<uint32_t>{2});
    EXPECT_EQ(rec.width, 16u);
}
