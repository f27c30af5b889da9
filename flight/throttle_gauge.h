// The throttle gauge beside the lever: the lever only opens or closes the throttle at a rate
// and springs back, so this is where the player reads how open it is. It fills a bar and
// writes a percentage from the live plane's flight model every frame.
#pragma once

#include <string>

#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/core/registry.h"
#include "platform/ui/ui.h"

namespace sky {

class AeroplaneController;

class ThrottleGauge : public Component {
public:
    Ref<Image> level;    // filled 0..1 with the throttle
    Ref<Text> readout;   // "45%"; optional

    void start() override;
    void update() override;

    // The readout for a throttle level: whole percent, rounded.
    static std::string percentText(float throttle);

private:
    Ref<AeroplaneController> aeroplane_;
};

void registerThrottleGauge(Registry& registry);

}  // namespace sky
