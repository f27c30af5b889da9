// The crash handler on the plane: a solid contact (other than the runway under a lowered gear)
// or a fall into water freezes the plane, plays the effects, holds one ad break and ends on the
// game-over panel with game time stopped. One failure per scene load.
#pragma once

#include "flight/aeroplane_controller.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/components.h"
#include "platform/ui/ui.h"

namespace sky {

class Level1Complete;

// Fields in their long-standing order, the private ones in place among them.
class DestroyPlane : public Component {
public:
    Ref<GameObject> FireStart;
    Ref<GameObject> Detonate;
    Ref<GameObject> GameOverPanel;
    Ref<GameObject> Adloading;

private:
    Ref<Level1Complete> player;

public:
    Ref<FollowCamera> fixedCamera;
    Ref<GameObject> waterSplash;
    Ref<GameObject> splashSound;
    Ref<AeroplaneController> disablecontrol;
    bool levelFailed = false;
    // The game-over panel's line saying what ended the flight (the ground, the sea...).
    Ref<Text> FailCause;

private:
    Ref<Rigidbody> rb;
    bool sinking_ = false;  // in the water, not frozen yet

public:
    void start() override;
    void onCollisionEnter(const Collision& collision) override;
    void onTriggerEnter(Collider& other) override;

private:
    Sequence DetonateTime();
    Sequence WaterFell();
    void freeze();  // the plane stops where it is, out of the pilot's hands
    void tellCause(const char* text);
    Sequence adBreak();  // the overlay, the advert and the overlay gone again
};

void registerDestroyPlane(Registry& registry);

}  // namespace sky
