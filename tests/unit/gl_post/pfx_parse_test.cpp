// The "pfx 1" preset parser, its loaders and the built-in presets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "gl_pfx.h"

namespace {

// A loader that hands out a fixed body for any reference.
char* body_loader(const char*, const char*, char*, size_t)
{
    // The literal takes 13 characters and a terminator, so 14 of the 16 bytes are used. The body
    // comes from malloc because a loader's result is released with free, as the file loader test
    // does by hand.
    char* s = static_cast<char*>(std::malloc(16));
    std::strcpy(s, "void main(){}");
    return s;
}

// err is a copy and stays good, but chain points at the one static chain inside parse(). The next
// parse() call overwrites what an earlier Parsed shows, so finish checking one result before
// asking for another.
struct Parsed {
    int32_t     ok;
    std::string err;
    PfxChain*   chain;
};

Parsed parse(const char* text, PfxLoader loader = body_loader)
{
    // Static, so the returned pointer outlives the call. Static storage also starts zeroed, which
    // gives the first pfx_chain_free an empty chain rather than stray pointers.
    static PfxChain chain;
    // Drops what the previous call left before the same chain is filled again.
    pfx_chain_free(&chain);
    // Not initialised here: the parser has to leave a terminated string on success too, because
    // the result's std::string is built from it either way.
    char err[256];
    const int32_t ok = pfx_chain_parse(text, "t", loader, "", &chain, err, sizeof err);
    return {ok, err, &chain};
}

// Deletes and recreates the folder, so files left by an interrupted run cannot change a result.
// The path depends on leaf alone, so two folders needed at once must have different leaves, as
// "files" and "outside" do below.
std::filesystem::path temp_dir(const char* leaf)
{
    const auto d = std::filesystem::temp_directory_path() / (std::string("gl_post_pfx_") + leaf);
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

}  // namespace

TEST(PfxParse, Failures)
{
    const struct {
        const char* why;
        const char* text;
        const char* err;
    } cases[] = {
        {"empty text", "", "line 0: empty preset"},
        {"comments and blank lines", "# a\n\n  # b\n", "line 3: empty preset"},
        {"version 1.0", "pfx 1.0\npass a\n shader x\n", "line 1: expected 'pfx 1' first"},
        {"version 2", "pfx 2\n", "line 1: expected 'pfx 1' first"},
        {"directive first", "pass a\n", "line 1: expected 'pfx 1' first"},
        {"no passes", "pfx 1\n\n", "line 2: no passes"},
        {"outside a pass", "pfx 1\nshader x\n", "line 2: 'shader' outside a pass"},
        {"unknown directive", "pfx 1\npass a\n  colour red\n", "line 3: unknown directive 'colour'"},
        {"pass without name", "pfx 1\npass # none\n", "line 2: pass needs a name"},
        {"duplicate pass", "pfx 1\npass a\nshader x\npass a\n", "line 4: duplicate pass 'a'"},
        {"shader without argument", "pfx 1\npass a\nshader\n", "line 3: shader needs an argument"},
        {"input one word", "pfx 1\npass a\ninput u_tex\n", "line 3: input <sampler> <source>"},
        {"previous in the first pass", "pfx 1\npass a\ninput u_tex previous\n", "line 3: the first pass has no previous"},
        {"later pass named", "pfx 1\npass a\nshader x\ninput t b\npass b\nshader x\n",
         "line 4: unknown input 'b' (source, mask, depth, history, previous or an earlier pass)"},
        {"scale 0", "pfx 1\npass a\nscale 0\n", "line 3: scale must be in (0, 4]"},
        {"scale 4.5", "pfx 1\npass a\nscale 4.5\n", "line 3: scale must be in (0, 4]"},
        {"scale missing", "pfx 1\npass a\nscale\n", "line 3: scale must be in (0, 4]"},
        {"format", "pfx 1\npass a\nformat rgb565\n", "line 3: format must be rgba8 or rgba16f"},
        {"filter", "pfx 1\npass a\nfilter cubic\n", "line 3: filter must be linear or nearest"},
        {"blend", "pfx 1\npass a\nblend add\n", "line 3: blend must be replace or screen"},
        {"generated", "pfx 1\npass a\ngenerated skip\n", "line 3: generated must be reuse or run"},
        {"uniform without name", "pfx 1\npass a\nuniform\n", "line 3: uniform needs a name"},
        {"uniform without value", "pfx 1\npass a\nuniform u_x # none\n", "line 3: uniform 'u_x' needs 1..4 values"},
        {"trailing letter", "pfx 1\npass a\nuniform u_x 1.0f\n", "line 3: bad number '1.0f'"},
        {"pass without shader", "pfx 1\npass a\nshader x\npass b\n", "pass 'b' has no shader"},
        {"screen before the last", "pfx 1\npass a\nshader x\nblend screen\npass b\nshader x\n",
         "pass 'a': only the last pass may blend"},
        {"fifth input", "pfx 1\npass a\ninput a source\ninput b source\ninput c source\ninput d source\ninput e source\n",
         "line 7: more than 4 inputs"},
        {"ninth uniform",
         "pfx 1\npass a\nuniform a 1\nuniform b 1\nuniform c 1\nuniform d 1\nuniform e 1\nuniform f 1\nuniform g 1\n"
         "uniform h 1\nuniform i 1\n",
         "line 11: more than 8 uniforms"},
    };
    // The loop uses EXPECT, so one wrong message does not hide the rows after it; the trace names
    // the row that failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Parsed p = parse(c.text);
        EXPECT_EQ(p.ok, 0);
        EXPECT_EQ(p.err, c.err);
        EXPECT_EQ(p.chain->pass_count, 0);   // nothing kept, no shader text
        // Walks the whole fixed array and not just the first pass_count entries. The count is 0 by
        // now and would hide a shader pointer left in a slot filled before the error.
        for (const PfxPass& pass : p.chain->passes) EXPECT_EQ(pass.shader, nullptr);
    }
}

