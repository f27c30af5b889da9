/*
 * Turns the device's attitude into the "H" and "V" input axes while tilt is on. Toggle() records
 * the neutral attitude, and each physics step writes the deflection from it.
 */
#include "flight/tilt_steering.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/input/input.h"

namespace sky {

void TiltSteering::start() {
    on_ = false;
    show();
}

float TiltSteering::deflection(float degrees) const {
    float beyond = std::fabs(degrees) - deadZone;
    // Negated comparisons make a NaN tilt return 0 as well, and the second one keeps the divisor
    // below positive.
    if (!(beyond > 0) || !(fullTilt > deadZone)) return 0;
    // With dead zone 3 and full tilt 25, a tilt of -14 is 11 beyond the zone: 11 / 22, so -0.5.
    return std::copysign(std::min(beyond / (fullTilt - deadZone), 1.0f), degrees);
}

void TiltSteering::Toggle() {
    std::optional<Attitude> now = engine().service<Device>().attitude();
    if (!now && !on_) return;  // nothing to steer with
    on_ = !on_;
    // The early return has ruled out an empty reading here, since on_ was false before the flip.
    if (on_) neutral_ = *now;
    Input& input = engine().service<Input>();
    input.setAxis("H", 0);  // neither the stick's nor the tilt's last deflection carries over
    input.setAxis("V", 0);
    show();
}

void TiltSteering::fixedUpdate() {
    if (!on_) return;
    std::optional<Attitude> now = engine().service<Device>().attitude();
    Input& input = engine().service<Input>();
    if (!now) {  // the sensor went away: back to the stick
        // on_ is still true, so Toggle() gets past its early return without a reading and centres
        // both axes.
        Toggle();
        return;
    }
    input.setAxis("H", deflection(now->roll - neutral_.roll));
    input.setAxis("V", deflection(neutral_.pitch - now->pitch));  // tipped forward pushes the stick
}

void TiltSteering::update() {
    bool sensor = engine().service<Device>().hasMotionSensor();
    if (option && option->activeSelf() != sensor) option->setActive(sensor);
}

void TiltSteering::show() {
    update();
    if (label) label->text = on_ ? "TILT ON" : "TILT OFF";
    if (stick) stick->setActive(!on_);
}

void registerTiltSteering(Registry& registry) {
    registry.add<TiltSteering>("TiltSteering")
        .field("option", &TiltSteering::option)
        .field("label", &TiltSteering::label)
        .field("stick", &TiltSteering::stick)
        .field("deadZone", &TiltSteering::deadZone)
        .field("fullTilt", &TiltSteering::fullTilt)
        .method("Toggle", &TiltSteering::Toggle);
}

}  // namespace sky
