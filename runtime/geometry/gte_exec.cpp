// gte_exec.cpp - the GTE command executor and the command set (all commands
// except the perspective projection, gte_rtp.cpp, and NCLIP, gte_nclip.cpp).
//
// Design notes
//  (1) A command never works on the CPUState words: the executor fills a
//      working copy, runs the command on it and writes every register back in
//      canonical form (gte_regs.cpp), so the context is consistent before and
//      after, and the render-pass hook sees the registers the command reads.
//  (2) Arithmetic is the console's fixed point: products of 16-bit values
//      summed in a 44-bit accumulator that is tested after every addition and
//      wrapped between terms; MACn is the sum >> sf truncated to 32 bits and
//      IRn the MACn saturated to lm ? 0 : -0x8000 .. 0x7FFF.
//  (3) Every command starts with FLAG 0 and ends with the summary bit.
//  (4) A command number with no command runs as no operation (FLAG 0, the
//      latency table's charge); guest code can reach any number, so it is
//      counted and logged once per number instead of stopping the machine.
// Sections: helpers, colour and lighting steps, commands, executor.
#include <cstdio>
#include <cstring>

#include "gte_internal.h"
#include "psx_cpu.h"
#include "psx_gte_services.h"
#include "psx_timing.h"

//---- helpers ----------------------------------------------------------------------------------------
// MACn (n = 1..3) := (t + m0 x + m1 y + m2 z) >> sh, guarded; then IRn.
static inline void mac_row(GTEState* s, int n, int64_t t, int64_t m0, int64_t m1, int64_t m2, int64_t x,
                           int64_t y, int64_t z, int sh, int32_t lower)
{
    int64_t acc = gte_mac_step(s, n, t + m0 * x);
    acc = gte_mac_step(s, n, acc + m1 * y);
    acc = gte_mac_test(s, n, acc + m2 * z);
    s->MAC[n] = static_cast<int32_t>(acc >> sh);
    s->IR[n] = gte_ir_clamp(s, n, s->MAC[n], lower);
}

static inline void mat_vec(GTEState* s, const int16_t m[3][3], const int32_t* t, int64_t x, int64_t y, int64_t z,
                           int sh, int32_t lower)
{
    for (int n = 1; n <= 3; n++)
        mac_row(s, n, t ? static_cast<int64_t>(t[n - 1]) * 0x1000 : 0, m[n - 1][0], m[n - 1][1], m[n - 1][2], x, y, z,
                sh, lower);
}

static inline uint32_t colour_byte(GTEState* s, int32_t mac, uint32_t flag_bit)
{
    const int32_t v = mac >> 4;
    if (v < 0) {
        s->FLAG |= flag_bit;
        return 0;
    }
    if (v > 255) {
        s->FLAG |= flag_bit;
        return 255;
    }
    return static_cast<uint32_t>(v);
}

// RGB0 := RGB1, RGB1 := RGB2, RGB2 := the MAC colour with the CODE of RGBC.
static inline void colour_push(GTEState* s)
{
    const uint32_t r = colour_byte(s, s->MAC[1], 1u << 21);
    const uint32_t g = colour_byte(s, s->MAC[2], 1u << 20);
    const uint32_t b = colour_byte(s, s->MAC[3], 1u << 19);
    s->RGB[0] = s->RGB[1];
    s->RGB[1] = s->RGB[2];
    s->RGB[2] = r | (g << 8) | (b << 16) | (s->RGBC & 0xFF000000u);
}

static inline int64_t rgbc_byte(const GTEState* s, int i) { return (s->RGBC >> (8 * i)) & 0xFF; }

//---- colour and lighting steps -----------------------------------------------------------------------------
static inline void light_transform(GTEState* s, const int16_t* v, int sh, int32_t lower)
{
    mat_vec(s, s->L, nullptr, v[0], v[1], v[2], sh, lower);
}

static inline void light_colour(GTEState* s, int sh, int32_t lower)
{
    mat_vec(s, s->LR, s->BK, s->IR[1], s->IR[2], s->IR[3], sh, lower);
}

