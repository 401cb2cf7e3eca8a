// psx_openxr.h - the VR interface: eye surfaces and frame submissions in,
// head-set input, hand poses, views and statistics out, and the pose maths
// that turns head-set poses into the console's fixed-point camera data.
//
// No OpenXR runtime is linked into this build: the interface checks and
// stores what it is given, reports its stage as "not_compiled", refuses to
// be switched on and answers every query neutrally. Every record carries its
// own size in its first word and is refused when that is wrong. Emulation
// thread only.
#pragma once
#include <cstdint>

// One eye's view relative to the head: 4.12 rotation, integer translation,
// 16.16 projection, and the unrounded rotation and translation.
struct VrPoseView {
    uint32_t struct_size;    // 176
    int32_t  rot[9];         // row-major, round(value x 4096)
    int32_t  trans[3];
    uint32_t one_a;          // 1
    uint32_t zero;           // 0
    int32_t  proj[4];        // fx, fy, cx, cy, round(value x 65536)
    uint32_t one_b;          // 1
    double   rot_f[9];
    double   trans_f[3];
};
static_assert(sizeof(VrPoseView) == 176, "VrPoseView is a fixed record");

struct PsxOpenXrSurface {
    uint32_t struct_size;    // 64
    uint32_t eye;            // 0 or 1
    uint32_t width, height;  // 1..1024 each
    uint32_t flag;           // 0 or 1
    float    pos[3];         // finite, |v| <= 100
    float    quat[4];        // finite, squared length within 0.01 of 1
    float    extent1, extent2;   // finite, 0.001..2
    const uint8_t* pixels;   // width x height RGBA, 4 bytes each
};
static_assert(sizeof(PsxOpenXrSurface) == 64, "PsxOpenXrSurface is a fixed record");

struct PsxOpenXrInput {
    uint32_t struct_size;    // 96
    uint32_t focused;
    uint32_t active[2];
    uint32_t synthetic;
    float    stick[2][2];    // per hand: x, y
    uint64_t sequence;
    float    trigger[2], squeeze[2];
    uint32_t trigger_active[2], squeeze_active[2];
    uint32_t buttons[2], buttons_active[2];
};
static_assert(sizeof(PsxOpenXrInput) == 96, "PsxOpenXrInput is a fixed record");

struct PsxOpenXrHandPose {
    uint32_t active, flags;
    float    pos[3];         // metres
    float    quat[4];        // x, y, z, w
};

inline constexpr uint32_t PSX_OPENXR_NO_DATA_AGE = 0xFFFFFFFFu;

struct PsxOpenXrHands {
    uint32_t struct_size;    // 240
    uint32_t focused, synthetic, origin_valid;
    uint64_t sequence;
    uint64_t predicted_time;
    uint32_t age_ms;         // PSX_OPENXR_NO_DATA_AGE = no data
    double   origin_pos[3];  // metres
    double   origin_quat[4]; // x, y, z, w
    PsxOpenXrHandPose poses[4];
};
static_assert(sizeof(PsxOpenXrHands) == 240, "PsxOpenXrHands is a fixed record");

struct PsxOpenXrStats {
    uint32_t compiled, enabled, initialized, running, state, tracking, frame_open;
    int32_t  result, last_failure_result;
    const char* last_failure;
    uint64_t view_flags;
    const char* stage;
    uint64_t waits, submitted, empty, failures;
    uint64_t predicted_time;
    uint64_t session_generation, submitted_session_generation;
    float    ipd_m, origin_up_dot;
    uint32_t origin_inversion_streak, origin_ambiguous;
    double   units_per_metre;
    uint64_t gl_version, gl_version_min, gl_version_max;
    int64_t  swapchain_format;
    char     runtime_name[128];
    float    eye_pose[2][7];     // position x, y, z, orientation x, y, z, w
    float    eye_fov[2][4];      // left, right, up, down
    VrPoseView eye_view[2];
    uint64_t submitted_pair_id, submitted_guest_cycle, submitted_predicted_time;
    uint32_t submitted_layer;
    uint64_t quad_submitted;
    double   quad_distance_m, quad_width_m, quad_height_m;
    uint32_t submitted_source;
    uint64_t native_submitted, submitted_native_frame;
    uint64_t losses;
    uint32_t submitted_surfaces;
    uint64_t surface_uploads, surface_failures;
};
static_assert(sizeof(PsxOpenXrStats) == 864, "PsxOpenXrStats is a fixed record");

//---- the interface --------------------------------------------------------------------------------------
int  psx_openxr_enable(int on);      // 1 for off; 0 for on (no runtime in this build)
void psx_openxr_shutdown(void);      // frees the interface's surfaces, resets its input and hands
uint64_t psx_openxr_recenter(void);  // resets the hands record; the new hands sequence
int  psx_openxr_session_active(const void* unused, int unused_flags);
void psx_openxr_stats(PsxOpenXrStats* out);   // null ignored
int  psx_openxr_input(PsxOpenXrInput* io);    // 0 for null or a wrong size
void psx_openxr_input_snapshot(PsxOpenXrInput* out);
int  psx_openxr_hands(PsxOpenXrHands* io);    // 0 for null or a wrong size
int  psx_openxr_surface_valid(const PsxOpenXrSurface* s);
int  psx_openxr_surface(const PsxOpenXrSurface* s);
int  psx_openxr_surface_get(uint32_t eye, PsxOpenXrSurface* out);
int  psx_openxr_view(uint32_t eye, VrPoseView* out);
int  psx_openxr_begin(int width, int height);
int  psx_openxr_quad(void);
int  psx_openxr_end(int flags, const void* info);
void psx_openxr_pair_metadata(const void* info);
void psx_openxr_native_metadata(const void* info);
int  psx_openxr_interp_gate(int a, int b, int c, int d);

//---- pose maths ---------------------------------------------------------------------------------------
// Quaternions are x, y, z, w; positions metres, OpenXR axes (y up, -z
// forward). Every failed check returns 0 and writes nothing.
int vr_pose_to_view(const double head_q[4], const double head_p[3], const double eye_q[4], const double eye_p[3],
                    const double fov[4], double units_per_metre, int width, int height, VrPoseView* out);
int vr_pose_to_transform(const double a_q[4], const double a_p[3], const double b_q[4], const double b_p[3],
                         double units_per_metre, double rot[9], double trans[3]);
