// temporary until the other half of frame generation is merged; deleted at merge
// gl_fg_pending_redraw.cpp - what the composition calls of redraw and
// reprojection until they exist: the replay draws nothing, reprojection never
// succeeds (so every generated frame keeps the copied real background) and
// makes no resources, and no previous-frame image is ever kept.
#include "gl_internal.h"

int32_t  s_fg_replay_objects_only;
float    s_fg_margin[FG_MAX_VIEWS * 4];
int32_t  s_rp_ls_li[2] = {-1, -1};
uint64_t s_rp_frames, s_rp_fallback, s_rp_older_frames;
uint32_t s_rp_zn;
double   s_rp_t_z, s_rp_t_w;
float    s_rp_pzs_last;

void fg_replay(const GlFgList*, const GlFgList*, float, uint32_t) {}
int32_t fg_reproject(const GlFgList*, const GlFgList*, float, uint32_t, int32_t, int32_t, int32_t, int32_t, float,
                     int32_t)
{
    return 0;
}
int32_t rp_resources(void) { return 0; }
void    rp_free(void) {}
float   rp_pz_scale(const GlFgList*) { return 0.0f; }
int32_t rp_push_quad(float, float, float, float) { return 0; }
int32_t rp_is_car(const FgPrimList*, uint32_t) { return 0; }
void    rp_keep_real_frame(int32_t) {}
