// gl_pfx.h - post-effect presets: the "pfx 1" chain record, its parser, the
// shader loaders and the built-in presets and shaders.
//
// Pure code: parsing needs no GL context; the shader texts are compiled by
// the post-effect chain at its first run (gl_postfx.cpp). Any thread, one
// chain record at a time.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int32_t PFX_MAX_PASSES = 16;
inline constexpr int32_t PFX_MAX_INPUTS = 4;
inline constexpr int32_t PFX_MAX_UNIFORMS = 8;
inline constexpr size_t  PFX_MAX_FILE_BYTES = 1048576;   // presets and shader files

// Source codes of an input; 0..15 name an earlier pass of the same chain.
enum : int32_t {
    PFX_SRC_SOURCE = -1,
    PFX_SRC_MASK = -2,
    PFX_SRC_SOURCE_DOWN = -3,
    PFX_SRC_DEPTH = -4,
    PFX_SRC_HISTORY = -5,
};

struct PfxInput {
    char    sampler[32];
    int32_t source;
};
struct PfxUniform {
    char    name[32];
    int32_t count;      // 1..4
    float   values[4];  // unset values are 0
};
struct PfxPass {
    char       name[32];
    char*      shader;          // owned by the chain; null until a shader directive
    float      scale;           // output size relative to the output rectangle
    int32_t    format;          // 0 rgba8, 1 rgba16f
    int32_t    filter;          // 0 linear, 1 nearest
    int32_t    generated;       // 0 run, 1 reuse
    int32_t    blend;           // 0 replace, 1 screen
    int32_t    input_count, uniform_count;
    PfxInput   inputs[PFX_MAX_INPUTS];
    PfxUniform uniforms[PFX_MAX_UNIFORMS];
};
struct PfxChain {
    char    name[32];
    int32_t pass_count;
    int32_t uses_mask, uses_depth;
    PfxPass passes[PFX_MAX_PASSES];
};

// Resolves a shader reference into a newly allocated body the chain then
// owns (released with free), or null with a message.
typedef char* (*PfxLoader)(const char* ref, const char* base_dir, char* err, size_t err_size);

// 1 on success; 0 with the message in err, the chain then holding 0 passes
// and no shader text. The record is cleared first: free an earlier chain
// before parsing into the same record. A null loader takes pfx_builtin_only.
int32_t pfx_chain_parse(const char* text, const char* name, PfxLoader loader, const char* base_dir, PfxChain* chain,
                        char* err, size_t err_size);
char*   pfx_builtin_only(const char* ref, const char* base_dir, char* err, size_t err_size);
// "builtin:" references as pfx_builtin_only; any other is a file under
// base_dir (absolute references and ".." components are refused).
char*   pfx_file_loader(const char* ref, const char* base_dir, char* err, size_t err_size);
char*   pfx_read_file(const char* path, char* err, size_t err_size);   // the bytes as they are, NUL-terminated
int32_t pfx_chain_load_file(const char* path, PfxChain* chain, char* err, size_t err_size);
int32_t pfx_chain_builtin(const char* name, PfxChain* chain, char* err, size_t err_size);
void    pfx_chain_free(PfxChain* chain);   // null accepted
const char* pfx_builtin_shader(const char* name);   // "fxaa", "bloom_bright", "blur", "bloom_composite"
const char* pfx_builtin_preset(const char* name);   // "bloom", "fxaa", "fxaa_hq"; null for others
int32_t pfx_fail(char* err, size_t err_size, int32_t line, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
// Sets every uniform of that name in the chain (count lowered to 4, values
// copied when count is at least 1); the number of uniforms changed.
int32_t pfx_chain_set_uniform(PfxChain* chain, const char* name, int32_t count, const float* values);