static inline void colour_multiply(GTEState* s, int sh, int32_t lower)
{
    for (int n = 1; n <= 3; n++) {
        s->MAC[n] = static_cast<int32_t>(((rgbc_byte(s, n - 1) * s->IR[n]) * 16) >> sh);
        s->IR[n] = gte_ir_clamp(s, n, s->MAC[n], lower);
    }
}

// Moves a1..a3 towards the far colour by IR0: the difference saturates to
// -0x8000..0x7FFF whatever lm says, the result with lm.
static inline void depth_cue(GTEState* s, const int64_t a[3], int sh, int32_t lower)
{
    for (int n = 1; n <= 3; n++) {
        const int64_t t = gte_mac_test(s, n, (static_cast<int64_t>(s->FC[n - 1]) << 12) - a[n - 1]);
        s->MAC[n] = static_cast<int32_t>(t >> sh);
        s->IR[n] = gte_ir_clamp(s, n, s->MAC[n], -0x8000);
    }
    for (int n = 1; n <= 3; n++) {
        s->MAC[n] = static_cast<int32_t>((a[n - 1] + static_cast<int64_t>(s->IR[n]) * s->IR[0]) >> sh);
        s->IR[n] = gte_ir_clamp(s, n, s->MAC[n], lower);
    }
}

// The colour of RGBC scaled by IR1..3, as NCDS, CDP and DPCL depth-cue it.
static inline void depth_cue_lit_colour(GTEState* s, int sh, int32_t lower)
{
    const int64_t a[3] = {(rgbc_byte(s, 0) * s->IR[1]) * 16, (rgbc_byte(s, 1) * s->IR[2]) * 16,
                          (rgbc_byte(s, 2) * s->IR[3]) * 16};
    depth_cue(s, a, sh, lower);
}

static inline void ncd_vertex(GTEState* s, const int16_t* v, int sh, int32_t lower)
{
    light_transform(s, v, sh, lower);
    light_colour(s, sh, lower);
    depth_cue_lit_colour(s, sh, lower);
    colour_push(s);
}

static inline void ncc_vertex(GTEState* s, const int16_t* v, int sh, int32_t lower)
{
    light_transform(s, v, sh, lower);
    light_colour(s, sh, lower);
    colour_multiply(s, sh, lower);
    colour_push(s);
}

static inline void nc_vertex(GTEState* s, const int16_t* v, int sh, int32_t lower)
{
    light_transform(s, v, sh, lower);
    light_colour(s, sh, lower);
    colour_push(s);
}

// MAC0 := factor * sum; OTZ := MAC0 >> 12 saturated to 0..0xFFFF.
static inline void depth_average(GTEState* s, int64_t factor, int64_t sum)
{
    const int64_t m = factor * sum;
    if (m > 0x7FFFFFFFLL) {
        s->FLAG |= GTE_FLAG_MAC0_POS | GTE_FLAG_SZ_OTZ;
        s->OTZ = 0xFFFF;
    } else if (m < -0x80000000LL) {
        s->FLAG |= GTE_FLAG_MAC0_NEG | GTE_FLAG_SZ_OTZ;
        s->OTZ = 0;
    } else {
        const int64_t o = m >> 12;
        if (o < 0 || o > 0xFFFF) s->FLAG |= GTE_FLAG_SZ_OTZ;
        s->OTZ = static_cast<uint16_t>(o < 0 ? 0 : o > 0xFFFF ? 0xFFFF : o);
    }
    s->MAC[0] = static_cast<int32_t>(m);
}

//---- commands --------------------------------------------------------------------------------------------
// Each entry clears FLAG and ends with the summary (3); the bodies use the steps above.
#define GTE_COMMAND(name) \
    static inline void name##_body(GTEState* s, int sh, int32_t lower, uint32_t command); \
    void name(GTEState* s, uint32_t command) \
    { \
        s->FLAG = 0; \
        name##_body(s, gte_shift(command), gte_lower(command), command); \
        gte_flag_summarise(s); \
    } \
    static inline void name##_body(GTEState* s, [[maybe_unused]] int sh, [[maybe_unused]] int32_t lower, \
                                   [[maybe_unused]] uint32_t command)

