// gl_pfx.cpp - post-effect presets: the "pfx 1" parser, the shader loaders
// and the built-in presets and shaders.
//
// Design notes
//  (1) The format is line-oriented: a token ends at a space, a tab, a
//      carriage return, a line feed, "#" or the end of the text, so "#"
//      starts a comment anywhere. Tokens are cut silently at their field's
//      limit; what follows a directive's last argument is ignored.
//  (2) The parser stops at the first error and leaves the chain with no
//      passes and no shader text: a half-parsed chain never reaches the GL
//      side.
//  (3) Files are read whole and as they are, at most 1 MiB; a larger file
//      is refused before anything is parsed, and so is anything but a
//      regular file (opened without waiting, so a FIFO cannot hold the
//      renderer). A shader reference names a file under its preset's own
//      folder: it is read beside the preset, and an absolute reference, one
//      with a ".." component (either separator) and one that a symbolic
//      link inside the folder leads out of it are refused with the reason,
//      so a preset cannot have the renderer read files elsewhere.
// Sections: built-in texts, messages, tokens, directives, the parser,
// loaders, uniforms.
#include "gl_pfx.h"

#include "platform/plat_fs.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

//---- built-in texts ---------------------------------------------------------------------------------
static const char FXAA_PFX[] =
    "pfx 1\n"
    "pass fxaa\n"
    "  shader builtin:fxaa\n"
    "  input u_tex source\n"
    "  uniform u_quality 0\n";

// Same shader as the plain preset; u_quality above 0.5 lowers the edge threshold from 0.0625 to
// 0.0417 and lengthens the walk along the edge from 8 steps to 12.
static const char FXAA_HQ_PFX[] =
    "pfx 1\n"
    "pass fxaa\n"
    "  shader builtin:fxaa\n"
    "  input u_tex source\n"
    "  uniform u_quality 1\n";

// One blur pass as preset text. Both arguments must be string literals, as they are joined with
// their neighbours at compile time. Each pass reads the one before it, so the order in which the
// macro is used is the order of the blur.
#define PFX_BLUR_PASS(name, dir)        \
    "pass " name "\n"                   \
    "  shader builtin:blur\n"           \
    "  input u_tex previous\n"          \
    "  scale 0.25\n"                    \
    "  format rgba16f\n"                \
    "  generated reuse\n"               \
    "  uniform u_dir " dir "\n"

// The picture flows down the list through "previous": bright, six blurs, composite. Horizontal and
// vertical blurs alternate, and u_dir grows from 1 to 3, which spreads the same nine taps three
// times as wide without more reads. Moving a pass changes what its successor reads.
static const char BLOOM_PFX[] =
    "pfx 1\n"
    "# [video] bloom: glow from 3D and additive primitives only (the mask).\n"
    "# Smooth motion's generated frames reuse the real frame's glow (bright and\n"
    "# blur) and run only the masked composite over their own picture. Nothing\n"
    "# copies the full-size image: the bright pass reads it already scaled\n"
    "# down and the composite blends onto the window.\n"
    "pass bright\n"
    "  shader builtin:bloom_bright\n"
    "  input u_tex source_down\n"
    "  input u_mask mask\n"
    "  scale 0.25\n"
    "  format rgba16f\n"
    "  uniform u_thr 0.55\n"
    "  generated reuse\n"
    PFX_BLUR_PASS("h1", "1 0")
    PFX_BLUR_PASS("v1", "0 1")
    PFX_BLUR_PASS("h2", "2 0")
    PFX_BLUR_PASS("v2", "0 2")
    PFX_BLUR_PASS("h3", "3 0")
    PFX_BLUR_PASS("v3", "0 3")
    "pass composite\n"
    "  shader builtin:bloom_composite\n"
    "  input u_bloom previous\n"
    "  input u_mask mask\n"
    "  blend screen\n"
    "  uniform u_strength 1.0\n";
#undef PFX_BLUR_PASS

