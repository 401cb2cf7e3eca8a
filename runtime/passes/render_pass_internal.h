// render_pass_internal.h - what the render transaction shares with the
// plug-in render API beside it: the transaction itself, the status check,
// the plan and stereo state both sides write, and the statistics records.
// Emulation thread only.
#pragma once
#include <cstdint>

#include "psx_diag.h"
#include "psx_passes.h"

enum : int32_t {                 // transaction kinds
    RP_KIND_PASS = -1,
    RP_KIND_LOCAL_VIEW = -2,
    RP_KIND_LEFT_EYE = 0,
    RP_KIND_RIGHT_EYE = 1,
};
enum : int32_t { RP_STATUS_PASS = 0, RP_STATUS_STEREO = 1, RP_STATUS_LOCAL_VIEW = 2 };

// State the transaction and the render API both write.
struct RenderPassShared {
    uint64_t plan_serial;
    uint32_t plan_period;        // default 2
    uint32_t open_generation;    // 1 right after a new plan
    uint32_t capture_only;       // the running eye only captures (no projective draw, no trace)
    uint32_t capture_pair;       // ... and belongs to a capture pair
    uint32_t baseline_ready;     // an earlier eye of this pair left a reusable checkpoint
    uint32_t local_scope;        // a local view's guest code runs
    uint32_t pair_busy;
    int32_t  sub_eye;            // the traced eye, -1 none
    uint32_t sub_open[PSX_FRAME_TRACE_STAGES];
    uint64_t sub_ticks[PSX_FRAME_TRACE_STAGES];
};
extern RenderPassShared  g_rp_shared;
extern RenderPassStats   g_rp_stats;
extern RenderStereoStats g_rp_stereo;
extern RenderPassAttempt g_rp_attempt;
extern const RenderPassHostOps* g_rp_host;

// 1 when the guest code ran, completed and its drawing was kept; the machine
// is back in its checkpointed state either way.
int32_t  render_transaction(CPUState* ctx, const RenderPassDesc* desc, RenderPassCallback cb, void* user,
                            int32_t kind);
int32_t  transaction_status(int32_t kind);
uint64_t state_hash(CPUState* ctx);
int32_t  render_pass_in_transaction(void);
double   render_pass_us_per_tick(void);
uint64_t render_pass_now_ms(void);
// The render API's half of render_pass_reset_session.
void     render_api_reset_session(void);
// PSX_STEREO_SHED_BUDGET_MS as text: the budget when it is a number in (0, 1000), else 0.
double   render_stereo_budget_from_text(const char* text);
