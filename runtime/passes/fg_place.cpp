// fg_place.cpp - where the vertices of a recorded guest frame lie at an
// in-between moment, for redrawing its triangles as a generated frame.
//
// Vertices that follow the camera move with their view's interpolated
// motion, vertices that move on their own are interpolated from their own
// earlier position, and inferred vertices are snapped onto the edges of
// placed triangles or given the mean motion of the triangles that share
// them, so that shared edges stay closed. Render thread.
//
// Design notes
//  (1) Everything is an offset from the recorded screen position; a vertex
//      whose offset stays (0, 0) keeps where it was drawn, which is also
//      what every failed allocation falls back to.
//  (2) A vertex in front of the near plane (z < 1) has no usable projection
//      and keeps its offset 0; an interpolated depth is never taken below
//      max(z / 4, 16), so a vertex passing the camera cannot blow up.
//  (3) Averaging and welding key vertices by their position on a 1/16
//      screen-unit lattice in open-addressing tables; linear in the vertex
//      count.
// Sections: offsets, snapping, tables, placement.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "psx_framegen.h"

//---- offsets ----------------------------------------------------------------------------------------
struct FgViewPose {
    double m[9];   // R_t R^T
    double c[3];   // t T - M T
};

static bool placed(uint8_t state) { return state == FG_V_CAMERA || state == FG_V_OWN; }

// The screen offset of a camera or own-motion vertex; see (2).
static void vertex_offset(const FgPrim& p, int v, const FgVertexPlace& vp, const FgViewPose* poses, double t,
                          float* ox, float* oy, int* clamped)
{
    const double x = p.vx[v], y = p.vy[v], z = p.vz[v], h = p.h[v];
    if (!(z >= 1)) return;
    double xt, yt, zt;
    if (vp.state == FG_V_OWN) {
        xt = vp.ex + (x - vp.ex) * t;
        yt = vp.ey + (y - vp.ey) * t;
        zt = vp.ez + (z - vp.ez) * t;
    } else {
        const FgViewPose& m = poses[vp.view];
        xt = m.m[0] * x + m.m[1] * y + m.m[2] * z + m.c[0];
        yt = m.m[3] * x + m.m[4] * y + m.m[5] * z + m.c[1];
        zt = m.m[6] * x + m.m[7] * y + m.m[8] * z + m.c[2];
    }
    const double floor_z = 0.25 * z > 16.0 ? 0.25 * z : 16.0;
    if (zt < floor_z) {
        zt = floor_z;
        (*clamped)++;
    }
    *ox = static_cast<float>(xt * h / zt - x * h / z);
    *oy = static_cast<float>(yt * h / zt - y * h / z);
}

//---- snapping ---------------------------------------------------------------------------------------
static constexpr int FG_CELL = 16;
static constexpr int FG_CELL_MIN = -64, FG_CELL_MAX = 128;
static constexpr int FG_MAX_EDGE_CELLS = 4096;

// floor(v / 16), clamped to the grid's limits (a NaN lands on the lowest).
static int cell_of(float v)
{
    const float c = v * (1.0f / FG_CELL);   // exact: a power of two
    if (!(c > FG_CELL_MIN)) return FG_CELL_MIN;
    if (c >= FG_CELL_MAX) return FG_CELL_MAX;
    const int i = static_cast<int>(c);
    return i - (static_cast<float>(i) > c ? 1 : 0);
}