// Edge-directed anti-aliasing: find the edge's direction from the luma of
// the 3 x 3 neighbourhood, walk along it to both ends and resample across it.
static const char FS_FXAA[] = R"(
float pfx_luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
float pfx_ls(vec2 p) { return pfx_luma(textureLod(u_tex, p, 0.0).rgb); }
void main() {
    vec2 rcp = u_rcp;
    vec3 cM = textureLod(u_tex, v_uv, 0.0).rgb;
    float lM = pfx_luma(cM);
    float lN = pfx_ls(v_uv + vec2(0.0, rcp.y));
    float lS = pfx_ls(v_uv - vec2(0.0, rcp.y));
    float lE = pfx_ls(v_uv + vec2(rcp.x, 0.0));
    float lW = pfx_ls(v_uv - vec2(rcp.x, 0.0));
    float mx = max(lM, max(max(lN, lS), max(lE, lW)));
    float mn = min(lM, min(min(lN, lS), min(lE, lW)));
    float range = mx - mn;
    float thr = u_quality > 0.5 ? 0.0417 : 0.0625;
    if (range < max(thr, 0.125 * mx)) { o = vec4(cM, 1.0); return; }
    float lNE = pfx_ls(v_uv + rcp);
    float lSW = pfx_ls(v_uv - rcp);
    float lNW = pfx_ls(v_uv + vec2(-rcp.x, rcp.y));
    float lSE = pfx_ls(v_uv + vec2(rcp.x, -rcp.y));
    float eH = abs(lNW + lNE - 2.0 * lN) + 2.0 * abs(lW + lE - 2.0 * lM) + abs(lSW + lSE - 2.0 * lS);
    float eV = abs(lNW + lSW - 2.0 * lW) + 2.0 * abs(lN + lS - 2.0 * lM) + abs(lNE + lSE - 2.0 * lE);
    bool horz = eH >= eV;
    float l1 = horz ? lS : lW;
    float l2 = horz ? lN : lE;
    float g1 = abs(l1 - lM);
    float g2 = abs(l2 - lM);
    bool neg = g1 >= g2;
    float grad = 0.25 * max(g1, g2);
    float stp = horz ? rcp.y : rcp.x;
    float lLocal;
    if (neg) { stp = -stp; lLocal = 0.5 * (l1 + lM); } else { lLocal = 0.5 * (l2 + lM); }
    vec2 p = v_uv;
    if (horz) p.y += 0.5 * stp; else p.x += 0.5 * stp;
    vec2 off = horz ? vec2(rcp.x, 0.0) : vec2(0.0, rcp.y);
    vec2 p1 = p - off;
    vec2 p2 = p + off;
    float e1 = pfx_ls(p1) - lLocal;
    float e2 = pfx_ls(p2) - lLocal;
    bool d1 = abs(e1) >= grad;
    bool d2 = abs(e2) >= grad;
    int steps = u_quality > 0.5 ? 12 : 8;
    for (int i = 1; i < steps; ++i) {
        if (d1 && d2) break;
        float k = i < 2 ? 1.0 : (i < 5 ? 1.5 : (i < 8 ? 2.0 : 4.0));
        if (!d1) { p1 -= k * off; e1 = pfx_ls(p1) - lLocal; d1 = abs(e1) >= grad; }
        if (!d2) { p2 += k * off; e2 = pfx_ls(p2) - lLocal; d2 = abs(e2) >= grad; }
    }
    float dist1 = horz ? v_uv.x - p1.x : v_uv.y - p1.y;
    float dist2 = horz ? p2.x - v_uv.x : p2.y - v_uv.y;
    bool near1 = dist1 < dist2;
    float dmin = min(dist1, dist2);
    float len = dist1 + dist2;
    bool good = ((near1 ? e1 : e2) < 0.0) != ((lM - lLocal) < 0.0);
    float eo = good ? 0.5 - dmin / len : 0.0;
    float avg = (2.0 * (lN + lS + lE + lW) + lNE + lNW + lSE + lSW) / 12.0;
    float sp = clamp(abs(avg - lM) / range, 0.0, 1.0);
    sp = (3.0 - 2.0 * sp) * sp * sp;
    sp = 0.75 * sp * sp;
    float f = max(eo, sp);
    vec2 q = v_uv;
    if (horz) q.y += f * stp; else q.x += f * stp;
    o = vec4(textureLod(u_tex, q, 0.0).rgb, 1.0);
}
)";

// The glow source: the masked picture with a soft knee at the threshold.
static const char FS_BLOOM_BRIGHT[] = R"(
void main() {
    vec2 r = 0.25 / u_size;
    float m = 0.25 * (textureLod(u_mask, v_uv + r * vec2(-1.0, -1.0), 0.0).r +
                      textureLod(u_mask, v_uv + r * vec2(1.0, -1.0), 0.0).r +
                      textureLod(u_mask, v_uv + r * vec2(-1.0, 1.0), 0.0).r +
                      textureLod(u_mask, v_uv + r * vec2(1.0, 1.0), 0.0).r);
    vec3 c = textureLod(u_tex, v_uv, 0.0).rgb * m;
    float l = max(c.r, max(c.g, c.b));
    float k = 0.15;
    float s = clamp(l - u_thr + k, 0.0, 2.0 * k);
    s = s * s / (4.0 * k + 0.00001);
    float w = max(s, l - u_thr) / max(l, 0.0001);
    o = vec4(c * w, 1.0);
}
)";

// Nine Gaussian taps in five linear reads along u_dir.
static const char FS_BLUR[] = R"(
vec3 pfx_t(vec2 d) { return textureLod(u_tex, v_uv + d, 0.0).rgb; }
void main() {
    vec2 d = u_dir * u_rcp;
    vec3 c = 0.2270270 * pfx_t(vec2(0.0)) + 0.3162162 * (pfx_t(1.3846154 * d) + pfx_t(-1.3846154 * d)) +
             0.0702703 * (pfx_t(3.2307692 * d) + pfx_t(-3.2307692 * d));
    o = vec4(c, 1.0);
}
)";

