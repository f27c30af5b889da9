#include "platform/core/math.h"

#include <cmath>

namespace sky {

Quat angleAxis(float degrees, Vec3 axis) {
    return glm::angleAxis(degrees * kDegToRad, glm::normalize(axis));
}

Quat quatFromEulerDegrees(Vec3 d) {
    // z first, then x, then y: q = qy * qx * qz
    return angleAxis(d.y, {0, 1, 0}) * angleAxis(d.x, {1, 0, 0}) * angleAxis(d.z, {0, 0, 1});
}

namespace {
float wrap360(float a) {
    float r = std::fmod(a, 360.0f);
    if (r < 0) r += 360.0f;
    if (r >= 360.0f) r -= 360.0f;
    return r;
}
}  // namespace

Vec3 eulerDegreesFromQuat(Quat q) {
    // Inverse of qy * qx * qz: read the rotation matrix of that order.
    Mat4 m = glm::mat4_cast(glm::normalize(q));
    // Column-major: m[col][row]. For R = Ry Rx Rz: R[1][2] (row 2, col 1) = -sin(x).
    float sx = -m[2][1];
    sx = std::fmax(-1.0f, std::fmin(1.0f, sx));
    float x = std::asin(sx);
    float y, z;
    if (std::fabs(sx) < 0.9999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0;
    }
    return {wrap360(x * kRadToDeg), wrap360(y * kRadToDeg), wrap360(z * kRadToDeg)};
}

}  // namespace sky
