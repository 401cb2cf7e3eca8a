// fg_camfit.cpp - the camera fit of two recorded guest frames, the per-view
// transform of an in-between moment, and the matching of 2D elements.
//
// The renderer records every drawn triangle with the view-space positions
// the GTE gave its vertices. Per view (one draw rectangle), vertices of the
// two frames that share a projection source are paired, a rigid motion is
// fitted robustly to the pairs, vertices that do not follow it are told
// apart as moving on their own, and every vertex of the second frame is
// classified for the placement (fg_place.cpp). Render thread.
//
// Design notes
//  (1) The motion model: a point p of the first frame appears in the second
//      at R p + T, R the rotation of the view's unit quaternion (w >= 0).
//  (2) Deterministic: the sampling's generator is a 32-bit LCG seeded with
//      pairs ^ 0x9E3779B9, the eigen-solution a cyclic Jacobi capped at 50
//      sweeps, so the same input gives bit-identical output.
//  (3) Points are sorted by key (byte-wise counting passes), sources are
//      found by binary search, and each vertex of the second frame keeps the
//      index of its point, so classifying needs no search; the temporaries of
//      one call are malloc'd and freed before it returns.
// Sections: primitive lists, points and pairs, rigid motion, fitting a view,
// fitting a frame pair, view transforms, 2D elements.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "psx_framegen.h"

//---- primitive lists --------------------------------------------------------------------------------
static constexpr uint32_t FG_FIRST_CAPACITY = 1024;

int fg_prims_add(FgPrimList* list, const FgPrim* prim)
{
    if (list == nullptr || prim == nullptr) return 0;
    if (list->count == list->capacity) {
        if (list->capacity > UINT32_MAX / 2) return 0;
        const uint32_t cap = list->capacity == 0 ? FG_FIRST_CAPACITY : list->capacity * 2;
        FgPrim* grown = static_cast<FgPrim*>(std::realloc(list->prims, static_cast<size_t>(cap) * sizeof(FgPrim)));
        if (grown == nullptr) return 0;
        list->prims = grown;
        list->capacity = cap;
    }
    list->prims[list->count++] = *prim;
    return 1;
}

void fg_prims_reset(FgPrimList* list)
{
    if (list != nullptr) list->count = 0;
}

void fg_prims_free(FgPrimList* list)
{
    if (list == nullptr) return;
    std::free(list->prims);
    *list = FgPrimList{};
}

uint32_t fg_hash(uint32_t seed, const uint32_t* words, int count)
{
    uint32_t h = seed;
    for (int i = 0; i < count; i++)
        for (int b = 0; b < 4; b++) h = (h ^ ((words[i] >> (8 * b)) & 0xFFu)) * 16777619u;
    return h;
}

void fg_cam_defaults(FgCamParams* p)
{
    if (p != nullptr) *p = FgCamParams{64, 1.0f, 0.5f, 24, 0.35f, 0.5f, 0.25f, 0, 0};
}

void q_to_m(const double q[4], double m[9])
{
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y - w * z);
    m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z);
    m[4] = 1 - 2 * (x * x + z * z);
    m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y);
    m[7] = 2 * (y * z + w * x);
    m[8] = 1 - 2 * (x * x + y * y);
}

void fg_q_partial(const double q[4], double t, double out[4])
{
    const double w = q[0];
    const double s = std::sqrt(std::fmax(1 - w * w, 0.0));
    if (!(s > 1e-9)) {
        out[0] = 1;
        out[1] = out[2] = out[3] = 0;
        return;
    }
    const double angle = 2 * std::acos(std::fmin(std::fabs(w), 1.0));
    const double sign = w < 0 ? -1.0 : 1.0;
    const double half = angle * t / 2, sh = std::sin(half);
    out[0] = std::cos(half);
    for (int i = 1; i < 4; i++) out[i] = q[i] * sign / s * sh;
}

