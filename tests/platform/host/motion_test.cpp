// A phone's motion readings as the game's attitude: the browser's beta and gamma and an
// accelerometer's gravity, with the picture turned each way the screen may turn it.
#include "platform/host/motion.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace sky {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Motion, DeviceOrientationFollowsTheWayThePictureIsTurned) {
    struct Case {
        double beta, gamma;
        int angle;
        float roll, pitch;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},  // flat on a table, whichever way the picture is turned
        {0, 0, 90, 0, 0},
        // portrait: roll from gamma, pitch from beta
        {30, 0, 0, 0, 30},
        {0, 20, 0, 20, 0},
        {0, -20, 0, -20, 0},
        // turned counter-clockwise (the picture's right edge is the device's bottom, its top the
        // device's right): roll from beta, pitch from gamma with its sign turned
        {20, 0, 90, 20, 0},
        {-20, 0, 90, -20, 0},
        {0, -40, 90, 0, 40},
        {10, -60, 90, 10, 60},  // held as a wheel, tipped back toward the player
        // turned clockwise: the other way round; window.orientation's -90 is the same
        {-20, 0, 270, 20, 0},
        {0, 40, 270, 0, 40},
        {-20, 0, -90, 20, 0},
        {0, 40, -90, 0, 40},
        {10, -60, 450, 10, 60},  // a whole turn more is the same
        // upside down
        {0, 20, 180, -20, 0},
        {30, 0, 180, 0, -30},
        // past upright in landscape the browser wraps to beta 180 and gamma's sign flips; the
        // pitch goes on from 90 instead of jumping to -80
        {0, -89, 90, 0, 89},
        {180, 80, 90, 0, 100},
        {-180, 80, 90, 0, 100},
        // tipped well back in portrait, a sideways tilt lowers the right edge by less
        {60, 30, 0, 14.4775f, 63.4349f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("beta " + std::to_string(c.beta) + ", gamma " + std::to_string(c.gamma) + ", angle " +
                     std::to_string(c.angle));
        std::optional<Attitude> a = attitudeFromOrientation(c.beta, c.gamma, c.angle);
        ASSERT_TRUE(a);
        EXPECT_NEAR(a->roll, c.roll, 1e-3f);
        EXPECT_NEAR(a->pitch, c.pitch, 1e-3f);
    }
    EXPECT_FALSE(attitudeFromOrientation(kNaN, 0, 90));
    EXPECT_FALSE(attitudeFromOrientation(0, kInf, 90));
    EXPECT_FALSE(attitudeFromOrientation(-kInf, kNaN, 0));
}

TEST(Motion, AnAccelerometerReadsGravitysReaction) {
    const float g = 9.80665f;
    struct Case {
        Vec3 acceleration;
        int angle;
        float roll, pitch;
    };
    const Case cases[] = {
        {{0, 0, g}, 90, 0, 0},  // flat, screen up
        {{g, 0, 0}, 90, 0, 90},  // landscape, upright in front of the player
        {{0, g, 0}, 0, 0, 90},   // portrait, upright
        // landscape tipped back 45 degrees, the picture's right edge (the device's bottom) lowered
        {{g * 0.7071068f, g * 0.5f, g * 0.5f}, 90, 30, 54.7356f},
        // the same hold in the other landscape: the picture's right edge is now raised
        {{-g * 0.7071068f, g * 0.5f, g * 0.5f}, 270, -30, 54.7356f},
        {{0, 0, 3 * g}, 0, 0, 0},  // a shake: only the direction counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.acceleration.x) + ", " + std::to_string(c.acceleration.y) + ", " +
                     std::to_string(c.acceleration.z) + ", angle " + std::to_string(c.angle));
        std::optional<Attitude> a = attitudeFromAcceleration(c.acceleration, c.angle);
        ASSERT_TRUE(a);
        EXPECT_NEAR(a->roll, c.roll, 1e-3f);
        EXPECT_NEAR(a->pitch, c.pitch, 1e-3f);
    }
    EXPECT_FALSE(attitudeFromAcceleration({0, 0, 0}, 90)) << "free fall says nothing of the hold";
    EXPECT_FALSE(attitudeFromAcceleration({float(kNaN), 0, g}, 90));
    EXPECT_FALSE(attitudeFromAcceleration({0, float(kInf), 0}, 90));
}

}  // namespace
}  // namespace sky
