// gl_banks.cpp - mod texture banks: 16-bit images in VRAM format that a mod
// supplies and that textured draws sample in place of VRAM while selected.
//
// A bank's GL texture (R16UI, nearest, clamp-to-edge) is made on its first
// selection from the mod runtime's pixels and kept until shutdown. Bank 0
// (the low 16 bits) is VRAM itself and can always be selected. The name
// table is allocated on the first bank made.
#include <cstdlib>

#include "gl_internal.h"
#include "psx_mod_netplay.h"
#include "psx_mods.h"

// Under dual CPU authority banks are drawn only for a title netplay profile
// that needs them (its peers all draw the bank's texels).
int32_t gl_renderer_texture_banks_supported(void)
{
    if (!s_raster_ok || s_hd_native_authority) return 0;
    if (!s_cpu_auth_dual) return 1;
    return psx_mod_netplay_requires_texture_banks() != 0 ? 1 : 0;
}

// Makes the bank's texture from the mod's pixels; 0 when there are none or GL refuses.
static GLuint make_bank_texture(uint32_t bank)
{
    int32_t w = 0, h = 0;
    const uint16_t* pixels = mod_texture_bank_pixels(bank, &w, &h);
    if (pixels == nullptr || w <= 0 || h <= 0) return 0;
    GLuint tex = 0;
    gl_drain_errors();
    p_glActiveTexture(GL_TEXTURE0);
    p_glGenTextures(1, &tex);
    gl_tex_params(tex, GL_NEAREST);
    GLint align = 4, row = 0;
    p_glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    p_glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, w, h, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, pixels);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, align);
    p_glPixelStorei(GL_UNPACK_ROW_LENGTH, row);
    if (p_glGetError() != GL_NO_ERROR) {
        p_glDeleteTextures(1, &tex);
        tex = 0;
    }
    p_glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

// Both selections; live_clut is what a successful non-zero selection sets.
static int32_t select_bank(uint32_t bank, int32_t live_clut)
{
    gl_context_take("select_texture_bank");
    s_selected_bank_live_clut = 0;
    const uint32_t index = bank & 0xFFFF;
    if (index == 0) {
        s_selected_bank_tex = 0;
        return 1;
    }
    if (!gl_renderer_texture_banks_supported()) return 0;
    if (s_bank_tex == nullptr) {
        s_bank_tex = static_cast<GLuint*>(std::calloc(GL_BANKS, sizeof(GLuint)));
        if (s_bank_tex == nullptr) return 0;
    }
    if (s_bank_tex[index] == 0) s_bank_tex[index] = make_bank_texture(bank);
    if (s_bank_tex[index] == 0) return 0;
    s_selected_bank_tex = s_bank_tex[index];
    s_selected_bank_live_clut = live_clut;
    return 1;
}

int32_t gl_renderer_select_texture_bank(uint32_t bank) { return select_bank(bank, 0); }
int32_t gl_renderer_select_texture_bank_live_clut(uint32_t bank)
{
    gl_context_take("select_texture_bank_live_clut");
    return select_bank(bank, 1);
}

void gl_banks_release(bool with_gl)
{
    if (s_bank_tex != nullptr) {
        if (with_gl) {
            for (int32_t i = 0; i < GL_BANKS; i++)
                if (s_bank_tex[i] != 0) p_glDeleteTextures(1, &s_bank_tex[i]);
        }
        std::free(s_bank_tex);
        s_bank_tex = nullptr;
    }
    s_selected_bank_tex = 0;
    s_selected_bank_live_clut = 0;
}
