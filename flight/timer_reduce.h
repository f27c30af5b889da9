// The fuel timer of a level root: seconds of game time that drain while the level is not yet
// complete, shown on the fuel bar. At zero the game stops on the out-of-fuel menu and, once per
// tank, opens the refill offer with an ad break; a refill fills the tank and resumes play.
// Uses the level controller and the ad and house-ad services.
#pragma once

#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/ui/ui.h"

namespace sky {

class Level1Complete;

class TimerReduce : public Component {
public:
    float timeLeft = 5;  // seconds of fuel; goes below 0 once out, nothing clamps it
    float temp = 0;      // seconds in a full tank: the bar's denominator and what a refill sets
    Ref<Image> FuelBar;
    Ref<GameObject> AdLoading;
    bool firstTime = false;  // the refill offer is still open to this tank
    Ref<GameObject> Refillpnl;
    Ref<GameObject> menu;

    void start() override;
    void fixedUpdate() override;

    void Refill();  // the rewarded video was watched
    void Resume();  // the offer was declined

private:
    Sequence AdLoadingWait();
    Sequence moPubtimer();

    Ref<Level1Complete> player;
};

void registerTimerReduce(Registry& registry);

}  // namespace sky
