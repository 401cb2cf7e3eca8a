// install_test.cpp - the texture-pack install check on folders made in a
// temporary folder: finding the pack folder, its target, and every image.
#include <gtest/gtest.h>

#include <cstring>

#include "psx_hd_textures.h"
#include "textures_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Names a 64 x 32 source, so the 256 x 128 image that pack() writes by default is a uniform 4x
// replacement.
const char* k_name = "texupload-C16-0123456789ABCDEF-64x32-0-0-64x32";

struct Check {
    int result;
    std::string target, status;
};

// Both buffers start full of 'x', so the strings come out right only if the call terminates them
// itself, on a refusal as much as on success. The target buffer is one byte longer than the size
// passed on.
Check check(const fs::path& folder, const char* game = "SLUS-01234", size_t target_size = 4096)
{
    std::vector<char> target(target_size + 1, 'x'), status(1024, 'x');
    Check c;
    c.result = gpu_hd_textures_validate_install(folder.c_str(), game, target.data(), target_size, status.data(),
                                                status.size());
    c.target = target_size != 0 ? target.data() : "";
    c.status = status.data();
    return c;
}

// Makes the smallest pack the tests use, one grey image under replacements/. It writes no
// texture-pack.toml, so the target then has to come from the folder's name.
void pack(const fs::path& dir, uint32_t w = 256, uint32_t h = 128, const char* name = k_name)
{
    tex_write_file(dir / "replacements" / (std::string(name) + ".png"), tex_png_grey(w, h, 9));
}

}  // namespace

TEST(InstallCheck, FindsThePackFolder)
{
    TexTempDir tmp;
    const fs::path mine = tmp.path / "MyPack";
    pack(mine);
    // The game asked for is SLUS-01234: letter case, the underscore and the dot must not matter
    // when ids are compared.
    tex_write_text(mine / "texture-pack.toml", "game_ids = [\"slus_012.34\"]\n");
    // Choosing the replacements folder itself must lead back to its parent, which is the path
    // reported as the target.
    Check c = check(mine / "replacements");
    ASSERT_EQ(c.result, 1) << c.status;
    EXPECT_EQ(c.target, mine.string());
    EXPECT_EQ(c.status, "Installed - 1 validated images; target SLUS-01234. Asset coverage depends on the pack.");
    c = check(tmp.path);
    EXPECT_EQ(c.result, 1) << c.status;
    EXPECT_EQ(c.target, mine.string()) << "one pack below the folder";

    const fs::path named = tmp.path / "b" / "ABCD-12345";
    // No texture-pack.toml here yet, so ABCD-12345 can match only through the folder name.
    pack(named);
    EXPECT_EQ(check(named, "abcd_123.45").result, 1) << "the folder's name is its target";
    tex_write_text(named / "texture-pack.toml", "game_ids = [\"OTHER-1\"]\n");
    c = check(named, "abcd_123.45");
    EXPECT_EQ(c.result, 0) << "texture-pack.toml overrides the name";
    // A prefix test, since rfind from position 0 can match only at the start; what follows the
    // sentence is left open. The message quotes the id as the caller wrote it, not in its compared
    // form.
    EXPECT_EQ(c.status.rfind("Not installed - Incompatible or unidentified pack: no target for abcd_123.45. ", 0), 0u)
        << c.status;
}

TEST(InstallCheck, SearchDepthAndSeveralPacks)
{
    // Each search gets a temporary folder of its own, as a second compatible pack in the same tree
    // would change the answer. Depth counts from 0 at the first level below the chosen folder, so
    // d0/d1/d2/SLUS-01234 is at depth 3 and is found, while one level more is out of reach.
    TexTempDir tmp;
    pack(tmp.path / "d0" / "d1" / "d2" / "SLUS-01234");   // the pack folder at depth 3
    EXPECT_EQ(check(tmp.path).result, 1);
    TexTempDir deep;
    pack(deep.path / "d0" / "d1" / "d2" / "d3" / "SLUS-01234");   // depth 4
    EXPECT_EQ(check(deep.path).status.rfind("Not installed - Incompatible or unidentified pack", 0), 0u);
    TexTempDir two;
    // The two packs lie at different depths, and the nearer one must not win: the user has to
    // choose.
    pack(two.path / "a" / "SLUS-01234");
    pack(two.path / "b" / "c" / "SLUS-01234");
    EXPECT_EQ(check(two.path).status, "Not installed - Several compatible packs found; select the desired pack folder.");
}

