// The level controller of one flight, on each plane: the speed read-out, the plane held on the
// ground until the throttle opens, the tutorial hints of the first levels, the landing in the
// zone tagged "Box1" that completes the level, the star rating from the fuel left, the saved
// completion and money, the complete panel with its one advert, and the sound switch that the
// other endings use. Uses the flight model, the ring scorer, the fuel timer and the ad services.
#pragma once

#include <cstdint>

#include "flight/aeroplane_controller.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/ui.h"

namespace sky {

class TimerReduce;

class Level1Complete : public Component {
public:
    double ForwardSpeed = 0;  // km/h: the body's whole speed, not the flight model's forward speed
    Ref<GameObject> LevelCompleted;
    Ref<GameObject> AdLoading;
    Ref<GameObject> StarAnim;
    Ref<GameObject> throttleupText;
    Ref<GameObject> throttleArrow;
    Ref<GameObject> joypadText;
    Ref<GameObject> joypadArrow;
    Ref<GameObject> planeTrail1;
    Ref<GameObject> planeTrail2;
    bool levelComplete = false;
    bool LevelNotRepeat = false;  // no landing may count any more
    bool firstTime = false;       // the completion advert is still to come
    Ref<Image> RatingStar;
    Ref<Text> SpeedText;
    Ref<TimerReduce> TimeLeft;
    Ref<AeroplaneController> ThrottleValue;
    float StartTime = 0;  // fuel seconds at scene start
    float alt = 0;
    int32_t currentLevel = 0;
    int32_t Ratingint = 0;  // stars, 0 until rated
    int32_t moneyAdd = 0;
    Ref<Rigidbody> rb;

    void awake() override;
    void start() override;
    void update() override;
    void fixedUpdate() override;
    void onTriggerStay(Collider& other) override;

    // Silences (false) or restores (true) the engine drone and every scene sound but the music.
    void SoundManager(bool state);
    float Percentage(float totalTime, float percentage) const { return totalTime * percentage / 100; }

private:
    Sequence Planefunction();
    Sequence AdLoadingWait();
    Sequence moPubtimer();

    bool released_ = false;  // the throttle has opened once and the body left to physics
};

void registerLevel1Complete(Registry& registry);

}  // namespace sky