// The limit is tested before the name. The extra pass reuses p0, so a parser that looked for
// duplicates first would give the other message.
TEST(PfxParse, SeventeenthPassFailsBeforeItsName)
{
    std::string text = "pfx 1\n";
    for (int i = 0; i < 16; ++i) text += "pass p" + std::to_string(i) + "\nshader x\n";
    EXPECT_EQ(parse((text + "pass p0\n").c_str()).err, "line 34: more than 16 passes");   // not "duplicate"
    // The same text without the extra line has to parse, which proves that 16 is allowed and that
    // the failure came from the added pass alone.
    const Parsed ok = parse(text.c_str());
    EXPECT_EQ(ok.ok, 1);
    EXPECT_EQ(ok.chain->pass_count, 16);
}

// One preset packs in the lenient forms: trailing comments, a carriage return, surplus values and
// repeated directives. The checks then read the stored fields of both passes.
TEST(PfxParse, AcceptedForms)
{
    const Parsed p = parse(
        "pfx 1 # header comment and more words\n"
        "pass first\n"
        "  shader x\n"
        "  scale 0.25abc\n"
        "  input u_a source\n"
        "  input u_m mask\n"
        "  uniform u_two 1.5 -2 # the rest is a comment\n"
        "  uniform u_five 1 2 3 4 5\n"
        "  format rgba16f\n"
        "  filter nearest\n"
        "pass last\r\n"
        "  shader x\n"
        "  scale 0.5\n"
        "  generated reuse\n"
        "  blend screen\n"
        "  input u_p previous\n"
        "  input u_f first\n"
        "  input u_d depth\n"
        "  scale 4\n");
    // Stops here on failure, since the checks below read passes that a failed parse does not keep.
    // The parser's message is printed with it.
    ASSERT_EQ(p.ok, 1) << p.err;
    const PfxChain& c = *p.chain;
    EXPECT_STREQ(c.name, "t");
    // The chain's flags sum up the inputs of its passes: the mask is read by the first pass only
    // and depth by the last only, yet both are set.
    EXPECT_EQ(c.uses_mask, 1);
    EXPECT_EQ(c.uses_depth, 1);
    ASSERT_EQ(c.pass_count, 2);
    const PfxPass& a = c.passes[0];
    // Scale reads the leading number of "0.25abc" and drops the rest. A uniform value is stricter:
    // the failure table refuses "1.0f".
    EXPECT_FLOAT_EQ(a.scale, 0.25f);
    // 1 is the stored form of rgba16f, and on the next line of nearest.
    EXPECT_EQ(a.format, 1);
    EXPECT_EQ(a.filter, 1);
    EXPECT_EQ(a.inputs[0].source, PFX_SRC_SOURCE);
    EXPECT_EQ(a.inputs[1].source, PFX_SRC_MASK);
    // The '#' ends the list after 1.5 and -2, so two values count and the unused places read as 0.
    EXPECT_EQ(a.uniforms[0].count, 2);
    EXPECT_FLOAT_EQ(a.uniforms[0].values[1], -2.0f);
    EXPECT_FLOAT_EQ(a.uniforms[0].values[2], 0.0f);
    EXPECT_EQ(a.uniforms[1].count, 4);   // the fifth value ignored
    const PfxPass& b = c.passes[1];
    EXPECT_STREQ(b.name, "last");        // the carriage return ends the token
    // The text asks for scale 0.5, later for scale 4, and for generated reuse. None of them
    // survives, because these two settings are fixed for whichever pass comes last.
    EXPECT_FLOAT_EQ(b.scale, 1.0f);      // the last pass: scale 1, generated run
    EXPECT_EQ(b.generated, 0);
    EXPECT_EQ(b.blend, 1);
    // An input that names a pass is stored as that pass's index. "previous" and "first" both mean
    // pass 0 here, so this input and the next hold the same number.
    EXPECT_EQ(b.inputs[0].source, 0);
    EXPECT_EQ(b.inputs[1].source, 0);
    EXPECT_EQ(b.inputs[2].source, PFX_SRC_DEPTH);

    // Over-long tokens are cut silently at their field's limit.
    const std::string long_name(40, 'n');
    // Parsing again refills the static chain, so p and c no longer describe the first preset after
    // this line.
    const Parsed q = parse(("pfx 1\npass " + long_name + "\nshader x\n").c_str());
    ASSERT_EQ(q.ok, 1);
    // 31 characters and the terminator make 32 bytes. A cut name is still accepted, so two long
    // names that share their first 31 characters would be the same name to the parser.
    EXPECT_EQ(std::string(q.chain->passes[0].name), std::string(31, 'n'));
}

