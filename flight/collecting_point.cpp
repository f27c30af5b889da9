/*
 * Counts rings from the plane's trigger contacts and keeps two sums side by side: Money, which
 * starts from the saved total, and Prizemoney, which starts from 0 and is the one on the HUD.
 * awake finds the tagged objects that start then uses to place the plane and switch the ring sound
 * off.
 */
#include "flight/collecting_point.h"

#include <string>

#include "flight/flight_replay.h"
#include "flight/level_common.h"
#include "platform/physics/collider.h"
#include "platform/storage/prefs.h"

namespace sky {

using namespace levelplay;

void CollectingPoint::awake() {
    PlayerSpawn = Ref<GameObject>(engine().findWithTag("PlaneLocationPoint"));
    Money = engine().service<Prefs>().getInt("MoneyPrize", 0);
    collectSound = Ref<GameObject>(engine().findWithTag("Collectsound"));
}

void CollectingPoint::start() {
    Score = 0;
    SetScoreText();
    SetMoneytext();
    if (PlayerSpawn) {
        transform().setPosition(PlayerSpawn->transform().position());
        transform().setRotation(PlayerSpawn->transform().rotation());
    }
    setShown(collectSound, false);
}

void CollectingPoint::SetScoreText() {
    if (Scoretext) Scoretext->text = "Point " + std::to_string(Score) + " / 7";
}

void CollectingPoint::SetMoneytext() {
    if (Moneytext) Moneytext->text = "$" + std::to_string(Prizemoney);
}

void CollectingPoint::onTriggerEnter(Collider& other) {
    GameObject& ring = other.gameObject();
    // A ring already taken this step is on its way out; it counts once.
    if (!ring.compareTag("Ring") || ring.destroyed() || replaying(engine())) return;
    // The replay copies the ring's pose and mesh, so it must be told before the ring is destroyed
    // below.
    if (FlightReplay* replay = FlightReplay::of(engine())) replay->ringTaken(ring);
    Score += 1;
    // With 1200 saved, two rings make Money 2200 and Prizemoney 1000, and the HUD reads "$1000".
    Money = addClamped(Money, 500);
    Prizemoney = addClamped(Prizemoney, 500);
    SetScoreText();
    SetMoneytext();
    startSequence(soundOnoff());
    engine().destroy(ring);
}

// The wait holds up this sequence, not the trigger handler that started it.
Sequence CollectingPoint::soundOnoff() {
    setShown(collectSound, true);
    co_await waitSeconds(1);
    setShown(collectSound, false);
}

void registerCollectingPoint(Registry& registry) {
    registry.add<CollectingPoint>("CollectingPoint")
        .field("Scoretext", &CollectingPoint::Scoretext)
        .field("Moneytext", &CollectingPoint::Moneytext)
        .method("SetScoreText", &CollectingPoint::SetScoreText)
        .method("SetMoneytext", &CollectingPoint::SetMoneytext);
}

}  // namespace sky
