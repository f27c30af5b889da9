#include "platform/host/motion.h"

#include <algorithm>
#include <cmath>

namespace sky {

std::optional<Attitude> attitudeFromDown(Vec3 down, int screenAngle) {
    double x = down.x, y = down.y, z = down.z;
    double length = std::sqrt(x * x + y * y + z * z);
    if (!std::isfinite(length) || !(length > 1e-6)) return std::nullopt;
    x /= length;
    y /= length;
    z /= length;
    // the picture's right and up in the device's axes, in whole quarter turns
    int quarter = (int(std::lround(screenAngle / 90.0)) % 4 + 4) % 4;
    double right = 0, up = 0;
    switch (quarter) {
    case 0: right = x, up = y; break;
    case 1: right = -y, up = x; break;
    case 2: right = -x, up = -y; break;
    default: right = y, up = -x; break;
    }
    double roll = std::asin(std::clamp(right, -1.0, 1.0));
    double pitch = std::atan2(-up, -z);
    return Attitude{float(roll * kRadToDeg), float(pitch * kRadToDeg)};
}

std::optional<Attitude> attitudeFromOrientation(double beta, double gamma, int screenAngle) {
    if (!std::isfinite(beta) || !std::isfinite(gamma)) return std::nullopt;
    double b = beta * kDegToRad, g = gamma * kDegToRad;
    // the device turned by beta about its x axis, then by gamma about its y axis
    Vec3 down(float(std::sin(g) * std::cos(b)), float(-std::sin(b)), float(-std::cos(g) * std::cos(b)));
    return attitudeFromDown(down, screenAngle);
}

std::optional<Attitude> attitudeFromAcceleration(Vec3 acceleration, int screenAngle) {
    return attitudeFromDown(-acceleration, screenAngle);
}

}  // namespace sky