//---- points and pairs -------------------------------------------------------------------------------
struct FgPoint {
    uint32_t key;
    float x, y, z, h;
};

struct FgPair {
    double src[3], dst[3];
    double lim2;          // the squared residual an inlier stays below, see is_inlier
    uint32_t target;      // index into the view's target points
    uint8_t inlier;
};

// Source key (unsigned), then x, y, z.
static inline int src_cmp(const FgPoint* a, const FgPoint* b)
{
    if (a->key != b->key) return a->key < b->key ? -1 : 1;
    if (a->x != b->x) return a->x < b->x ? -1 : 1;
    if (a->y != b->y) return a->y < b->y ? -1 : 1;
    if (a->z != b->z) return a->z < b->z ? -1 : 1;
    return 0;
}

struct FgGathered {
    FgPoint pt;
    uint32_t vertex;   // 3 x primitive + vertex, in the list
};

// Sorts by source key with byte-wide counting passes, then each run of one
// key by x, y, z: linear in the count for the short runs frames have.
static void sort_points(FgGathered* a, FgGathered* tmp, uint32_t n)
{
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t start[257] = {};
        for (uint32_t i = 0; i < n; i++) start[((a[i].pt.key >> shift) & 0xFF) + 1]++;
        if (start[((a[0].pt.key >> shift) & 0xFF) + 1] == n) continue;   // one bucket: already in order
        for (int b = 0; b < 256; b++) start[b + 1] += start[b];
        for (uint32_t i = 0; i < n; i++) tmp[start[(a[i].pt.key >> shift) & 0xFF]++] = a[i];
        std::memcpy(a, tmp, static_cast<size_t>(n) * sizeof(FgGathered));
    }
    auto less = [](const FgGathered& x, const FgGathered& y) { return src_cmp(&x.pt, &y.pt) < 0; };
    for (uint32_t lo = 0; lo < n;) {
        uint32_t hi = lo + 1;
        while (hi < n && a[hi].pt.key == a[lo].pt.key) hi++;
        if (hi - lo > 16) {
            std::sort(a + lo, a + hi, less);
        } else {
            for (uint32_t i = lo + 1; i < hi; i++)
                for (uint32_t j = i; j > lo && less(a[j], a[j - 1]); j--) std::swap(a[j], a[j - 1]);
        }
        lo = hi;
    }
}

// The sorted, distinct sourced points of one view; false on allocation
// failure. vertex_point, when given (3 entries per primitive), receives the
// index of each gathered vertex's point; other entries are left alone.
static bool gather(const FgPrimList* list, uint32_t view_key, FgPoint** out, uint32_t* out_n, int32_t* vertex_point)
{
    *out = nullptr;
    *out_n = 0;
    if (list == nullptr || list->count == 0) return true;
    const size_t cap = static_cast<size_t>(list->count) * 3;
    FgGathered* all = static_cast<FgGathered*>(std::malloc(2 * cap * sizeof(FgGathered)));
    FgPoint* pts = static_cast<FgPoint*>(std::malloc(cap * sizeof(FgPoint)));
    if (all == nullptr || pts == nullptr) {
        std::free(all);
        std::free(pts);
        return false;
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < list->count; i++) {
        const FgPrim& p = list->prims[i];
        if (p.view_key != view_key) continue;
        for (int v = 0; v < 3; v++)
            if (p.src[v] != 0) all[n++] = FgGathered{{p.src[v], p.vx[v], p.vy[v], p.vz[v], p.h[v]}, 3 * i + v};
    }
    if (n > 0) sort_points(all, all + cap, n);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (kept == 0 || src_cmp(&pts[kept - 1], &all[i].pt) != 0) pts[kept++] = all[i].pt;
        if (vertex_point != nullptr) vertex_point[all[i].vertex] = static_cast<int32_t>(kept - 1);
    }
    std::free(all);
    *out = pts;
    *out_n = kept;
    return true;
}

