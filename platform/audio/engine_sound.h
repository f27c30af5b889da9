// The plane's engine drone as a component: a looping voice whose pitch and loudness follow the
// throttle the flight model sets and the speed the object moves at.
#pragma once

#include <string>

#include "platform/core/math.h"
#include "platform/core/object.h"

namespace sky {

class EngineSound : public Component {
public:
    std::string clip = "engine";
    float minPitch = 0.7f;
    float maxPitch = 1.8f;
    float volume = 0.6f;
    float throttle = 0;     // 0..1, set by the flight model's owner; the speed counts as well
    float fullSpeed = 170;  // world units per second at which the speed share is full

    float currentPitch() const { return pitch_; }
    float currentVolume() const { return loudness_; }
    float speed() const { return speed_; }

    void onEnable() override;
    void update() override;

private:
    Vec3 lastPosition_{0};
    bool havePosition_ = false;
    float speed_ = 0;
    float pitch_ = 0.7f;
    float loudness_ = 0;
};

}  // namespace sky