// Inferred vertices within 0.75 units of an edge between two placed
// vertices take the offset interpolated along that edge.
static void snap_inferred(uint32_t nv, const float* sx, const float* sy, const FgVertexPlace* vp, float* ox, float* oy,
                          uint8_t* snapped)
{
    int cx0 = FG_CELL_MAX, cy0 = FG_CELL_MAX, cx1 = FG_CELL_MIN, cy1 = FG_CELL_MIN;
    for (uint32_t i = 0; i < nv; i++) {
        const int cx = cell_of(sx[i]), cy = cell_of(sy[i]);
        cx0 = cx < cx0 ? cx : cx0;
        cy0 = cy < cy0 ? cy : cy0;
        cx1 = cx > cx1 ? cx : cx1;
        cy1 = cy > cy1 ? cy : cy1;
    }
    if (cx1 < cx0 || cy1 < cy0) return;
    const int gw = cx1 - cx0 + 1, gh = cy1 - cy0 + 1;
    int32_t* heads = static_cast<int32_t*>(std::malloc(static_cast<size_t>(gw) * gh * sizeof(int32_t)));
    int32_t* next = static_cast<int32_t*>(std::malloc(static_cast<size_t>(nv) * sizeof(int32_t)));
    double* best = static_cast<double*>(std::malloc(static_cast<size_t>(nv) * sizeof(double)));   // squared
    if (heads == nullptr || next == nullptr || best == nullptr) goto done;
    for (int i = 0; i < gw * gh; i++) heads[i] = -1;
    for (uint32_t i = 0; i < nv; i++) {
        best[i] = 0.75 * 0.75;
        next[i] = -1;
        if (vp[i].state != FG_V_INFERRED) continue;
        const int cell = (cell_of(sy[i]) - cy0) * gw + (cell_of(sx[i]) - cx0);
        next[i] = heads[cell];
        heads[cell] = static_cast<int32_t>(i);
    }
    for (uint32_t p = 0; p < nv / 3; p++) {
        for (int e = 0; e < 3; e++) {
            const uint32_t ia = 3 * p + e, ib = 3 * p + (e + 1) % 3;
            if (!placed(vp[ia].state) || !placed(vp[ib].state)) continue;
            const double ax = sx[ia], ay = sy[ia];
            const double ex = sx[ib] - ax, ey = sy[ib] - ay;
            const double len2 = ex * ex + ey * ey;
            if (!(len2 >= 1)) continue;
            const float bx0 = sx[ia] < sx[ib] ? sx[ia] : sx[ib], bx1 = sx[ia] < sx[ib] ? sx[ib] : sx[ia];
            const float by0 = sy[ia] < sy[ib] ? sy[ia] : sy[ib], by1 = sy[ia] < sy[ib] ? sy[ib] : sy[ia];
            const int x0 = cell_of(bx0), x1 = cell_of(bx1), y0 = cell_of(by0), y1 = cell_of(by1);
            const int gx0 = x0 > cx0 ? x0 : cx0, gx1 = x1 < cx1 ? x1 : cx1;
            const int gy0 = y0 > cy0 ? y0 : cy0, gy1 = y1 < cy1 ? y1 : cy1;
            if (gx1 < gx0 || gy1 < gy0) continue;
            if (static_cast<int64_t>(gx1 - gx0 + 1) * (gy1 - gy0 + 1) > FG_MAX_EDGE_CELLS) continue;
            for (int cy = gy0; cy <= gy1; cy++)
                for (int cx = gx0; cx <= gx1; cx++)
                    for (int32_t v = heads[(cy - cy0) * gw + (cx - cx0)]; v >= 0; v = next[v]) {
                        const double vx = sx[v] - ax, vy = sy[v] - ay;
                        const double u = (vx * ex + vy * ey) / len2;
                        if (!(u > 0 && u < 1)) continue;
                        const double dx = vx - u * ex, dy = vy - u * ey;
                        const double d2 = dx * dx + dy * dy;
                        if (!(d2 < best[v])) continue;
                        best[v] = d2;
                        snapped[v] = 1;
                        ox[v] = static_cast<float>(ox[ia] + u * (ox[ib] - ox[ia]));
                        oy[v] = static_cast<float>(oy[ia] + u * (oy[ib] - oy[ia]));
                    }
        }
    }
done:
    std::free(heads);
    std::free(next);
    std::free(best);
}

//---- tables -----------------------------------------------------------------------------------------
struct FgSumEntry {
    int32_t kx, ky;
    float sx, sy;
    uint32_t count;   // 0 = empty
};

struct FgSumTable {
    FgSumEntry* e;
    uint32_t mask;
};

static bool table_make(FgSumTable* t, uint64_t at_least)
{
    uint64_t size = 64;
    while (size < 2 * at_least) size <<= 1;
    if (size > (1ull << 31)) return false;
    t->e = static_cast<FgSumEntry*>(std::calloc(size, sizeof(FgSumEntry)));
    t->mask = static_cast<uint32_t>(size - 1);
    return t->e != nullptr;
}

static FgSumEntry* table_slot(FgSumTable* t, int32_t kx, int32_t ky)
{
    uint32_t i = ((static_cast<uint32_t>(kx) * 73856093u) ^ (static_cast<uint32_t>(ky) * 19349663u)) & t->mask;
    while (t->e[i].count != 0 && (t->e[i].kx != kx || t->e[i].ky != ky)) i = (i + 1) & t->mask;
    return &t->e[i];
}