// The first index whose key is not below key.
static uint32_t lower_bound_key(const FgPoint* pts, uint32_t n, uint32_t key)
{
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (pts[mid].key < key) lo = mid + 1; else hi = mid;
    }
    return lo;
}

//---- rigid motion -----------------------------------------------------------------------------------
struct FgMotion {
    double q[4];
    double r[9];
    double t[3];
};

// The eigenvector of the largest eigenvalue of a symmetric 4 x 4 matrix by
// cyclic Jacobi rotations; ties go to the lower index.
static void jacobi_top_vector(double a[4][4], double vec[4])
{
    double v[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int sweep = 0; sweep < 50; sweep++) {
        double off = 0;
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++)
                if (i != j) off += a[i][j] * a[i][j];
        if (off < 1e-30) break;
        for (int p = 0; p < 3; p++) {
            for (int q = p + 1; q < 4; q++) {
                const double apq = a[p][q];
                if (std::fabs(apq) < 1e-300) continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * apq);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                // Jt A J touches only rows and columns p and q; a_pq becomes 0.
                const double app = a[p][p], aqq = a[q][q];
                a[p][p] = app - t * apq;
                a[q][q] = aqq + t * apq;
                a[p][q] = a[q][p] = 0;
                for (int r = 0; r < 4; r++) {
                    if (r == p || r == q) continue;
                    const double arp = a[r][p], arq = a[r][q];
                    a[r][p] = a[p][r] = c * arp - s * arq;
                    a[r][q] = a[q][r] = s * arp + c * arq;
                }
                for (int k = 0; k < 4; k++) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    int best = 0;
    for (int i = 1; i < 4; i++)
        if (a[i][i] > a[best][best]) best = i;
    for (int k = 0; k < 4; k++) vec[k] = v[k][best];
}

// The rotation and translation taking the pairs' sources onto their targets
// (closed-form absolute orientation); false when the eigenvector is zero.
static bool estimate_motion(const FgPair* pairs, const uint32_t* idx, uint32_t n, FgMotion* out)
{
    double cs[3] = {0, 0, 0}, ct[3] = {0, 0, 0};
    for (uint32_t i = 0; i < n; i++)
        for (int k = 0; k < 3; k++) {
            cs[k] += pairs[idx[i]].src[k];
            ct[k] += pairs[idx[i]].dst[k];
        }
    for (int k = 0; k < 3; k++) {
        cs[k] /= n;
        ct[k] /= n;
    }
    double s[3][3] = {};
    for (uint32_t i = 0; i < n; i++) {
        const FgPair& p = pairs[idx[i]];
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++) s[a][b] += (p.src[a] - cs[a]) * (p.dst[b] - ct[b]);
    }
    const double tr = s[0][0] + s[1][1] + s[2][2];
    double nm[4][4];
    nm[0][0] = tr;
    nm[0][1] = nm[1][0] = s[1][2] - s[2][1];
    nm[0][2] = nm[2][0] = s[2][0] - s[0][2];
    nm[0][3] = nm[3][0] = s[0][1] - s[1][0];
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) nm[1 + a][1 + b] = s[a][b] + s[b][a] - (a == b ? tr : 0);
    double v[4];
    jacobi_top_vector(nm, v);
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    if (!(len > 0)) return false;
    const double sign = v[0] < 0 ? -1.0 : 1.0;
    for (int k = 0; k < 4; k++) out->q[k] = v[k] / len * sign;
    q_to_m(out->q, out->r);
    for (int k = 0; k < 3; k++)
        out->t[k] = ct[k] - (out->r[3 * k] * cs[0] + out->r[3 * k + 1] * cs[1] + out->r[3 * k + 2] * cs[2]);
    return true;
}

// The residual seen from the camera at the target's depth is below the
// tolerance in screen units: |d| < tolerance x max(|q.z|, 1) / max(h, 1).
static double inlier_lim2(double tol, double qz, double h)
{
    const double lim = tol * std::fmax(std::fabs(qz), 1.0) / std::fmax(h, 1.0);
    return lim * lim;
}

