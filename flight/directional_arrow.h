// The 3D arrow that points at the level's destination (child 0 of the level root), and in the
// first four levels the slow-down hint when the plane comes at it too fast.
#pragma once

#include <cstdint>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/physics/rigidbody.h"

namespace sky {

class directionalArrow : public Component {
public:
    Ref<GameObject> TrackingCar;  // the destination
    Ref<GameObject> center;       // the plane
    Ref<GameObject> pivot;        // turns towards the destination; the arrow hangs under it
    Vec3 Adjustment{0};           // the pivot's offset from the plane
    Ref<GameObject> pullDownpanelText;
    Ref<GameObject> arrowThrottle;
    int32_t selectedLevel = 0;
    Ref<Rigidbody> rb;

    void awake() override;
    void start() override;
    void update() override;
    void fixedUpdate() override;
};

void registerDirectionalArrow(Registry& registry);

}  // namespace sky
