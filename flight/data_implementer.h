// Shows only the plane chosen by the saved "CarNo" (1 to 4); any other value leaves the planes
// as the scene has them.
#pragma once

#include <cstdint>

#include "platform/core/object.h"
#include "platform/core/registry.h"

namespace sky {

class DataImplementer : public Component {
public:
    Ref<GameObject> MainCar;
    Ref<GameObject> PlayerCar1;
    Ref<GameObject> PlayerCar2;
    Ref<GameObject> PlayerCar3;
    int32_t carSelect = 0;

    void awake() override;
};

void registerDataImplementer(Registry& registry);

}  // namespace sky