static inline bool is_inlier(const FgMotion& m, const FgPair& p)
{
    const double dx = m.r[0] * p.src[0] + m.r[1] * p.src[1] + m.r[2] * p.src[2] + m.t[0] - p.dst[0];
    const double dy = m.r[3] * p.src[0] + m.r[4] * p.src[1] + m.r[5] * p.src[2] + m.t[1] - p.dst[1];
    const double dz = m.r[6] * p.src[0] + m.r[7] * p.src[1] + m.r[8] * p.src[2] + m.t[2] - p.dst[2];
    return dx * dx + dy * dy + dz * dz < p.lim2;
}

// Inliers of m among the pairs; stops early, returning at most floor, once
// the remaining pairs cannot lift the count above floor.
static uint32_t count_inliers(const FgMotion& m, const FgPair* pairs, uint32_t n, uint32_t floor)
{
    uint32_t c = 0;
    for (uint32_t i = 0; i < n; i++) {
        c += is_inlier(m, pairs[i]) ? 1 : 0;
        if (c + (n - 1 - i) <= floor) return c;
    }
    return c;
}

//---- fitting a view ---------------------------------------------------------------------------------
// What a fitted view hands the classification: its target points, in sorted
// order, and the pairs among them (in the same order).
struct FgViewMatch {
    FgPoint* targets;
    uint32_t target_count;
    FgPair*  pairs;
    uint32_t pair_count;
    int32_t* vertex_target;   // per vertex of the second frame: its target point, -1 = none
    int32_t* target_pair;     // per target point: its pair, -1 = unpaired
};

static void view_match_free(FgViewMatch* m)
{
    std::free(m->targets);
    std::free(m->pairs);
    std::free(m->vertex_target);
    std::free(m->target_pair);
    *m = FgViewMatch{};
}

// Median of the targets' depths on a 64-bin histogram.
static double median_depth(const FgPoint* pts, uint32_t n)
{
    if (n == 0) return 0;
    double lo = pts[0].z, hi = pts[0].z;
    for (uint32_t i = 1; i < n; i++) {
        lo = std::fmin(lo, pts[i].z);
        hi = std::fmax(hi, pts[i].z);
    }
    if (lo == hi) return lo;
    uint32_t bins[64] = {};
    for (uint32_t i = 0; i < n; i++) {
        int b = static_cast<int>((pts[i].z - lo) / (hi - lo) * 63.999);
        bins[b < 0 ? 0 : (b > 63 ? 63 : b)]++;
    }
    uint64_t cum = 0;
    for (int b = 0; b < 64; b++) {
        cum += bins[b];
        if (2 * cum >= n) return lo + (b + 0.5) * (hi - lo) / 64;
    }
    return hi;
}

// Pairs each target with the nearest source of its key when that one is
// clearly nearer than the second nearest.
static uint32_t match_points(const FgPoint* src, uint32_t ns, const FgPoint* dst, uint32_t nd, double tol,
                             FgPair* pairs)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < nd; i++) {
        const FgPoint& q = dst[i];
        double best = INFINITY, second = INFINITY;
        uint32_t best_j = 0;
        for (uint32_t j = lower_bound_key(src, ns, q.key); j < ns && src[j].key == q.key; j++) {
            const double dx = src[j].x - q.x, dy = src[j].y - q.y, dz = src[j].z - q.z;
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (d < best) {
                second = best;
                best = d;
                best_j = j;
            } else if (d < second) {
                second = d;
            }
        }
        if (best == INFINITY) continue;
        if (second != INFINITY && !(best <= 0.5 * second)) continue;   // ambiguous
        const FgPoint& p = src[best_j];
        pairs[n++] = FgPair{{p.x, p.y, p.z}, {q.x, q.y, q.z}, inlier_lim2(tol, q.z, q.h), i, 0};
    }
    return n;
}