void gte_rtps(GTEState* s, uint32_t command)
{
    s->FLAG = 0;
    gte_rtps_internal(s, s->V[0], 1, command);
    gte_flag_summarise(s);
}

void gte_rtpt(GTEState* s, uint32_t command)
{
    s->FLAG = 0;
    for (int i = 0; i < 3; i++) gte_rtps_internal(s, s->V[i], i == 2, command);
    gte_flag_summarise(s);
}

// Outer product of IR with the rotation diagonal; no 44-bit test (the terms cannot reach it).
GTE_COMMAND(gte_op)
{
    const int64_t d1 = s->RT[0][0], d2 = s->RT[1][1], d3 = s->RT[2][2];
    const int64_t ir1 = s->IR[1], ir2 = s->IR[2], ir3 = s->IR[3];
    s->MAC[1] = static_cast<int32_t>((ir3 * d2 - ir2 * d3) >> sh);
    s->MAC[2] = static_cast<int32_t>((ir1 * d3 - ir3 * d1) >> sh);
    s->MAC[3] = static_cast<int32_t>((ir2 * d1 - ir1 * d2) >> sh);
    for (int n = 1; n <= 3; n++) s->IR[n] = gte_ir_clamp(s, n, s->MAC[n], lower);
}

GTE_COMMAND(gte_dpcs)
{
    const int64_t a[3] = {rgbc_byte(s, 0) << 16, rgbc_byte(s, 1) << 16, rgbc_byte(s, 2) << 16};
    depth_cue(s, a, sh, lower);
    colour_push(s);
}

GTE_COMMAND(gte_intpl)
{
    const int64_t a[3] = {static_cast<int64_t>(s->IR[1]) * 4096, static_cast<int64_t>(s->IR[2]) * 4096,
                          static_cast<int64_t>(s->IR[3]) * 4096};
    depth_cue(s, a, sh, lower);
    colour_push(s);
}

// Matrix (mx) times vector (v) plus translation (cv). The fourth matrix is
// the fixed one with rows (-R<<4, R<<4, IR0), (RT13 x3), (RT22 x3). With the
// far colour (cv 2) only the first column's sum decides saturation flags; the
// result keeps the other two columns.
GTE_COMMAND(gte_mvmva)
{
    const uint32_t mx = gte_cmd_mx(command), vx = gte_cmd_v(command), cv = gte_cmd_cv(command);
    int16_t m[3][3];
    if (mx == 0) std::memcpy(m, s->RT, sizeof m);
    else if (mx == 1) std::memcpy(m, s->L, sizeof m);
    else if (mx == 2) std::memcpy(m, s->LR, sizeof m);
    else {
        const int16_t r = static_cast<int16_t>(rgbc_byte(s, 0) << 4);
        m[0][0] = static_cast<int16_t>(-r), m[0][1] = r, m[0][2] = s->IR[0];
        m[1][0] = m[1][1] = m[1][2] = s->RT[0][2];
        m[2][0] = m[2][1] = m[2][2] = s->RT[1][1];
    }
    int16_t v[3];
    if (vx == 3) v[0] = s->IR[1], v[1] = s->IR[2], v[2] = s->IR[3];
    else std::memcpy(v, s->V[vx], sizeof v);
    static const int32_t kNone[3] = {0, 0, 0};
    const int32_t* t = cv == 0 ? s->TR : cv == 1 ? s->BK : cv == 2 ? s->FC : kNone;

    if (cv != 2) {
        mat_vec(s, m, t, v[0], v[1], v[2], sh, lower);
    } else {
        for (int n = 1; n <= 3; n++) {
            const int64_t p = gte_mac_step(s, n, static_cast<int64_t>(t[n - 1]) * 0x1000 + int64_t{m[n - 1][0]} * v[0]);
            gte_ir_clamp(s, n, static_cast<int32_t>(p >> sh), -0x8000);
            mac_row(s, n, 0, 0, m[n - 1][1], m[n - 1][2], 0, v[1], v[2], sh, lower);
        }
    }

    if (gte_replay_sandbox_active()) return;
    PGXPMvmva r;
    r.matrix = mx, r.vector = vx, r.translation = cv, r.shift = static_cast<uint32_t>(sh);
    std::memcpy(r.m, m, sizeof r.m);
    std::memcpy(r.v, v, sizeof r.v);
    for (int i = 0; i < 3; i++) {
        r.t[i] = static_cast<int64_t>(t[i]) * 4096;
        r.mac[i] = s->MAC[i + 1];
        r.ir[i] = static_cast<uint32_t>(static_cast<int32_t>(s->IR[i + 1]));
    }
    pgxp_gte_mvmva(&r, s->FLAG);
}

