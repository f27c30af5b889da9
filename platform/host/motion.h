// What a phone's motion sensor says, as the game's Attitude: roll to the right and pitch nose-up,
// in degrees, as the player sees the picture. Both kinds of reading come in the device's own
// axes (x to its right, y to its top, z out of the screen, with the device held in its natural
// orientation, portrait on a phone); `screenAngle` is how far the picture is turned from that:
// 90 when the device is turned a quarter turn counter-clockwise (the browser's
// screen.orientation.angle; window.orientation's -90 is 270). Roll is how far the picture's
// right edge is below the horizontal, pitch how far its top edge is above it (the screen tipped
// back toward the player), so the same hold gives the same attitude whichever way the picture
// is turned, and holding the phone up past upright does not flip the pitch.
#pragma once

#include <optional>

#include "platform/core/math.h"
#include "platform/device/device.h"

namespace sky {

// `down`: gravity's direction in the device's axes, any length. nullopt for none (zero, not finite).
std::optional<Attitude> attitudeFromDown(Vec3 down, int screenAngle);

// The browser's device orientation, degrees: beta about the device's x axis (its top edge
// raised positive), gamma about its y axis (its right edge lowered positive).
std::optional<Attitude> attitudeFromOrientation(double beta, double gamma, int screenAngle);

// An accelerometer at rest reads gravity's reaction, away from the ground (SDL's sensors, m/s²).
std::optional<Attitude> attitudeFromAcceleration(Vec3 acceleration, int screenAngle);

}  // namespace sky