static bool fit_view(const FgPrimList* first, const FgPrimList* second, const FgCamParams& prm, FgCamView* view,
                     FgViewMatch* match)
{
    *match = FgViewMatch{};
    const uint32_t key = static_cast<uint32_t>(view->view_key);
    FgPoint* src = nullptr;
    uint32_t ns = 0;
    uint32_t* idx = nullptr;
    const double tol = prm.inlier_tol;
    FgMotion best{};
    uint32_t best_inliers = 0;
    bool have_best = false;
    double median = 0;
    const size_t nv = static_cast<size_t>(second->count) * 3;
    match->vertex_target = static_cast<int32_t*>(std::malloc((nv + 1) * sizeof(int32_t)));
    if (match->vertex_target != nullptr)
        for (size_t i = 0; i < nv; i++) match->vertex_target[i] = -1;
    if (match->vertex_target == nullptr || !gather(first, key, &src, &ns, nullptr) ||
        !gather(second, key, &match->targets, &match->target_count, match->vertex_target)) {
        view->message = "out of memory";
        goto fail;
    }
    view->targets = match->target_count;
    match->pairs = static_cast<FgPair*>(std::malloc((match->target_count + 1) * sizeof(FgPair)));
    match->target_pair = static_cast<int32_t*>(std::malloc((match->target_count + 1) * sizeof(int32_t)));
    idx = static_cast<uint32_t*>(std::malloc((match->target_count + 3) * sizeof(uint32_t)));
    if (match->pairs == nullptr || match->target_pair == nullptr || idx == nullptr) {
        view->message = "out of memory";
        goto fail;
    }
    match->pair_count = match_points(src, ns, match->targets, match->target_count, tol, match->pairs);
    for (uint32_t i = 0; i < match->target_count; i++) match->target_pair[i] = -1;
    for (uint32_t i = 0; i < match->pair_count; i++) match->target_pair[match->pairs[i].target] = static_cast<int32_t>(i);
    view->pairs = match->pair_count;
    if (static_cast<int64_t>(match->pair_count) < prm.min_pairs || match->pair_count < 3) {
        view->message = "few pairs";
        goto fail;
    }
    {
        const uint32_t n = match->pair_count;
        uint32_t state = n ^ 0x9E3779B9u;   // see (2)
        for (int round = 0; round < prm.iterations; round++) {
            uint32_t pick[3];
            for (int k = 0; k < 3; k++) {
                state = state * 1664525u + 1013904223u;
                pick[k] = (state >> 8) % n;
            }
            if (pick[0] == pick[1] || pick[0] == pick[2] || pick[1] == pick[2]) continue;
            FgMotion m;
            if (!estimate_motion(match->pairs, pick, 3, &m)) continue;
            const uint32_t c = count_inliers(m, match->pairs, n, have_best ? best_inliers : 0);
            if (!have_best || c > best_inliers) {
                best = m;
                best_inliers = c;
                have_best = true;
            }
        }
        if (!have_best || best_inliers <= 2) {
            view->message = "no consistent camera";
            goto fail;
        }
        for (int round = 0; round < 2; round++) {
            uint32_t k = 0;
            for (uint32_t i = 0; i < n; i++)
                if (is_inlier(best, match->pairs[i])) idx[k++] = i;
            FgMotion m;
            if (k > 2 && estimate_motion(match->pairs, idx, k, &m)) best = m;
        }
        uint32_t inliers = 0;
        for (uint32_t i = 0; i < n; i++) {
            match->pairs[i].inlier = is_inlier(best, match->pairs[i]) ? 1 : 0;
            inliers += match->pairs[i].inlier;
        }
        std::memcpy(view->q, best.q, sizeof view->q);
        std::memcpy(view->t, best.t, sizeof view->t);
        view->inliers = inliers;
        median = median_depth(match->targets, match->target_count);
        const double tlen = std::sqrt(best.t[0] * best.t[0] + best.t[1] * best.t[1] + best.t[2] * best.t[2]);
        if (inliers < n * static_cast<double>(prm.min_inlier_frac) || static_cast<int64_t>(inliers) < prm.min_pairs)
            view->message = "few inliers";
        else if (2 * std::acos(std::fmin(std::fabs(best.q[0]), 1.0)) > prm.max_turn)
            view->message = "camera turned too far";
        else if (median > 0 && tlen > median * prm.max_move)
            view->message = "camera moved too far";
        else
            view->ok = 1;
    }
    std::free(src);
    std::free(idx);
    return view->ok != 0;

fail:
    std::free(src);
    std::free(idx);
    view->ok = 0;
    return false;
}

