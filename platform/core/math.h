// Vector maths for the whole engine: glm types under the engine's own names.
// Coordinates: x right, y up, z forward; quaternions are the ordinary ones.
#pragma once

#define GLM_FORCE_XYZW_ONLY
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

namespace sky {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};

inline constexpr float kDegToRad = 0.017453292f;
inline constexpr float kRadToDeg = 57.29578f;

// Euler degrees as scene files give them: applied z, then x, then y.
Quat quatFromEulerDegrees(Vec3 degrees);
Vec3 eulerDegreesFromQuat(Quat q);  // each angle in [0, 360)
Quat angleAxis(float degrees, Vec3 axis);

}  // namespace sky