// Screens the glow onto the window where the mask is set; alpha 0 keeps the
// window's alpha under the screen blend.
static const char FS_BLOOM_COMPOSITE[] = R"(
void main() {
    ivec2 px = ivec2(gl_FragCoord.xy) - u_org;
    if (texelFetch(u_mask, px, 0).r < 0.5) discard;
    o = vec4(clamp(textureLod(u_bloom, v_uv, 0.0).rgb * u_strength, 0.0, 1.0), 0.0);
}
)";

// A name and its text, both string literals that live as long as the program.
struct PfxNamedText {
    const char* name;
    const char* text;
};
static const PfxNamedText k_shaders[] = {
    {"fxaa", FS_FXAA}, {"bloom_bright", FS_BLOOM_BRIGHT}, {"blur", FS_BLUR}, {"bloom_composite", FS_BLOOM_COMPOSITE}};
static const PfxNamedText k_presets[] = {{"bloom", BLOOM_PFX}, {"fxaa", FXAA_PFX}, {"fxaa_hq", FXAA_HQ_PFX}};

// Returns the static text itself, not to be freed; a chain gets its own copy through
// pfx_builtin_only. Null for a null or unknown name; case matters.
const char* pfx_builtin_shader(const char* name)
{
    if (name == nullptr) return nullptr;
    for (const PfxNamedText& s : k_shaders)
        if (std::strcmp(s.name, name) == 0) return s.text;
    return nullptr;
}

// The preset counterpart, with the same ownership: the text is static and the parser only reads
// it.
const char* pfx_builtin_preset(const char* name)
{
    if (name == nullptr) return nullptr;
    for (const PfxNamedText& s : k_presets)
        if (std::strcmp(s.name, name) == 0) return s.text;
    return nullptr;
}