TEST(PfxParse, BuiltInPresets)
{
    // One chain serves all the presets below and is freed between loads, so that no load starts on
    // a chain that still holds shaders.
    PfxChain c{};
    char err[256];
    ASSERT_EQ(pfx_chain_builtin("bloom", &c, err, sizeof err), 1) << err;
    ASSERT_EQ(c.pass_count, 8);
    // The order fixes the indexes used below: 0 is bright, 6 is v3 and 7 is composite.
    const char* names[] = {"bright", "h1", "v1", "h2", "v2", "h3", "v3", "composite"};
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(c.passes[i].name, names[i]);
    EXPECT_EQ(c.uses_mask, 1);
    EXPECT_EQ(c.uses_depth, 0);
    // The bright pass reads a source kind of its own, distinct from the PFX_SRC_SOURCE that "input
    // ... source" gave in the test above.
    EXPECT_EQ(c.passes[0].inputs[0].source, PFX_SRC_SOURCE_DOWN);
    EXPECT_FLOAT_EQ(c.passes[0].scale, 0.25f);
    EXPECT_EQ(c.passes[0].generated, 1);
    EXPECT_FLOAT_EQ(c.passes[0].uniforms[0].values[0], 0.55f);
    EXPECT_FLOAT_EQ(c.passes[6].uniforms[0].values[1], 3.0f);
    EXPECT_EQ(c.passes[7].blend, 1);
    EXPECT_EQ(c.passes[7].generated, 0);
    // Compares the text, not the pointer, so it holds whether or not the chain keeps its own copy.
    EXPECT_STREQ(c.passes[7].shader, pfx_builtin_shader("bloom_composite"));
    const float strength = 1.5f;
    // The uniform is found by name without naming a pass; the new value lands in the composite
    // pass, the one that declares it.
    EXPECT_EQ(pfx_chain_set_uniform(&c, "u_strength", 1, &strength), 1);
    EXPECT_FLOAT_EQ(c.passes[7].uniforms[0].values[0], 1.5f);
    pfx_chain_free(&c);
    for (const char* n : {"fxaa", "fxaa_hq"}) {
        ASSERT_EQ(pfx_chain_builtin(n, &c, err, sizeof err), 1) << n;
        EXPECT_EQ(c.pass_count, 1);
        // The two presets have one pass each and differ in this first uniform: 0 for fxaa, 1 for
        // fxaa_hq.
        EXPECT_FLOAT_EQ(c.passes[0].uniforms[0].values[0], std::strcmp(n, "fxaa") == 0 ? 0.0f : 1.0f);
        pfx_chain_free(&c);
    }
    EXPECT_EQ(pfx_chain_builtin("sharpen", &c, err, sizeof err), 0);
    EXPECT_STREQ(err, "unknown preset 'sharpen'");
    // Built-in presets take built-in shaders only.
    EXPECT_EQ(parse("pfx 1\npass a\nshader my.glsl\n", nullptr).err,
              "line 3: built-in presets take built-in shaders only: 'my.glsl'");
    // A null loader is what limits a preset to built-in shaders. With the prefix present the name
    // is looked up, and the message gives it without "builtin:".
    EXPECT_EQ(parse("pfx 1\npass a\nshader builtin:sharpen\n", nullptr).err,
              "line 3: unknown built-in shader 'sharpen'");
}

