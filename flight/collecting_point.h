// The ring scorer on the plane: puts the plane on the level's start point, and counts each ring
// flown through (a point and 500 money, the two HUD texts, the ring sound for 1 s) before
// removing it. Its money starts from the saved total, for the level controller to bank.
#pragma once

#include <cstdint>

#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/ui/ui.h"

namespace sky {

// Fields in their long-standing order, the private ones in place among them.
class CollectingPoint : public Component {
private:
    int32_t Score = 0;  // rings this flight

public:
    Ref<Text> Scoretext;
    int32_t Money = 0;  // the saved total at creation plus 500 a ring
    Ref<Text> Moneytext;

private:
    int32_t Prizemoney = 0;  // ring money this flight

public:
    Ref<GameObject> collectSound;
    Ref<GameObject> PlayerSpawn;  // the level's start point

    int32_t score() const { return Score; }
    int32_t prizemoney() const { return Prizemoney; }

    void awake() override;
    void start() override;
    void onTriggerEnter(Collider& other) override;

    void SetScoreText();
    void SetMoneytext();

private:
    Sequence soundOnoff();
};

void registerCollectingPoint(Registry& registry);

}  // namespace sky