GTE_COMMAND(gte_ncds) { ncd_vertex(s, s->V[0], sh, lower); }

GTE_COMMAND(gte_cdp)
{
    light_colour(s, sh, lower);
    depth_cue_lit_colour(s, sh, lower);
    colour_push(s);
}

GTE_COMMAND(gte_ncdt)
{
    for (int i = 0; i < 3; i++) ncd_vertex(s, s->V[i], sh, lower);
}

GTE_COMMAND(gte_nccs) { ncc_vertex(s, s->V[0], sh, lower); }

GTE_COMMAND(gte_cc)
{
    light_colour(s, sh, lower);
    colour_multiply(s, sh, lower);
    colour_push(s);
}

GTE_COMMAND(gte_ncs) { nc_vertex(s, s->V[0], sh, lower); }

GTE_COMMAND(gte_nct)
{
    for (int i = 0; i < 3; i++) nc_vertex(s, s->V[i], sh, lower);
}

GTE_COMMAND(gte_sqr)
{
    for (int n = 1; n <= 3; n++) {
        s->MAC[n] = static_cast<int32_t>((int64_t{s->IR[n]} * s->IR[n]) >> sh);
        s->IR[n] = gte_ir_clamp(s, n, s->MAC[n], lower);
    }
}

GTE_COMMAND(gte_dpcl)
{
    depth_cue_lit_colour(s, sh, lower);
    colour_push(s);
}

// Three passes, each over the oldest colour of the FIFO left by the previous push.
GTE_COMMAND(gte_dpct)
{
    for (int pass = 0; pass < 3; pass++) {
        const uint32_t c = s->RGB[0];
        const int64_t a[3] = {int64_t{c & 0xFF} << 16, int64_t{(c >> 8) & 0xFF} << 16, int64_t{(c >> 16) & 0xFF} << 16};
        depth_cue(s, a, sh, lower);
        colour_push(s);
    }
}

GTE_COMMAND(gte_avsz3) { depth_average(s, s->ZSF3, int64_t{s->SZ[1]} + s->SZ[2] + s->SZ[3]); }

GTE_COMMAND(gte_avsz4) { depth_average(s, s->ZSF4, int64_t{s->SZ[0]} + s->SZ[1] + s->SZ[2] + s->SZ[3]); }

GTE_COMMAND(gte_gpf)
{
    for (int n = 1; n <= 3; n++) {
        s->MAC[n] = static_cast<int32_t>(s->IR[0] * s->IR[n]) >> sh;
        s->IR[n] = gte_ir_clamp(s, n, s->MAC[n], lower);
    }
    colour_push(s);
}

GTE_COMMAND(gte_gpl)
{
    for (int n = 1; n <= 3; n++) {
        const uint32_t add = static_cast<uint32_t>(static_cast<int32_t>(s->IR[0] * s->IR[n]) >> sh);
        s->MAC[n] = static_cast<int32_t>(static_cast<uint32_t>(s->MAC[n]) + add);
        s->IR[n] = gte_ir_clamp(s, n, s->MAC[n], lower);
    }
    colour_push(s);
}

GTE_COMMAND(gte_ncct)
{
    for (int i = 0; i < 3; i++) ncc_vertex(s, s->V[i], sh, lower);
}

#undef GTE_COMMAND