TEST(InstallCheck, ImagesAndNames)
{
    // Each row fills an empty pack folder through a plain function pointer, so its lambda captures
    // nothing. A null status leaves the text unchecked, as an accepted pack's wording is covered
    // above. In the second row 256 / 64 = 4 but 96 / 32 = 3, so the two axes disagree on the
    // scale.
    const struct {
        const char* why;
        void (*make)(const fs::path&);
        int result;
        const char* status;
    } cases[] = {
        {"4x a 64 x 32 name", [](const fs::path& d) { pack(d, 256, 128); }, 1, nullptr},
        {"256 x 96 for 64 x 32", [](const fs::path& d) { pack(d, 256, 96); }, 0,
         "Not installed - Replacement image has an incompatible scale: texupload-C16-0123456789ABCDEF-64x32-0-0-64x32.png"},
        {"names differing in the extension", [](const fs::path& d) {
             pack(d);
             // The same stem twice. The bytes are a PNG under a .jpg name, yet the clash of names
             // is what gets reported.
             tex_write_file(d / "replacements" / (std::string(k_name) + ".jpg"), tex_png_grey(64, 32, 1));
         }, 0, "Not installed - Ambiguous replacement names."},
        {"empty replacements", [](const fs::path& d) { fs::create_directories(d / "replacements"); }, 0,
         "No texture pack installed"},
        {"readme.png", [](const fs::path& d) {
             pack(d);
             tex_write_file(d / "replacements" / "readme.png", tex_png_grey(4, 4, 1));
         }, 0, "Not installed - Invalid replacement filename: readme.png"},
        {"readme.txt is passed over", [](const fs::path& d) {
             pack(d);
             tex_write_text(d / "replacements" / "readme.txt", "hello");
         }, 1, nullptr},
        {"a damaged image", [](const fs::path& d) {
             tex_write_text(d / "replacements" / (std::string(k_name) + ".png"), "not a png");
         }, 0, "Not installed - Invalid image texupload-C16-0123456789ABCDEF-64x32-0-0-64x32.png: texture image must be PNG, JPEG, or WebP"},
        {"a linked image", [](const fs::path& d) {
             pack(d);
             // The link points at a good image, but link.png is also not a valid replacement name.
             // The expected status shows that links are refused before names are judged.
             fs::create_symlink(d / "replacements" / (std::string(k_name) + ".png"), d / "replacements" / "link.png");
         }, 0, "Not installed - Linked replacement files are not supported."},
        {"an alias", [](const fs::path& d) {
             pack(d);
             // The alias lets one image serve a second name, so there are more replacements than
             // images.
             tex_write_text(d / "config.yaml", std::string("Aliases:\n  texupload-C16-00000000000000AA-16x16-0-0-16x16: ") +
                                                  k_name + ".png\n");
         }, 0, "Not installed - Incomplete or aliased pack: replacement/image counts differ."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TexTempDir tmp;
        // The folder name matches the default game, so the target is settled and the images alone
        // decide the result.
        const fs::path d = tmp.path / "SLUS-01234";
        c.make(d);
        const Check r = check(d);
        EXPECT_EQ(r.result, c.result) << r.status;
        if (c.status != nullptr) {
            EXPECT_EQ(r.status, c.status);
        }
    }
}

TEST(InstallCheck, RefusalsBeforeThePack)
{
    // An empty path and a path that does not exist both count as no pack, but only the second says
    // that the folder is missing.
    EXPECT_EQ(check("").status, "No texture pack installed");
    TexTempDir tmp;
    EXPECT_EQ(check(tmp.path / "none").status, "No texture pack installed - selected folder is missing.");
    const fs::path d = tmp.path / "SLUS-01234";
    pack(d);
    // The size passed equals the path's length, one byte short of the path with its terminator.
    // The target must then come back empty and not cut off.
    const Check small = check(d, "SLUS-01234", d.string().size());
    EXPECT_EQ(small.result, 0);
    EXPECT_EQ(small.status, "Not installed - Selected path is too long.") << "no room for the terminator";
    EXPECT_EQ(small.target, "");
    // The 2 MiB of filler sit in a TOML comment and the id matches, so the file's size is the one
    // thing left to refuse.
    tex_write_text(d / "texture-pack.toml", "game_ids = [\"SLUS-01234\"]\n# " + std::string(2u << 20, 'x') + "\n");
    EXPECT_EQ(check(d).status, "Not installed - texture-pack.toml exceeds 1 MiB");
    tex_write_text(d / "texture-pack.toml", "game_ids = 5\n");
    const Check typed = check(d);
    EXPECT_EQ(typed.result, 0);
    EXPECT_EQ(typed.status.rfind("Not installed - ", 0), 0u);
    // The parser's wording is not fixed here, only that some text follows the prefix.
    EXPECT_GT(typed.status.size(), std::strlen("Not installed - ")) << "toml11's own message";
}
