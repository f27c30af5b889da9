// Shows the speed effect while the plane flies at 600 km/h or more; changes no physics.
#pragma once

#include "platform/core/object.h"
#include "platform/core/registry.h"

namespace sky {

class Level1Complete;

class booster : public Component {
public:
    Ref<GameObject> Boost;    // the speed effect
    Ref<Level1Complete> rb;   // the plane's level controller, whatever the name says

    void start() override;
    void update() override;
};

void registerBooster(Registry& registry);

}  // namespace sky