//---- fitting a frame pair ---------------------------------------------------------------------------
static bool prim_sourced(const FgPrim& p) { return p.src[0] != 0 || p.src[1] != 0 || p.src[2] != 0; }

// Vertices of a fitted view: state 1, or 2 for an outlier whose own motion
// is small against its depth.
static void classify_view(const FgPrimList* second, const FgCamParams& prm, int vi, const FgCamView& view,
                          const FgViewMatch& m, FgVertexPlace* verts)
{
    for (uint32_t i = 0; i < second->count; i++) {
        const FgPrim& p = second->prims[i];
        if (p.view_key != static_cast<uint32_t>(view.view_key)) continue;
        for (int v = 0; v < 3; v++) {
            if (p.src[v] == 0) continue;
            FgVertexPlace& out = verts[3 * i + v];
            out.state = FG_V_CAMERA;
            out.view = static_cast<int8_t>(vi);
            const int32_t target = m.vertex_target[3 * i + v];
            const int32_t pi = target >= 0 ? m.target_pair[target] : -1;
            if (pi < 0) continue;
            const FgPair* pair = &m.pairs[pi];
            out.found = 1;
            if (pair->inlier) continue;
            const double dx = p.vx[v] - pair->src[0], dy = p.vy[v] - pair->src[1], dz = p.vz[v] - pair->src[2];
            if (std::sqrt(dx * dx + dy * dy + dz * dz) < std::fabs(p.vz[v]) * prm.object_tol + 1) {
                out.state = FG_V_OWN;
                out.ex = static_cast<float>(pair->src[0]);
                out.ey = static_cast<float>(pair->src[1]);
                out.ez = static_cast<float>(pair->src[2]);
            }
        }
    }
}

// Inferred vertices: unfound camera vertices beside an own-motion one, and
// sourceless vertices of partly placed triangles.
static void complete_classification(const FgPrimList* second, FgCamFit* fit, FgVertexPlace* verts)
{
    for (uint32_t i = 0; i < second->count; i++) {
        FgVertexPlace* v = &verts[3 * i];
        if (v[0].state == FG_V_OWN || v[1].state == FG_V_OWN || v[2].state == FG_V_OWN)
            for (int k = 0; k < 3; k++)
                if (v[k].state == FG_V_CAMERA && !v[k].found) v[k].state = FG_V_INFERRED;
    }
    for (uint32_t i = 0; i < second->count; i++) {
        const FgPrim& p = second->prims[i];
        FgVertexPlace* v = &verts[3 * i];
        const int placed = (v[0].state != 0) + (v[1].state != 0) + (v[2].state != 0);
        if (placed == 0 || placed == 3) continue;
        const int8_t view = v[2].view >= 0 ? v[2].view : (v[1].view >= 0 ? v[1].view : v[0].view);
        for (int k = 0; k < 3; k++)
            if (v[k].state == FG_V_UNPLACED && p.src[k] == 0) {
                v[k].state = FG_V_INFERRED;
                v[k].view = view;
            }
    }
    for (uint32_t i = 0; i < 3 * second->count; i++) {
        switch (verts[i].state) {
        case FG_V_CAMERA: fit->camera++; break;
        case FG_V_OWN: fit->own_motion++; break;
        case FG_V_INFERRED: fit->inferred++; break;
        default: fit->unplaced++; break;
        }
    }
}

