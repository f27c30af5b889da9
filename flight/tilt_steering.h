// Tilt steering: where the device has a motion sensor, the pause panel's option switches the
// stick to tilting the device. The attitude when it is switched on is the neutral one; a tilt
// inside the dead zone steers nothing, and a full tilt is full deflection. The on-screen stick
// hides while tilt is on. Without a sensor the option is not offered.
#pragma once

#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/core/registry.h"
#include "platform/device/device.h"
#include "platform/ui/ui.h"

namespace sky {

class TiltSteering : public Component {
public:
    Ref<GameObject> option;  // the pause panel's switch; hidden without a sensor
    Ref<Text> label;         // its caption
    Ref<GameObject> stick;   // the on-screen stick, hidden while tilt is on
    float deadZone = 3;      // degrees either side of neutral
    float fullTilt = 25;     // degrees from neutral for full deflection

    void start() override;
    // Runs before the pilot input of the plane, which comes later in the scene.
    void fixedUpdate() override;
    // A sensor may come or go (a host's first reading arrives late): the option follows it.
    void update() override;

    // The option: tilt on (neutral taken now) or back to the stick.
    void Toggle();

    bool on() const { return on_; }
    // A tilt from neutral, in degrees, as a stick deflection -1..1.
    float deflection(float degrees) const;

private:
    void show();

    bool on_ = false;
    Attitude neutral_;
};

void registerTiltSteering(Registry& registry);

}  // namespace sky
