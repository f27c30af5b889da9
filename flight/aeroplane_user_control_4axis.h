// The pilot: every physics step reads the virtual stick, throttle and brake, turns the stick
// into bank and pitch errors and hands them to the flight model's Move.
#pragma once

#include "flight/aeroplane_controller.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"

namespace sky {

class AeroplaneUserControl4Axis : public Component {
public:
    float maxRollAngle = 80;   // degrees of bank at full stick
    float maxPitchAngle = 80;  // degrees of pitch at full stick
    Ref<AeroplaneController> m_Aeroplane;
    float m_Throttle = 0;
    bool m_AirBrakes = false;
    float m_Yaw = 0;
    float roll = 0;
    float pitch = 0;

    void awake() override;
    void start() override;
    void fixedUpdate() override;

    // Stick deflections in, angle errors out (clamped to -1..1); throttle passes unchanged.
    void AdjustInputForMobileControls(float& roll, float& pitch, float& throttle);
};

void registerAeroplaneUserControl4Axis(Registry& registry);

}  // namespace sky
