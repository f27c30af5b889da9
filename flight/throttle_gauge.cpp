#include "flight/throttle_gauge.h"

#include <algorithm>
#include <cmath>

#include "flight/aeroplane_controller.h"
#include "flight/level_common.h"
#include "platform/core/engine.h"

namespace sky {

void ThrottleGauge::start() {
    // the live plane: the others are hidden by the time any start() runs
    aeroplane_ = Ref<AeroplaneController>(levelplay::componentOnTagged<AeroplaneController>(engine(), "Plane"));
}

std::string ThrottleGauge::percentText(float throttle) {
    float t = std::isfinite(throttle) ? std::clamp(throttle, 0.0f, 1.0f) : 0.0f;
    return std::to_string(int(std::lround(t * 100))) + "%";
}

void ThrottleGauge::update() {
    float throttle = aeroplane_ ? aeroplane_->Throttle() : 0.0f;
    if (level) level->setFillAmount(throttle);
    if (readout) {
        std::string now = percentText(throttle);
        if (readout->text != now) readout->text = std::move(now);  // an unchanged label keeps its cached layout
    }
}

void registerThrottleGauge(Registry& registry) {
    registry.add<ThrottleGauge>("ThrottleGauge")
        .field("level", &ThrottleGauge::level)
        .field("readout", &ThrottleGauge::readout);
}

}  // namespace sky