static void clear_vertices(uint32_t n, FgVertexPlace* verts)
{
    for (uint32_t i = 0; i < n; i++) verts[i] = FgVertexPlace{0, -1, 0, 0, 0, 0};
}

int fg_cam_fit(const FgPrimList* first, const FgPrimList* second, const FgCamParams* params, FgCamFit* fit,
               FgVertexPlace* vertices)
{
    if (fit == nullptr) return 0;
    FgCamParams prm;
    if (params != nullptr) prm = *params; else fg_cam_defaults(&prm);
    *fit = FgCamFit{};
    fit->tag = prm.tag;
    const uint32_t nprims = second != nullptr ? second->count : 0;
    fit->prim_count = nprims;
    if (vertices != nullptr) clear_vertices(3 * nprims, vertices);

    uint32_t view_prims[FG_MAX_VIEWS] = {};
    for (uint32_t i = 0; i < nprims; i++) {
        const FgPrim& p = second->prims[i];
        if (!prim_sourced(p)) continue;
        uint32_t v = 0;
        while (v < fit->view_count && static_cast<uint32_t>(fit->views[v].view_key) != p.view_key) v++;
        if (v == fit->view_count) {
            if (fit->view_count == FG_MAX_VIEWS) {
                *fit = FgCamFit{};
                fit->tag = prm.tag;
                fit->prim_count = nprims;
                fit->message = "too many views";
                return 0;
            }
            fit->views[fit->view_count++].view_key = static_cast<int32_t>(p.view_key);
        }
        view_prims[v]++;
    }
    if (fit->view_count == 0) {
        fit->message = "no projections";
        return 0;
    }
    if (vertices == nullptr) return 0;   // nowhere to classify into

    bool failed = false;
    bool any_ok = false;
    for (uint32_t v = 0; v < fit->view_count; v++) {
        FgCamView& view = fit->views[v];
        for (uint32_t i = 0; i < nprims; i++)
            if (second->prims[i].view_key == static_cast<uint32_t>(view.view_key)) {
                std::memcpy(view.rect, second->prims[i].rect, sizeof view.rect);
                break;
            }
        FgViewMatch m;
        if (fit_view(first, second, prm, &view, &m)) {
            any_ok = true;
            classify_view(second, prm, static_cast<int>(v), view, m, vertices);
        } else if (static_cast<int64_t>(view_prims[v]) >= prm.min_pairs && !failed) {
            failed = true;
            fit->message = view.message;
        }
        view_match_free(&m);
    }
    if (failed) {
        // Failed views were never classified, so with a partial fit their
        // vertices are still unplaced.
        if (!(prm.accept_partial && any_ok)) {
            clear_vertices(3 * nprims, vertices);
            fit->ok = 0;
            return 0;
        }
    }
    complete_classification(second, fit, vertices);
    fit->ok = 1;
    return 1;
}

//---- view transforms --------------------------------------------------------------------------------
// R_t: the view's rotation turned t times as far about its axis.
static int view_rt(const FgCamFit* fit, uint32_t view, double t, double rt[9], double r[9], const double** tr)
{
    if (fit == nullptr || view >= fit->view_count) return 0;
    const FgCamView& v = fit->views[view];
    double qt[4];
    fg_q_partial(v.q, t, qt);
    q_to_m(qt, rt);
    q_to_m(v.q, r);
    *tr = v.t;
    return 1;
}

int fg_view_affine_older(const FgCamFit* fit, uint32_t view, double t, float m[9], float tr[3])
{
    double rt[9], r[9];
    const double* T;
    if (!view_rt(fit, view, t, rt, r, &T)) return 0;
    for (int k = 0; k < 9; k++) m[k] = static_cast<float>(rt[k]);
    for (int k = 0; k < 3; k++) tr[k] = static_cast<float>(t * T[k]);
    return 1;
}