//---- messages ---------------------------------------------------------------------------------------
static void pfx_msg(char* err, size_t err_size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Formats into err, cut to its size and terminated. A null or empty buffer is accepted, so callers
// who want no message can pass none.
static void pfx_msg(char* err, size_t err_size, const char* fmt, ...)
{
    if (err == nullptr || err_size == 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(err, err_size, fmt, ap);
    va_end(ap);
}

int32_t pfx_fail(char* err, size_t err_size, int32_t line, const char* fmt, ...)
{
    char inner[200];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(inner, sizeof inner, fmt, ap);
    va_end(ap);
    pfx_msg(err, err_size, "line %d: %s", line, inner);
    return 0;
}

//---- tokens, see (1) ----------------------------------------------------------------------------------
struct PfxCursor {
    const char* at;    // inside the current line
    const char* end;   // the line's end (its line feed or the text's end)
};

// There is no quoting, so a pass name or shader path cannot contain a space or "#".
static bool pfx_ends_token(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#' || c == '\0'; }

// Reads the next token into out, cut at limit characters; "" when none.
static void pfx_token(PfxCursor* cur, char* out, size_t limit)
{
    while (cur->at < cur->end && (*cur->at == ' ' || *cur->at == '\t')) cur->at++;
    // out must hold limit + 1 bytes. At a "#" or a carriage return nothing is read and the cursor
    // stays, so every further token of that line is empty as well.
    size_t n = 0;
    while (cur->at < cur->end && !pfx_ends_token(*cur->at)) {
        if (n < limit) out[n++] = *cur->at;
        // The cursor moves on even when the character is dropped: a 20-character word with limit
        // 15 gives its first 15, and the other 5 do not turn up as the next token.
        cur->at++;
    }
    out[n] = '\0';
}

// A whole token that is a number; the trailing-characters rule of scale is its caller's.
static bool pfx_number(const char* tok, float* out)
{
    // An empty token is turned away first; out is written only on success.
    if (tok[0] == '\0') return false;
    char* end = nullptr;
    const float v = std::strtof(tok, &end);
    // The number must use up the token: "1.5" and "1e-2" pass, "1.5x" does not.
    if (end == tok || *end != '\0') return false;
    *out = v;
    return true;
}

// Copies what fits and terminates it; a null source gives an empty string. cap must be at least 1.
static void pfx_copy(char* dst, size_t cap, const char* src)
{
    size_t i = 0;
    if (src != nullptr)
        for (; src[i] != '\0' && i + 1 < cap; ++i) dst[i] = src[i];
    dst[i] = '\0';
}

//---- directives ---------------------------------------------------------------------------------------
struct PfxParse {
    // The chain being filled; its last pass is the one that directives apply to.
    PfxChain*   chain;
    // Returns a shader's text in malloc memory, which the pass then owns, or null with a reason.
    PfxLoader   loader;
    // Handed to the loader as it is; null for built-in presets.
    const char* base_dir;
    char*       err;
    size_t      err_size;
    // Counted from 1, blank and comment lines included, so that messages match what an editor
    // shows.
    int32_t     line;
};

// Turns an input's source word into a code: a PFX_SRC_ constant for a fixed source, else the index
// of an earlier pass. Both travel in the same integer, so the constants must stay clear of the
// pass indices 0 and up.
static int32_t pfx_source_code(PfxParse* ps, const char* src, int32_t* out)
{
    PfxChain* c = ps->chain;
    // Index of the pass being described. The searches below stop before it, so a pass can read
    // neither itself nor a later one.
    const int32_t cur = c->pass_count - 1;
    static const struct {
        const char* word;
        int32_t     code;
    } fixed[] = {{"source", PFX_SRC_SOURCE},
                 {"mask", PFX_SRC_MASK},
                 {"source_down", PFX_SRC_SOURCE_DOWN},
                 {"depth", PFX_SRC_DEPTH},
                 {"history", PFX_SRC_HISTORY}};
    // Fixed words are tried first: a pass that is named "mask" cannot be read under that name, as
    // the word always means the mask.
    for (const auto& f : fixed)
        if (std::strcmp(src, f.word) == 0) {
            *out = f.code;
            // Recorded on the chain, so its user can tell whether a mask or depth image is needed
            // without walking the inputs.
            if (f.code == PFX_SRC_MASK) c->uses_mask = 1;
            if (f.code == PFX_SRC_DEPTH) c->uses_depth = 1;
            return 1;
        }
    // In the fourth pass cur is 3 and "previous" becomes 2. It is resolved here, so the stored
    // input is a plain index.
    if (std::strcmp(src, "previous") == 0) {
        if (cur == 0) return pfx_fail(ps->err, ps->err_size, ps->line, "the first pass has no previous");
        *out = cur - 1;
        return 1;
    }
    // Pass names and source words are both cut at 31 characters, so an overlong name still finds
    // its pass.
    for (int32_t i = 0; i < cur; ++i)
        if (std::strcmp(c->passes[i].name, src) == 0) {
            *out = i;
            return 1;
        }
    return pfx_fail(ps->err, ps->err_size, ps->line,
                    "unknown input '%s' (source, mask, depth, history, previous or an earlier pass)", src);
}

// One of the two-word choices; 1 with *out set, else the directive's message.
static int32_t pfx_choice(PfxParse* ps, PfxCursor* cur, const char* a, const char* b, int32_t* out, const char* msg)
{
    // The first word gives 0 and the second 1. A new pass is zeroed, so the first word is also the
    // default of the format, filter and blend directives. A missing word is read as "" and fails
    // like a wrong one.
    char w[16];
    pfx_token(cur, w, 15);
    if (std::strcmp(w, a) == 0) *out = 0;
    else if (std::strcmp(w, b) == 0) *out = 1;
    else return pfx_fail(ps->err, ps->err_size, ps->line, "%s", msg);
    return 1;
}

static int32_t pfx_pass_directive(PfxParse* ps, PfxCursor* cur)
{
    PfxChain* c = ps->chain;
    // Checked before the count goes up, which keeps the new index inside the passes array.
    if (c->pass_count >= PFX_MAX_PASSES)
        return pfx_fail(ps->err, ps->err_size, ps->line, "more than %d passes", PFX_MAX_PASSES);
    char name[32];
    pfx_token(cur, name, 31);
    if (name[0] == '\0') return pfx_fail(ps->err, ps->err_size, ps->line, "pass needs a name");
    // Inputs find passes by name, so a name may occur once. The comparison uses the cut name: two
    // names that differ only after 31 characters are duplicates.
    for (int32_t i = 0; i < c->pass_count; ++i)
        if (std::strcmp(c->passes[i].name, name) == 0)
            return pfx_fail(ps->err, ps->err_size, ps->line, "duplicate pass '%s'", name);
    PfxPass* p = &c->passes[c->pass_count++];
    // Zero is the default for nearly everything: rgba8, linear, replace, run on generated frames,
    // no inputs, no shader yet. Scale is the exception and is set to 1 below.
    std::memset(p, 0, sizeof *p);
    pfx_copy(p->name, sizeof p->name, name);
    p->scale = 1.0f;
    return 1;
}

static int32_t pfx_shader_directive(PfxParse* ps, PfxCursor* cur, PfxPass* p)
{
    char ref[512];
    pfx_token(cur, ref, 511);
    if (ref[0] == '\0') return pfx_fail(ps->err, ps->err_size, ps->line, "shader needs an argument");
    char lerr[160];
    lerr[0] = '\0';
    // The text comes back in malloc memory and belongs to the pass from here on; pfx_chain_free
    // releases it.
    char* body = ps->loader(ref, ps->base_dir, lerr, sizeof lerr);
    if (body == nullptr) return pfx_fail(ps->err, ps->err_size, ps->line, "%.159s", lerr);
    // A second shader line in a pass replaces the first. The old text is freed only after the new
    // one has loaded; if loading fails, it is still in the pass for pfx_chain_free to release.
    std::free(p->shader);
    p->shader = body;
    return 1;
}

static int32_t pfx_input_directive(PfxParse* ps, PfxCursor* cur, PfxPass* p)
{
    char sampler[32], src[32];
    pfx_token(cur, sampler, 31);
    pfx_token(cur, src, 31);
    if (p->input_count >= PFX_MAX_INPUTS)
        return pfx_fail(ps->err, ps->err_size, ps->line, "more than %d inputs", PFX_MAX_INPUTS);
    if (sampler[0] == '\0' || src[0] == '\0') return pfx_fail(ps->err, ps->err_size, ps->line, "input <sampler> <source>");
    int32_t code = 0;
    // The message has already been written there. Resolving the source before taking a slot means
    // that a bad input does not raise input_count.
    if (!pfx_source_code(ps, src, &code)) return 0;
    PfxInput* in = &p->inputs[p->input_count++];
    pfx_copy(in->sampler, sizeof in->sampler, sampler);
    in->source = code;
    return 1;
}

static int32_t pfx_scale_directive(PfxParse* ps, PfxCursor* cur, PfxPass* p)
{
    char tok[32];
    pfx_token(cur, tok, 31);
    // "0.5x" is taken as 0.5; a word that is no number gives 0 and fails the range check.
    const float v = tok[0] != '\0' ? std::strtof(tok, nullptr) : 0.0f;   // trailing characters ignored
    // Written as a negation so that NaN, which compares false with everything, is refused too.
    if (!(v > 0.0f) || v > 4.0f) return pfx_fail(ps->err, ps->err_size, ps->line, "scale must be in (0, 4]");
    p->scale = v;
    return 1;
}

static int32_t pfx_uniform_directive(PfxParse* ps, PfxCursor* cur, PfxPass* p)
{
    if (p->uniform_count >= PFX_MAX_UNIFORMS)
        return pfx_fail(ps->err, ps->err_size, ps->line, "more than %d uniforms", PFX_MAX_UNIFORMS);
    char name[32];
    pfx_token(cur, name, 31);
    if (name[0] == '\0') return pfx_fail(ps->err, ps->err_size, ps->line, "uniform needs a name");
    // Built aside and appended when complete, so a bad value leaves no partial uniform in the
    // pass.
    PfxUniform u{};
    pfx_copy(u.name, sizeof u.name, name);
    // Reads values until the line runs out or four are taken. "uniform u_dir 1 0" gives count 2
    // and values 1, 0, 0, 0; a fifth value is ignored, see (1).
    for (int32_t i = 0; i < 4; ++i) {
        char tok[32];
        pfx_token(cur, tok, 31);
        if (tok[0] == '\0') break;
        if (!pfx_number(tok, &u.values[i])) return pfx_fail(ps->err, ps->err_size, ps->line, "bad number '%s'", tok);
        u.count = i + 1;
    }
    if (u.count == 0) return pfx_fail(ps->err, ps->err_size, ps->line, "uniform '%s' needs 1..4 values", name);
    p->uniforms[p->uniform_count++] = u;
    return 1;
}

// Sends a line to its handler by its first word. Handlers return 1, or 0 with the message written,
// and the first 0 ends the parse.
static int32_t pfx_directive(PfxParse* ps, PfxCursor* cur, const char* word)
{
    PfxChain* c = ps->chain;
    // Tested first because it is the one directive that may come before any pass; the lines below
    // need a current pass.
    if (std::strcmp(word, "pass") == 0) return pfx_pass_directive(ps, cur);
    if (c->pass_count == 0) return pfx_fail(ps->err, ps->err_size, ps->line, "'%s' outside a pass", word);
    PfxPass* p = &c->passes[c->pass_count - 1];
    if (std::strcmp(word, "shader") == 0) return pfx_shader_directive(ps, cur, p);
    if (std::strcmp(word, "input") == 0) return pfx_input_directive(ps, cur, p);
    if (std::strcmp(word, "scale") == 0) return pfx_scale_directive(ps, cur, p);
    if (std::strcmp(word, "uniform") == 0) return pfx_uniform_directive(ps, cur, p);
    if (std::strcmp(word, "format") == 0)
        return pfx_choice(ps, cur, "rgba8", "rgba16f", &p->format, "format must be rgba8 or rgba16f");
    if (std::strcmp(word, "filter") == 0)
        return pfx_choice(ps, cur, "linear", "nearest", &p->filter, "filter must be linear or nearest");
    if (std::strcmp(word, "blend") == 0)
        return pfx_choice(ps, cur, "replace", "screen", &p->blend, "blend must be replace or screen");
    if (std::strcmp(word, "generated") == 0) {
        int32_t run = 0;
        if (!pfx_choice(ps, cur, "reuse", "run", &run, "generated must be reuse or run")) return 0;
        // Stored the other way round from the word order: "reuse" gives 1 and "run" gives 0, so a
        // pass without this directive runs on generated frames.
        p->generated = run ? 0 : 1;
        return 1;
    }
    return pfx_fail(ps->err, ps->err_size, ps->line, "unknown directive '%s'", word);
}

//---- the parser, see (2) ------------------------------------------------------------------------------
void pfx_chain_free(PfxChain* chain)
{
    // Releases the shader texts but not the chain itself, which the caller owns.
    if (chain == nullptr) return;
    // Visits every entry of the array, whatever pass_count says, so the chain must have been
    // zeroed or parsed before. Clearing the pointers makes a second call do nothing.
    for (PfxPass& p : chain->passes) {
        std::free(p.shader);
        p.shader = nullptr;
    }
    chain->pass_count = 0;
}

// Walks the text line by line, then checks what can be judged only once all passes are known. The
// chain may be left half filled on failure; pfx_chain_parse clears it.
static int32_t pfx_parse_lines(PfxParse* ps, const char* text)
{
    PfxChain* c = ps->chain;
    bool header = false;
    const char* at = text;
    while (*at != '\0') {
        const char* nl = std::strchr(at, '\n');
        // The last line needs no line feed.
        const char* end = nl != nullptr ? nl : at + std::strlen(at);
        ps->line++;
        PfxCursor cur{at, end};
        // Advanced before the line is interpreted, so the continue statements below cannot stall
        // the loop.
        at = nl != nullptr ? nl + 1 : end;
        char word[32];
        pfx_token(&cur, word, 31);
        if (word[0] == '\0') continue;
        // The first line with a word on it must be the header; blank lines and comments may
        // precede it. The version is compared as text, so "pfx 1.0" is refused.
        if (!header) {
            char version[16];
            pfx_token(&cur, version, 15);
            if (std::strcmp(word, "pfx") != 0 || std::strcmp(version, "1") != 0)
                return pfx_fail(ps->err, ps->err_size, ps->line, "expected 'pfx 1' first");
            header = true;
            continue;
        }
        if (!pfx_directive(ps, &cur, word)) return 0;
    }
    if (!header) return pfx_fail(ps->err, ps->err_size, ps->line, "empty preset");
    if (c->pass_count == 0) return pfx_fail(ps->err, ps->err_size, ps->line, "no passes");
    // Checked at the end because a pass may name its shader on any of its lines.
    for (int32_t i = 0; i < c->pass_count; ++i)
        if (c->passes[i].shader == nullptr) {
            pfx_msg(ps->err, ps->err_size, "pass '%s' has no shader", c->passes[i].name);
            return 0;
        }
    // The last pass is forced to full size and to run on generated frames, whatever the preset
    // says about it. The bloom composite relies on this: it names neither a scale nor a generated
    // mode.
    PfxPass* last = &c->passes[c->pass_count - 1];
    last->scale = 1.0f;
    last->generated = 0;
    // The bound leaves out the last pass, so a single-pass chain may blend.
    for (int32_t i = 0; i + 1 < c->pass_count; ++i)
        if (c->passes[i].blend == 1) {
            pfx_msg(ps->err, ps->err_size, "pass '%s': only the last pass may blend", c->passes[i].name);
            return 0;
        }
    return 1;
}

// Returns 1 with the chain filled, or 0 with the reason in err. A filled chain owns its shader
// texts and has to go through pfx_chain_free.
int32_t pfx_chain_parse(const char* text, const char* name, PfxLoader loader, const char* base_dir, PfxChain* chain,
                        char* err, size_t err_size)
{
    // Emptied first, so after a success err holds no older message.
    if (err != nullptr && err_size > 0) err[0] = '\0';
    if (chain == nullptr) return 0;
    // Cleared without freeing: a chain that still owns shader texts must go through pfx_chain_free
    // first, or they leak.
    std::memset(chain, 0, sizeof *chain);
    pfx_copy(chain->name, sizeof chain->name, name);
    // Without a loader a preset can name built-in shaders only, so parsing touches no files.
    PfxParse ps{chain, loader != nullptr ? loader : pfx_builtin_only, base_dir, err, err_size, 0};
    if (pfx_parse_lines(&ps, text != nullptr ? text : "")) return 1;
    pfx_chain_free(chain);
    return 0;
}

//---- loaders, see (3) -------------------------------------------------------------------------------
static char* pfx_dup(const char* s, char* err, size_t err_size)
{
    // Copies a built-in text to malloc memory, so a pass can free its shader the same way
    // whichever loader it came from.
    const size_t n = std::strlen(s);
    char* out = static_cast<char*>(std::malloc(n + 1));
    if (out == nullptr) {
        pfx_msg(err, err_size, "out of memory");
        return nullptr;
    }
    std::memcpy(out, s, n + 1);
    return out;
}

// The loader for presets that may not read files. It has the loader signature, hence the folder
// parameter it ignores.
char* pfx_builtin_only(const char* ref, const char* /*base_dir*/, char* err, size_t err_size)
{
    static const char prefix[] = "builtin:";
    // sizeof counts the terminator, so sizeof prefix - 1 is the 8 characters of "builtin:";
    // "builtin:blur" is looked up as "blur".
    if (ref == nullptr || std::strncmp(ref, prefix, sizeof prefix - 1) != 0) {
        pfx_msg(err, err_size, "built-in presets take built-in shaders only: '%s'", ref != nullptr ? ref : "");
        return nullptr;
    }
    const char* body = pfx_builtin_shader(ref + sizeof prefix - 1);
    if (body == nullptr) {
        pfx_msg(err, err_size, "unknown built-in shader '%s'", ref + sizeof prefix - 1);
        return nullptr;
    }
    return pfx_dup(body, err, err_size);
}

// Returns the file's text, terminated and in malloc memory that the caller frees, or null with the
// reason in err.
char* pfx_read_file(const char* path, char* err, size_t err_size)
{
    char why[160];
    FILE* f = plat_open_regular_read(path, why, sizeof why);   // never waits on a FIFO
    if (f == nullptr) {
        // The reason is added in brackets unless it says no more than the message itself.
        if (std::strncmp(why, "cannot be opened", 16) == 0) pfx_msg(err, err_size, "cannot open '%s'", path != nullptr ? path : "");
        else pfx_msg(err, err_size, "cannot open '%s' (%s)", path != nullptr ? path : "", why);
        return nullptr;
    }
    // Read in growing pieces up to one byte past the limit, so a file that
    // grows while it is read, or a pipe, is bounded the same way.
    size_t cap = 65536, len = 0;
    // Each allocation has one byte beyond cap, kept for the terminator written at the end.
    char* buf = static_cast<char*>(std::malloc(cap + 1));
    while (buf != nullptr) {
        const size_t got = std::fread(buf + len, 1, cap - len, f);
        len += got;
        // One byte past the limit is enough to know that the file is too large.
        if (len > PFX_MAX_FILE_BYTES) break;
        // A short read ends the loop; a full buffer means there may be more.
        if (len < cap) break;
        // Doubles from 65536 up to 1 MiB, and the last step adds a single byte. A file of exactly
        // 1 MiB fills the buffer, grows once more, reads nothing and is accepted; one byte more is
        // read and refused.
        const size_t next = cap * 2 > PFX_MAX_FILE_BYTES + 1 ? PFX_MAX_FILE_BYTES + 1 : cap * 2;
        char* grown = static_cast<char*>(std::realloc(buf, next + 1));
        if (grown == nullptr) {
            // A failed realloc leaves the old block allocated, so it is freed here; the null buf
            // then reports the failure after the file is closed.
            std::free(buf);
            buf = nullptr;
            break;
        }
        buf = grown;
        cap = next;
    }
    std::fclose(f);
    if (buf == nullptr) {
        pfx_msg(err, err_size, "out of memory");
        return nullptr;
    }
    if (len > PFX_MAX_FILE_BYTES) {
        std::free(buf);
        pfx_msg(err, err_size, "'%s' too large", path);
        return nullptr;
    }
    // The parser works on terminated text, so a zero byte inside a preset ends it there.
    buf[len] = '\0';
    return buf;
}

// Whether a shader reference stays under the preset's folder, see (3);
// false with the reason in err.
static bool pfx_ref_inside(const char* ref, char* err, size_t err_size)
{
    // Judges the text of the reference alone; links are dealt with in pfx_file_loader once the
    // path is built.
    if (ref[0] == '/' || ref[0] == '\\') {
        pfx_msg(err, err_size, "shader '%s' refused: an absolute path leaves the preset's folder", ref);
        return false;
    }
    for (const char* part = ref; *part != '\0';) {
        const size_t len = std::strcspn(part, "/\\");
        // Only a component that is exactly ".." is refused: "fx/../a" fails at its second part,
        // while "a..b" and "..a" are ordinary names.
        if (len == 2 && part[0] == '.' && part[1] == '.') {
            pfx_msg(err, err_size, "shader '%s' refused: '..' leaves the preset's folder", ref);
            return false;
        }
        part += len;
        // Steps over one separator. A doubled one gives an empty component, which passes, and the
        // loop still advances.
        if (*part != '\0') part++;
    }
    return true;
}

char* pfx_file_loader(const char* ref, const char* base_dir, char* err, size_t err_size)
{
    // A built-in reference names a table entry and no file, so none of the path rules apply to it.
    if (ref != nullptr && std::strncmp(ref, "builtin:", 8) == 0) return pfx_builtin_only(ref, base_dir, err, err_size);
    if (ref == nullptr) ref = "";
    if (!pfx_ref_inside(ref, err, err_size)) return nullptr;
    char path[1024];
    int n = 0;
    // Without a folder the reference is taken relative to the working directory, which the check
    // below stands in for with ".".
    if (base_dir != nullptr && base_dir[0] != '\0') n = std::snprintf(path, sizeof path, "%s/%s", base_dir, ref);
    else n = std::snprintf(path, sizeof path, "%s", ref);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) {   // a cut path would name another file
        pfx_msg(err, err_size, "cannot open '%s' (path longer than %zu characters)", ref, sizeof path - 1);
        return nullptr;
    }
    // With its links resolved the file must still lie in the folder, see (3).
    char folder[PLAT_PATH_BYTES], file[PLAT_PATH_BYTES];
    const char* base = base_dir != nullptr && base_dir[0] != '\0' ? base_dir : ".";
    const size_t folder_len = plat_full_path(base, folder, sizeof folder);
    const size_t file_len = plat_full_path(path, file, sizeof file);
    // A common beginning is not enough, the match must end at a separator: with folder /a/fx the
    // file /a/fx2/s begins the same way, but "2" follows, so it is refused. The last test is for a
    // folder that ends in a slash itself, such as the root. A length of 0 for either path fails as
    // well.
    const bool under = folder_len > 0 && file_len >= folder_len && std::strncmp(file, folder, folder_len) == 0 &&
                       (file[folder_len] == '\0' || file[folder_len] == '/' || folder[folder_len - 1] == '/');
    if (!under) {
        pfx_msg(err, err_size, "shader '%s' refused: a link leads out of the preset's folder", ref);
        return nullptr;
    }
    return pfx_read_file(path, err, err_size);
}

int32_t pfx_chain_load_file(const char* path, PfxChain* chain, char* err, size_t err_size)
{
    if (chain == nullptr) return 0;
    // Zeroed before the file is read, so a chain whose preset cannot be read still has no passes
    // and can be handed to pfx_chain_free. As in pfx_chain_parse, a chain that owns texts must be
    // freed beforehand.
    std::memset(chain, 0, sizeof *chain);
    char* text = pfx_read_file(path, err, err_size);
    if (text == nullptr) return 0;
    char base[1024];
    // Stays empty for a bare file name, and pfx_file_loader then looks in the working directory.
    base[0] = '\0';
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    // The later of the two separators ends the folder: "presets/glow.pfx" gives "presets".
    if (back != nullptr && (slash == nullptr || back > slash)) slash = back;
    if (slash != nullptr) {
        const size_t n = static_cast<size_t>(slash - path) < sizeof base - 1 ? static_cast<size_t>(slash - path)
                                                                              : sizeof base - 1;
        std::memcpy(base, path, n);
        base[n] = '\0';
    }
    // The chain takes the path as its name, cut to the field's size.
    const int32_t ok = pfx_chain_parse(text, path, pfx_file_loader, base, chain, err, err_size);
    // The chain keeps nothing that points into the text: names are copied and shader texts come
    // from the loader.
    std::free(text);
    return ok;
}

// Parses a built-in preset by name. An unknown name returns before the chain is touched, so the
// chain then keeps whatever it held.
int32_t pfx_chain_builtin(const char* name, PfxChain* chain, char* err, size_t err_size)
{
    const char* text = pfx_builtin_preset(name);
    if (text == nullptr) {
        pfx_msg(err, err_size, "unknown preset '%s'", name != nullptr ? name : "");
        return 0;
    }
    return pfx_chain_parse(text, name, pfx_builtin_only, nullptr, chain, err, err_size);
}

//---- uniforms -----------------------------------------------------------------------------------------
int32_t pfx_chain_set_uniform(PfxChain* chain, const char* name, int32_t count, const float* values)
{
    if (chain == nullptr || name == nullptr) return 0;
    int32_t changed = 0;
    for (int32_t i = 0; i < chain->pass_count; ++i) {
        PfxPass& p = chain->passes[i];
        for (int32_t k = 0; k < p.uniform_count; ++k) {
            PfxUniform& u = p.uniforms[k];
            if (std::strcmp(u.name, name) != 0) continue;
            // A count below 1 keeps the declared count: a declaration needs a type word for 1..4 values.
            if (count >= 1) {
                // The new count replaces the declared one, cut to 4, so values must hold that many
                // floats. With null values the count changes and the old numbers stay.
                u.count = count < 4 ? count : 4;
                if (values != nullptr)
                    for (int32_t v = 0; v < u.count; ++v) u.values[v] = values[v];
            }
            // Counted even when count is below 1, so such a call tells whether a name is declared
            // without changing anything.
            changed++;
        }
    }
    return changed;
}
