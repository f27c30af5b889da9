/*
 * Moves its object to a randomly drawn spawn point some time after it touches water. The trigger
 * handler starts a delayed sequence and clears F1; the sequence sets F1 again at its end, so
 * further contacts in between start no second one.
 */
#include "flight/respawn.h"

#include <algorithm>

#include "flight/flight_replay.h"
#include "flight/level_common.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/physics/collider.h"

namespace sky {

using namespace levelplay;

void Respawn::start() {
    F1 = true;
    setShown(TextField, false);
}

void Respawn::onTriggerEnter(Collider& other) {
    if (!other.gameObject().compareTag("Water") || replaying(engine())) return;
    setShown(TextField, true);
    if (F1) {
        startSequence(Respawning());
        F1 = false;
    }
}

Sequence Respawn::Respawning() {
    Log::info("fsasfdsgdfgfd");
    co_await waitSeconds(4);
    setShown(TextField, false);
    // Only the first five are ever chosen; a shorter list draws among the entries it has.
    int candidates = int(std::min<size_t>(spawnPoints.size(), 5));
    // An empty list skips the move, yet F1 is still set below, so the next contact counts.
    if (candidates > 0) {
        // With seven points candidates is 5, and the draw covers entries 0 to 4.
        randomNum = engine().service<Device>().randomRange(0, candidates);
        if (const Ref<GameObject>& point = spawnPoints[size_t(randomNum)])
            transform().setPosition(point->transform().position());
    }
    F1 = true;
}

void registerRespawn(Registry& registry) {
    registry.add<Respawn>("Respawn")
        .field("spawnPoints", &Respawn::spawnPoints)
        .field("TextField", &Respawn::TextField);
}

}  // namespace sky