int fg_view_affine(const FgCamFit* fit, uint32_t view, double t, float m[9], float tr[3])
{
    double rt[9], r[9];
    const double* T;
    if (!view_rt(fit, view, t, rt, r, &T)) return 0;
    double mm[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)   // R_t R^T
            mm[3 * i + j] = rt[3 * i] * r[3 * j] + rt[3 * i + 1] * r[3 * j + 1] + rt[3 * i + 2] * r[3 * j + 2];
    for (int k = 0; k < 9; k++) m[k] = static_cast<float>(mm[k]);
    for (int k = 0; k < 3; k++)
        tr[k] = static_cast<float>(t * T[k] - (mm[3 * k] * T[0] + mm[3 * k + 1] * T[1] + mm[3 * k + 2] * T[2]));
    return 1;
}

//---- 2D elements ------------------------------------------------------------------------------------
void fg_hud_lerp(const FgPrimList* first, const FgPrimList* second, double t, float* out_x, float* out_y, float tol)
{
    if (first == nullptr || second == nullptr || out_x == nullptr || out_y == nullptr || !(t > 0 && t < 1)) return;
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < first->count; i++) {
        const FgPrim& a = first->prims[i];
        if (prim_sourced(a)) continue;
        int misses = 0;
        for (uint32_t j = cursor; j < second->count && misses < 8; j++) {
            const FgPrim& b = second->prims[j];
            if (prim_sourced(b)) continue;
            if (b.identity != a.identity || b.view_key != a.view_key) {
                misses++;
                continue;
            }
            cursor = j + 1;
            bool within = true, moved = false;
            for (int v = 0; v < 3; v++) {
                const float dx = b.sx[v] - a.sx[v], dy = b.sy[v] - a.sy[v];
                within = within && std::fabs(dx) <= tol && std::fabs(dy) <= tol;
                moved = moved || dx != 0 || dy != 0;
            }
            if (within && moved)
                for (int v = 0; v < 3; v++) {
                    out_x[3 * i + v] = static_cast<float>(a.sx[v] + (b.sx[v] - a.sx[v]) * t);
                    out_y[3 * i + v] = static_cast<float>(a.sy[v] + (b.sy[v] - a.sy[v]) * t);
                }
            break;
        }
    }
}

void fg_hud_match(const FgPrimList* first, const FgPrimList* second, float tol, uint8_t* moved)
{
    if (first == nullptr || moved == nullptr) return;
    std::memset(moved, 0, first->count);
    if (second == nullptr || first->count == 0) return;
    float* xs = static_cast<float*>(std::malloc(static_cast<size_t>(first->count) * 3 * sizeof(float)));
    float* ys = static_cast<float*>(std::malloc(static_cast<size_t>(first->count) * 3 * sizeof(float)));
    if (xs != nullptr && ys != nullptr) {
        for (uint32_t i = 0; i < first->count; i++)
            for (int v = 0; v < 3; v++) {
                xs[3 * i + v] = first->prims[i].sx[v];
                ys[3 * i + v] = first->prims[i].sy[v];
            }
        fg_hud_lerp(first, second, 0.5, xs, ys, tol);
        for (uint32_t i = 0; i < first->count; i++) {
            const FgPrim& p = first->prims[i];
            const float w = std::fmax(std::fmax(p.sx[0], p.sx[1]), p.sx[2]) - std::fmin(std::fmin(p.sx[0], p.sx[1]), p.sx[2]);
            const float h = std::fmax(std::fmax(p.sy[0], p.sy[1]), p.sy[2]) - std::fmin(std::fmin(p.sy[0], p.sy[1]), p.sy[2]);
            if (w > 48 || h > 48) continue;
            for (int v = 0; v < 3; v++)
                if (xs[3 * i + v] != p.sx[v] || ys[3 * i + v] != p.sy[v]) moved[i] = 1;
        }
    }
    std::free(xs);
    std::free(ys);
}
