// psx_framegen.h - frame generation: planning and pacing, the camera fit of
// two recorded guest frames, and the placement of a generated frame's
// vertices.
//
// The OpenGL renderer calls these on its render thread, once per guest frame
// (planning) and once per generated frame (placement). Everything here is
// pure arithmetic on the records passed in: no locks, no clocks; the fit and
// the placement allocate temporaries and free them before returning. Times
// are seconds (double) unless a name says _ns.
#pragma once
#include <cstdint>

//---- planning and pacing ------------------------------------------------------------------------------
struct FgBreaker {            // pauses generation after failures
    double reopen_s;          // generation may run at or after it; -1e30 after init
    double backoff_s;
    double last_trip_s;       // the reopen time set by the last trip that changed the backoff
    double base_s, max_s, window_s;
    int32_t trips;
    const char* reason;       // of the last trip; null after init
};

struct FgCost {               // the cost of one generated frame
    double value_s;           // 0 = no estimate yet
    int32_t samples, skipped, pauses, cold, probing;
    double over_budget_since_s;   // -1 = not over budget
    double pause_start_s, pause_s, base_pause_s, max_pause_s;
    int32_t clip;             // a sample above 4x the estimate is lowered to 4x
};

struct FgCeiling {            // a limit on generated frames that recovers over time
    int32_t current, maximum;
    double last_raise_s;      // -1e30 = none
    double period_s;
};

struct FgPace {               // the guest frame boundary's expected time
    double next_s;
    int32_t started;
};

int32_t  fg_slots(double interval_s, double display_hz);
double   fg_plan_hz(double interval_s, double display_hz);
int32_t  fg_plan(double interval_s, double plan_hz, double fixed_cost_s, double gen_cost_s, double budget_fraction,
                 int32_t requested);
double   fg_step_s(double interval_s, double display_hz, int32_t count);
uint64_t fg_next_due(uint64_t due_ns, uint64_t now_ns, uint64_t period_ns);
double   fg_clock_phase(uint64_t elapsed_ns, uint64_t step_ns, uint64_t interval_ns);

void fg_breaker_init(FgBreaker* b, double base_s, double max_s, double window_s);
void fg_breaker_trip(FgBreaker* b, double now_s, const char* reason);
int  fg_breaker_open(const FgBreaker* b, double now_s);

void   fg_cost_init(FgCost* c, double base_pause_s, double max_pause_s);
void   fg_cost_cold(FgCost* c, int32_t n);
void   fg_cost_add(FgCost* c, double sample_s, double budget_s);
double fg_cost_estimate(FgCost* c, double now_s, double budget_s);   // 0 = probe now

void    fg_ceiling_init(FgCeiling* c, int32_t maximum, double period_s);
void    fg_ceiling_trip(FgCeiling* c, int32_t failed_count, double now_s);
int32_t fg_ceiling_get(FgCeiling* c, double now_s);

int fg_pace_note(FgPace* p, double now_s, double period_s, double tolerance_s);   // 1 = the boundary came late

//---- recorded frames and the camera fit ----------------------------------------------------------------
struct FgPrim {               // one drawn triangle of a recorded guest frame
    uint32_t draw_word;       // the renderer's; not read here
    uint32_t identity;        // fg_hash of the draw rectangle, seeded per draw
    uint32_t view_key;        // fg_hash of the draw rectangle, seeded with 0x811C9DC5
    float    rect[4];         // x0, y0, x1, y1 relative to the display origin
    uint32_t src[3];          // projection source key per vertex; 0 = none
    float    sx[3], sy[3];    // screen position
    float    vx[3], vy[3], vz[3];   // view-space position
    float    h[3];            // projection distance, screen units
    uint32_t vertex_word[3];  // the renderer's; not read here
};
static_assert(sizeof(FgPrim) == 124, "FgPrim is 31 words");

struct FgPrimList {
    FgPrim*  prims;
    uint32_t count, capacity;
};

struct FgCamParams {
    int32_t  iterations;         // 64
    float    inlier_tol;         // 1.0 screen units
    float    min_inlier_frac;    // 0.5
    int32_t  min_pairs;          // 24
    float    max_turn;           // 0.35 rad
    float    max_move;           // 0.5 of the median depth
    float    object_tol;         // 0.25 of the vertex's depth
    int32_t  accept_partial;     // 0
    uint32_t tag;                // copied into the result
};

inline constexpr int FG_MAX_VIEWS = 4;

struct FgCamView {
    int32_t  view_key;
    uint32_t targets, pairs, inliers;
    int32_t  ok;
    float    rect[4];
    double   q[4];               // w, x, y, z; w >= 0
    double   t[3];
    const char* message;         // null when ok
};

struct FgCamFit {
    int32_t  ok;
    uint32_t tag;
    const char* message;
    uint32_t view_count, prim_count;
    int32_t  camera, own_motion, inferred, unplaced;
    int32_t  depth_clamped, stretched;   // written by fg_cam_place
    FgCamView views[FG_MAX_VIEWS];
};

// States of FgVertexPlace::state.
enum : uint8_t { FG_V_UNPLACED = 0, FG_V_CAMERA = 1, FG_V_OWN = 2, FG_V_INFERRED = 3 };

struct FgVertexPlace {        // one per vertex of the second frame, 3 per primitive
    uint8_t state;
    int8_t  view;             // -1 = none
    uint8_t found;            // the vertex was among the matched pairs
    float   ex, ey, ez;       // own earlier position (state 2)
};

int  fg_prims_add(FgPrimList* list, const FgPrim* prim);   // 0 when the list cannot grow (unchanged)
void fg_prims_reset(FgPrimList* list);
void fg_prims_free(FgPrimList* list);

uint32_t fg_hash(uint32_t seed, const uint32_t* words, int count);
void fg_cam_defaults(FgCamParams* p);
int  fg_cam_fit(const FgPrimList* first, const FgPrimList* second, const FgCamParams* params, FgCamFit* fit,
                FgVertexPlace* vertices);
void q_to_m(const double q[4], double m[9]);
int  fg_view_affine(const FgCamFit* fit, uint32_t view, double t, float m[9], float tr[3]);
int  fg_view_affine_older(const FgCamFit* fit, uint32_t view, double t, float m[9], float tr[3]);
void fg_hud_match(const FgPrimList* first, const FgPrimList* second, float tol, uint8_t* moved);
void fg_hud_lerp(const FgPrimList* first, const FgPrimList* second, double t, float* out_x, float* out_y, float tol);

//---- placement of a generated frame -------------------------------------------------------------------
// Fills one output x and y per vertex of second at phase t (negative counts
// as 0). Not ok, or t >= 1: the current screen positions. gaps, when given,
// receives 4 views x {left, top, right, bottom}.
void fg_cam_place(const FgPrimList* second, FgCamFit* fit, const FgVertexPlace* vertices, double t, float* out_x,
                  float* out_y, float* gaps);

// Shared by the fit and the placement: the rotation turned t times as far
// about the same axis, as a quaternion.
void fg_q_partial(const double q[4], double t, double out[4]);
