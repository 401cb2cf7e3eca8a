// vr_pose.cpp - head-set poses to the console's camera data.
//
// Head-set poses come in OpenXR conventions (metres, y up, looking along -z,
// quaternions x, y, z, w); the console's geometry wants 4.12 rotations,
// integer translations and 16.16 projections with y down and z forward. The
// axis change is S = diag(1, -1, -1): a rotation M becomes S M S and a
// vector v becomes S v. All arithmetic is double; every input is checked and
// a failed check returns 0 with nothing written.
#include <cmath>

#include "psx_openxr.h"

static constexpr double VR_MAX_TRANSLATION = 65536;
static constexpr double VR_MAX_CENTRE = 32767;
static constexpr double VR_MAX_FOV_RAD = 1.56;   // tan grows without bound towards pi/2

// The rotation of a quaternion (x, y, z, w), normalised; refused when a
// component is not finite or its squared length is outside 0.5..1.5.
static bool quat_matrix(const double q[4], double m[9])
{
    for (int i = 0; i < 4; i++)
        if (!std::isfinite(q[i])) return false;
    const double n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (!(n >= 0.5 && n <= 1.5)) return false;
    const double s = std::sqrt(n);
    const double x = q[0] / s, y = q[1] / s, z = q[2] / s, w = q[3] / s;
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y - w * z);
    m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z);
    m[4] = 1 - 2 * (x * x + z * z);
    m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y);
    m[7] = 2 * (y * z + w * x);
    m[8] = 1 - 2 * (x * x + y * y);
    return true;
}

static bool finite3(const double v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
static bool units_ok(double u) { return std::isfinite(u) && u >= 1 && u <= 65536; }

// S (Aᵀ B) S: the relative rotation in the console's axes.
static void relative_rotation(const double a[9], const double b[9], double out[9])
{
    static const double sign[3] = {1, -1, -1};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            const double v = a[i] * b[j] + a[3 + i] * b[3 + j] + a[6 + i] * b[6 + j];
            out[3 * i + j] = v * sign[i] * sign[j];
        }
}

// units x S Aᵀ (p - origin); false when a component is not finite or too large.
static bool relative_translation(const double a[9], const double p[3], const double origin[3], double units,
                                 double out[3])
{
    static const double sign[3] = {1, -1, -1};
    const double d[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
    for (int i = 0; i < 3; i++) {
        out[i] = units * sign[i] * (a[i] * d[0] + a[3 + i] * d[1] + a[6 + i] * d[2]);
        if (!std::isfinite(out[i]) || std::fabs(out[i]) > VR_MAX_TRANSLATION) return false;
    }
    return true;
}

int vr_pose_to_view(const double head_q[4], const double head_p[3], const double eye_q[4], const double eye_p[3],
                    const double fov[4], double units, int width, int height, VrPoseView* out)
{
    double ra[9], rb[9];
    if (out == nullptr || head_q == nullptr || head_p == nullptr || eye_q == nullptr || eye_p == nullptr ||
        fov == nullptr)
        return 0;
    if (!quat_matrix(head_q, ra) || !quat_matrix(eye_q, rb) || !units_ok(units)) return 0;
    if (height < 1 || height > 512 || width < 1 || width > 1024 || !finite3(head_p) || !finite3(eye_p)) return 0;
    for (int i = 0; i < 4; i++)
        if (!std::isfinite(fov[i]) || std::fabs(fov[i]) >= VR_MAX_FOV_RAD) return 0;
    const double tl = std::tan(fov[0]), tr = std::tan(fov[1]), tu = std::tan(fov[2]), td = std::tan(fov[3]);
    if (!(tr - tl > 0.05) || !(tu - td > 0.05)) return 0;

    VrPoseView v{};
    relative_rotation(ra, rb, v.rot_f);
    if (!relative_translation(ra, eye_p, head_p, units, v.trans_f)) return 0;
    const double fx = width / (tr - tl), fy = height / (tu - td);
    const double cx = -tl * fx - width / 2.0, cy = tu * fy - height / 2.0;
    const double proj[4] = {fx, fy, cx, cy};
    for (double p : proj)
        if (!std::isfinite(p)) return 0;
    if (std::fabs(cx) > VR_MAX_CENTRE || std::fabs(cy) > VR_MAX_CENTRE) return 0;

    v.struct_size = sizeof(VrPoseView);
    for (int i = 0; i < 9; i++) v.rot[i] = static_cast<int32_t>(std::lround(v.rot_f[i] * 4096));
    for (int i = 0; i < 3; i++) v.trans[i] = static_cast<int32_t>(std::lround(v.trans_f[i]));   // half away from zero
    v.one_a = 1;
    v.zero = 0;
    for (int i = 0; i < 4; i++) v.proj[i] = static_cast<int32_t>(std::llround(proj[i] * 65536));
    v.one_b = 1;
    *out = v;
    return 1;
}

int vr_pose_to_transform(const double a_q[4], const double a_p[3], const double b_q[4], const double b_p[3],
                         double units, double rot[9], double trans[3])
{
    double ra[9], rb[9], r[9], t[3];
    if (rot == nullptr || trans == nullptr || a_q == nullptr || a_p == nullptr || b_q == nullptr || b_p == nullptr)
        return 0;
    if (!quat_matrix(a_q, ra) || !quat_matrix(b_q, rb) || !units_ok(units) || !finite3(a_p) || !finite3(b_p))
        return 0;
    if (!relative_translation(rb, a_p, b_p, units, t)) return 0;
    relative_rotation(rb, ra, r);
    for (int i = 0; i < 9; i++) rot[i] = r[i];
    for (int i = 0; i < 3; i++) trans[i] = t[i];
    return 1;
}