static void table_add(FgSumTable* t, int32_t kx, int32_t ky, float x, float y)
{
    FgSumEntry* s = table_slot(t, kx, ky);
    if (s->count == 0) *s = FgSumEntry{kx, ky, 0, 0, 0};
    s->sx += x;
    s->sy += y;
    s->count++;
}

static bool table_mean(FgSumTable* t, int32_t kx, int32_t ky, float* x, float* y)
{
    const FgSumEntry* s = table_slot(t, kx, ky);
    if (s->count == 0) return false;
    *x = s->sx / static_cast<float>(s->count);
    *y = s->sy / static_cast<float>(s->count);
    return true;
}

static int32_t lattice(float v) { return static_cast<int32_t>(std::lrint(16.0 * v)); }

// Welding keeps views apart: the view index sits in the key's top byte.
static int32_t weld_key_x(float x, int8_t view)
{
    return lattice(x) ^ static_cast<int32_t>(static_cast<uint32_t>(view) << 24);
}

// Non-snapped inferred vertices take the mean motion of the triangles that
// share their position; returns the number of adds from stretched triangles.
static int average_inferred(uint32_t nv, const float* sx, const float* sy, const FgVertexPlace* vp, float* ox,
                            float* oy, const uint8_t* snapped, uint32_t inferred)
{
    FgSumTable tab{};
    if (!table_make(&tab, inferred)) {
        std::free(tab.e);
        return 0;
    }
    int stretched = 0;
    for (uint32_t p = 0; p < nv / 3; p++) {
        double mx = 0, my = 0;
        int n = 0;
        for (int k = 0; k < 3; k++) {
            const uint32_t i = 3 * p + k;
            if (placed(vp[i].state) && std::isfinite(ox[i]) && std::isfinite(oy[i])) {
                mx += ox[i];
                my += oy[i];
                n++;
            }
        }
        if (n == 0) continue;
        mx /= n;
        my /= n;
        double spread = 0;
        for (int k = 0; k < 3; k++) {
            const uint32_t i = 3 * p + k;
            if (placed(vp[i].state) && std::isfinite(ox[i]) && std::isfinite(oy[i]))
                spread = std::fmax(spread, (ox[i] - mx) * (ox[i] - mx) + (oy[i] - my) * (oy[i] - my));
        }
        for (int k = 0; k < 3; k++) {
            const uint32_t i = 3 * p + k;
            if (vp[i].state != FG_V_INFERRED || snapped[i]) continue;
            table_add(&tab, lattice(sx[i]), lattice(sy[i]), static_cast<float>(mx), static_cast<float>(my));
            if (spread > 1) stretched++;
        }
    }
    for (uint32_t i = 0; i < nv; i++) {
        if (vp[i].state != FG_V_INFERRED || snapped[i]) continue;
        table_mean(&tab, lattice(sx[i]), lattice(sy[i]), &ox[i], &oy[i]);
    }
    std::free(tab.e);
    return stretched;
}

// Coincident vertices of one view move together.
static void weld(uint32_t nv, const float* sx, const float* sy, const FgVertexPlace* vp, float* ox, float* oy)
{
    FgSumTable tab{};
    if (!table_make(&tab, nv)) {
        std::free(tab.e);
        return;
    }
    for (uint32_t i = 0; i < nv; i++) {
        if (vp[i].state == FG_V_UNPLACED) continue;
        table_add(&tab, weld_key_x(sx[i], vp[i].view), lattice(sy[i]), ox[i], oy[i]);
    }
    for (uint32_t i = 0; i < nv; i++) {
        if (vp[i].state == FG_V_UNPLACED) continue;
        table_mean(&tab, weld_key_x(sx[i], vp[i].view), lattice(sy[i]), &ox[i], &oy[i]);
    }
    std::free(tab.e);
}

//---- placement --------------------------------------------------------------------------------------
static float rect_area(const float r[4])
{
    return (r[2] - r[0]) * (r[3] - r[1]);
}