TEST(PfxParse, FileLoaderReadsUnderThePresetsFolderWithinTheLimit)
{
    const auto dir = temp_dir("files");
    std::ofstream(dir / "glow.glsl") << "void main() { o = vec4(1.0); }\n";
    std::ofstream(dir / "preset.pfx") << "pfx 1\npass a\n  shader glow.glsl\n  input u_tex source\n";
    PfxChain c{};
    char err[256];
    // The shader is named without a folder and found beside the preset, so references are resolved
    // against the preset file's own folder and not the working directory.
    ASSERT_EQ(pfx_chain_load_file((dir / "preset.pfx").c_str(), &c, err, sizeof err), 1) << err;
    EXPECT_STREQ(c.passes[0].shader, "void main() { o = vec4(1.0); }\n");
    pfx_chain_free(&c);

    // Exactly 1 MiB is read, one byte more is refused.
    const std::string big = (dir / "big.glsl").string();
    {
        // The inner scope closes the stream, so all bytes are on disk before the read. Binary mode
        // keeps the file at exactly the written size.
        std::ofstream f(big, std::ios::binary);
        f << std::string(PFX_MAX_FILE_BYTES, ' ');
    }
    char* text = pfx_read_file(big.c_str(), err, sizeof err);
    ASSERT_NE(text, nullptr);
    // The file holds spaces and no zero byte, so strlen gives the full size and also shows that
    // the reader added a terminator.
    EXPECT_EQ(std::strlen(text), PFX_MAX_FILE_BYTES);
    std::free(text);
    {
        // Appending one byte gives 1,048,577, the smallest size over the limit.
        std::ofstream f(big, std::ios::binary | std::ios::app);
        f << ' ';
    }
    EXPECT_EQ(pfx_read_file(big.c_str(), err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err), "'" + big + "' too large");
    EXPECT_EQ(pfx_read_file((dir / "missing").c_str(), err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err), "cannot open '" + (dir / "missing").string() + "'");
    // A FIFO with no writer is refused at once, never waited on; so is a folder.
    ASSERT_EQ(mkfifo((dir / "held.pfx").c_str(), 0600), 0);
    // A plain open for reading would block until a writer came and hang the test, so the file type
    // has to be found out without waiting.
    EXPECT_EQ(pfx_read_file((dir / "held.pfx").c_str(), err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err), "cannot open '" + (dir / "held.pfx").string() + "' (is a FIFO, not a regular file)");
    EXPECT_EQ(pfx_read_file(dir.c_str(), err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err), "cannot open '" + dir.string() + "' (is a folder, not a regular file)");

    // A preset path without a separator uses the reference as it stands.
    EXPECT_EQ(pfx_file_loader("x.glsl", "", err, sizeof err), nullptr);
    EXPECT_STREQ(err, "cannot open 'x.glsl'");
    // Shader files are read only under the preset's folder: an absolute
    // reference, one with a ".." part, and one that a symbolic link in the
    // folder leads out of are refused with the reason (a subfolder, and a
    // link that stays inside, are fine).
    std::filesystem::create_directories(dir / "sub");
    std::ofstream(dir / "sub" / "ok.glsl") << "void main() { o = vec4(0.5); }\n";
    // The target file exists and is readable, so a refusal below can only come from the folder
    // check and not from a missing file.
    const auto outside = temp_dir("outside");
    std::ofstream(outside / "secret.glsl") << "void main() { o = vec4(0.0); }\n";
    std::filesystem::create_symlink(outside / "secret.glsl", dir / "leak.glsl");
    std::filesystem::create_directory_symlink(outside, dir / "elsewhere");
    // A relative link target is resolved from the link's own folder, so this one leads to
    // dir/sub/ok.glsl and stays inside.
    std::filesystem::create_symlink("sub/ok.glsl", dir / "alias.glsl");
    // The ".." rows are refused on their text, wherever the path would end, and a backslash
    // separates parts just as a slash does. The link rows look harmless as text and are refused
    // only once the link is followed.
    const struct {
        const char* ref;
        const char* why;   // null: read
    } refs[] = {
        {"sub/ok.glsl", nullptr},
        {"./sub/ok.glsl", nullptr},
        {"alias.glsl", nullptr},
        {"/etc/hostname", "an absolute path leaves the preset's folder"},
        {"../files/glow.glsl", "'..' leaves the preset's folder"},
        {"sub/../../x.glsl", "'..' leaves the preset's folder"},
        {"sub\\..\\x.glsl", "'..' leaves the preset's folder"},
        {"..", "'..' leaves the preset's folder"},
        {"leak.glsl", "a link leads out of the preset's folder"},
        {"elsewhere/secret.glsl", "a link leads out of the preset's folder"},
    };
    for (const auto& r : refs) {
        SCOPED_TRACE(r.ref);
        char* body = pfx_file_loader(r.ref, dir.c_str(), err, sizeof err);
        if (r.why == nullptr) {
            EXPECT_NE(body, nullptr) << err;
        } else {
            EXPECT_EQ(body, nullptr);
            EXPECT_EQ(std::string(err), std::string("shader '") + r.ref + "' refused: " + r.why);
        }
        // Frees the bodies that were read; on the refused rows body is null and free does nothing.
        std::free(body);
    }
    std::ofstream(dir / "escape.pfx") << "pfx 1\npass a\n  shader ../escape.glsl\n";
    EXPECT_EQ(pfx_chain_load_file((dir / "escape.pfx").c_str(), &c, err, sizeof err), 0);
    EXPECT_STREQ(err, "line 3: shader '../escape.glsl' refused: '..' leaves the preset's folder");
    // A failing shader file fails the preset with its line.
    std::ofstream(dir / "bad.pfx") << "pfx 1\npass a\n  shader nothere.glsl\n";
    EXPECT_EQ(pfx_chain_load_file((dir / "bad.pfx").c_str(), &c, err, sizeof err), 0);
    EXPECT_EQ(std::string(err), "line 3: cannot open '" + (dir / "nothere.glsl").string() + "'");
    // A preset whose shader fails to load leaves no half-built chain, the same rule as for syntax
    // errors.
    EXPECT_EQ(c.pass_count, 0);
    // remove_all deletes symbolic links without following them, so the outside folder needs its
    // own call.
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(outside);
}