//---- executor -------------------------------------------------------------------------------------------
// By command number; null = not assigned.
static const GteCommandFn s_gte_commands[64] = {
    /* 00 */ nullptr, gte_rtps, nullptr, nullptr, nullptr, nullptr, gte_nclip, nullptr,
    /* 08 */ nullptr, nullptr, nullptr, nullptr, gte_op, nullptr, nullptr, nullptr,
    /* 10 */ gte_dpcs, gte_intpl, gte_mvmva, gte_ncds, gte_cdp, nullptr, gte_ncdt, nullptr,
    /* 18 */ nullptr, nullptr, nullptr, gte_nccs, gte_cc, nullptr, gte_ncs, nullptr,
    /* 20 */ gte_nct, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 28 */ gte_sqr, gte_dpcl, gte_dpct, nullptr, nullptr, gte_avsz3, gte_avsz4, nullptr,
    /* 30 */ gte_rtpt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 38 */ nullptr, nullptr, nullptr, nullptr, nullptr, gte_gpf, gte_gpl, gte_ncct,
};

PsxProjectionCommandFn g_psx_projection_command = nullptr;

// Unassigned numbers: which were logged (bit per number) and how many ran.
static uint64_t s_unassigned_logged;
static uint64_t s_unassigned_count;

void gte_exec_reset(void) { s_unassigned_logged = 0; }

uint64_t gte_unassigned_command_count(void) { return s_unassigned_count; }

static void unassigned_command(GTEState* s, uint32_t number)
{
    s->FLAG = 0;
    s_unassigned_count++;
    const uint64_t bit = uint64_t{1} << number;
    if (s_unassigned_logged & bit) return;
    s_unassigned_logged |= bit;
    std::fprintf(stderr, "vandrosel: GTE command %02X is not assigned; executed as no operation\n", number);
}

static void gte_execute_impl(CPUState* ctx, uint32_t command, int charge)
{
    const uint32_t number = gte_cmd_number(command);
    const bool projects = number == 1 || number == 48;

    uint32_t saved_ctrl[8];
    int restore_ctrl = 0;
    if (g_psx_projection_command && projects) {
        std::memcpy(saved_ctrl, ctx->gte_ctrl, sizeof saved_ctrl);
        restore_ctrl = g_psx_projection_command(ctx, command) != 0;
    }

    GTEState s;
    gte_state_load(ctx, &s);
    gte_nclip_clear_zero_safe();

    const int sandbox = gte_replay_sandbox_active();
    if (projects && !sandbox) {
        // The caller's return address keys the dome sites (a site is the jal, ra - 8).
        g_gte_proj.gte_caller_ra = ctx->gpr[PSX_REG_RA] & 0x1FFFFFFFu;
        psx_ws_note_gte_project(number == 1 ? 1 : 3);
        if (number == 1) gte_rtps(&s, command);
        else gte_rtpt(&s, command);
    } else if (const GteCommandFn fn = s_gte_commands[number]) {
        fn(&s, command);
    } else {
        unassigned_command(&s, number);
    }

    pgxp_gte_op_end(number);

    if (projects && !sandbox && gte_fg_source_enabled()) {
        const uint32_t site = ctx->gpr[PSX_REG_RA] & 0x1FFFFFFFu;
        if (number == 1) {
            fgsrc_note(&s, s.SXY[2], site, s.V[0]);
        } else {
            for (int i = 0; i < 3; i++) fgsrc_note(&s, s.SXY[i], site, s.V[i]);
        }
    }

    gte_state_store(&s, ctx);
    if (restore_ctrl) std::memcpy(ctx->gte_ctrl, saved_ctrl, sizeof saved_ctrl);
    if (charge) psx_gte_set(ctx, psx_gte_cmd_latency(command));
}

void gte_execute(CPUState* ctx, uint32_t command) { gte_execute_impl(ctx, command & 0x1FFFFFF, 1); }

void psx_hle_gte_execute(CPUState* ctx, uint32_t command) { gte_execute_impl(ctx, command & 0x1FFFFFF, 0); }