void fg_cam_place(const FgPrimList* second, FgCamFit* fit, const FgVertexPlace* vp, double t, float* out_x,
                  float* out_y, float* gaps)
{
    if (second == nullptr || out_x == nullptr || out_y == nullptr) return;
    const uint32_t nv = 3 * second->count;
    const FgPrim* prims = second->prims;
    for (uint32_t i = 0; i < nv; i++) {
        out_x[i] = prims[i / 3].sx[i % 3];
        out_y[i] = prims[i / 3].sy[i % 3];
    }
    if (gaps != nullptr) std::memset(gaps, 0, sizeof(float) * 4 * FG_MAX_VIEWS);
    if (fit == nullptr || vp == nullptr || !fit->ok || !(t < 1)) return;
    if (!(t > 0)) t = 0;

    FgViewPose poses[FG_MAX_VIEWS];
    for (uint32_t k = 0; k < fit->view_count && k < FG_MAX_VIEWS; k++) {
        const FgCamView& v = fit->views[k];
        double qt[4], rt[9], r[9];
        fg_q_partial(v.q, t, qt);
        q_to_m(qt, rt);
        q_to_m(v.q, r);
        FgViewPose& m = poses[k];
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                m.m[3 * i + j] = rt[3 * i] * r[3 * j] + rt[3 * i + 1] * r[3 * j + 1] + rt[3 * i + 2] * r[3 * j + 2];
        for (int i = 0; i < 3; i++)
            m.c[i] = t * v.t[i] - (m.m[3 * i] * v.t[0] + m.m[3 * i + 1] * v.t[1] + m.m[3 * i + 2] * v.t[2]);
    }

    // The recorded screen positions are the outputs' starting values; the
    // steps below read them from there as flat arrays, see (1).
    const float* sx = out_x;
    const float* sy = out_y;
    float* ox = static_cast<float*>(std::calloc(nv ? nv : 1, sizeof(float)));
    float* oy = static_cast<float*>(std::calloc(nv ? nv : 1, sizeof(float)));
    uint8_t* snapped = static_cast<uint8_t*>(std::calloc(nv ? nv : 1, 1));
    if (ox == nullptr || oy == nullptr || snapped == nullptr) goto done;
    {
        int clamped = 0, stretched = 0;
        uint32_t inferred = 0;
        for (uint32_t i = 0; i < nv; i++) {
            if (vp[i].state == FG_V_INFERRED) inferred++;
            if (!placed(vp[i].state)) continue;
            if (vp[i].state == FG_V_CAMERA && (vp[i].view < 0 || static_cast<uint32_t>(vp[i].view) >= fit->view_count))
                continue;
            vertex_offset(prims[i / 3], static_cast<int>(i % 3), vp[i], poses, t, &ox[i], &oy[i], &clamped);
        }
        if (inferred > 0) {
            snap_inferred(nv, sx, sy, vp, ox, oy, snapped);
            stretched = average_inferred(nv, sx, sy, vp, ox, oy, snapped, inferred);
        }
        weld(nv, sx, sy, vp, ox, oy);
        fit->depth_clamped = clamped;
        fit->stretched = stretched;

        if (fit->view_count > 0) {   // small secondary views are held still
            float widest = 0;
            for (uint32_t k = 0; k < fit->view_count; k++) widest = std::fmax(widest, rect_area(fit->views[k].rect));
            for (uint32_t i = 0; i < nv; i++) {
                const int v = vp[i].view;
                if (v >= 0 && static_cast<uint32_t>(v) < fit->view_count &&
                    rect_area(fit->views[v].rect) < 0.15f * widest)
                    ox[i] = oy[i] = 0;
            }
        }
        if (gaps != nullptr) {
            for (uint32_t i = 0; i < nv; i++) {
                const int v = vp[i].view;
                if (v < 0 || static_cast<uint32_t>(v) >= fit->view_count || vp[i].state == FG_V_UNPLACED ||
                    !std::isfinite(ox[i]))
                    continue;
                const float* r = fit->views[v].rect;
                const float x = sx[i], y = sy[i];
                float* g = gaps + 4 * v;
                if (x <= r[0] + 1) g[0] = std::fmax(g[0], x + ox[i] - r[0]);
                if (y <= r[1] + 1) g[1] = std::fmax(g[1], y + oy[i] - r[1]);
                if (x >= r[2] - 1) g[2] = std::fmax(g[2], r[2] - (x + ox[i]));
                if (y >= r[3] - 1) g[3] = std::fmax(g[3], r[3] - (y + oy[i]));
            }
        }
        for (uint32_t i = 0; i < nv; i++) {   // last: the steps above read the recorded positions here
            out_x[i] += ox[i];
            out_y[i] += oy[i];
        }
    }
done:
    std::free(ox);
    std::free(oy);
    std::free(snapped);
}
