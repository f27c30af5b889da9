/*
 * Ends the flight on a solid contact or on entering water, each with its own timed sequence. The
 * two contact handlers decide whether the flight has failed, write the cause and start
 * DetonateTime or WaterFell; both of these freeze the plane, hold the ad break, show the game-over
 * panel and stop the clock. levelFailed is set before either sequence starts, so later contacts
 * can't start a second one.
 */
#include "flight/destroy_plane.h"

#include "flight/flight_replay.h"
#include "flight/level1_complete.h"
#include "flight/level_common.h"
#include "platform/physics/collider.h"

namespace sky {

using namespace levelplay;

void DestroyPlane::start() {
    fixedCamera = Ref<FollowCamera>(componentOnTagged<FollowCamera>(engine(), "Cam"));
    for (const Ref<GameObject>* effect : {&waterSplash, &splashSound, &Adloading, &FireStart, &Detonate, &GameOverPanel})
        setShown(*effect, false);
    player = Ref<Level1Complete>(gameObject().getComponent<Level1Complete>());
    rb = Ref<Rigidbody>(gameObject().getComponent<Rigidbody>());
    disablecontrol = Ref<AeroplaneController>(gameObject().getComponent<AeroplaneController>());
    levelFailed = false;
}

void DestroyPlane::onCollisionEnter(const Collision& collision) {
    // A replay flies the plane through the same contacts, which must not fail the level again.
    if (replaying(engine())) return;
    bool runway = collision.gameObject && collision.gameObject->compareTag("Runway");
    // CallOnce is true while the gear is down, so a normal touchdown leaves here before anything
    // is marked as failed.
    if (runway && disablecontrol && disablecontrol->CallOnce) return;
    // Sinking after a water fall, the plane stops on the sea floor it reaches: left to
    // physics until its freeze, a fast one would be pushed through the floor.
    if (sinking_) freeze();
    // Tested after the sinking check: a fall into water has already set levelFailed, so returning
    // sooner would skip the stop on the sea floor.
    if (levelFailed) return;
    if (runway)
        tellCause("You touched the runway with the gear up.");
    else if (collision.gameObject && collision.gameObject->getComponent<TerrainCollider>())
        tellCause("You flew into the ground.");
    else
        tellCause("You flew into an obstacle.");
    setShown(FireStart, true);
    levelFailed = true;
    if (player) player->LevelNotRepeat = true;
    startSequence(DetonateTime());
}

void DestroyPlane::onTriggerEnter(Collider& other) {
    if (!other.gameObject().compareTag("Water") || levelFailed || replaying(engine())) return;
    levelFailed = true;
    tellCause("You came down in the sea.");
    startSequence(WaterFell());
}

void DestroyPlane::tellCause(const char* text) {
    if (FailCause) FailCause->text = text;
}

// Game time still runs here, so the overlay's lead-in counts it; the advert is picked when it shows.
Sequence DestroyPlane::adBreak() {
    return overlayAdBreak(engine(), Adloading, waitSeconds(2), BreakAd::LoadedElseVideo,
                          "Adddddddddd Showwww Destroyyyyyyyyyyy");
}

void DestroyPlane::freeze() {
    if (rb) rb->setKinematic(true);
    if (disablecontrol) disablecontrol->setEnabled(false);
}

Sequence DestroyPlane::DetonateTime() {
    freeze();
    co_await waitSeconds(2);
    setShown(Detonate, true);
    co_await waitSeconds(0.5);
    co_await adBreak();
    if (player) player->SoundManager(false);
    setShown(GameOverPanel, true);
    // The clock stops last: the waits above count game time and would not finish at a scale of 0.
    setTimeScale(engine(), 0);
}

Sequence DestroyPlane::WaterFell() {
    if (fixedCamera) fixedCamera->setEnabled(false);
    setShown(waterSplash, true);
    setShown(splashSound, true);
    // For the next second the plane still sinks under physics, and onCollisionEnter may freeze it
    // early; after that it is frozen wherever it is.
    sinking_ = true;
    co_await waitSeconds(1);
    sinking_ = false;
    freeze();
    if (player) player->SoundManager(false);
    setShown(waterSplash, false);
    setShown(splashSound, false);
    co_await waitSeconds(0.5);
    co_await adBreak();
    setShown(GameOverPanel, true);
    setTimeScale(engine(), 0);
}

void registerDestroyPlane(Registry& registry) {
    registry.add<DestroyPlane>("DestroyPlane")
        .field("FireStart", &DestroyPlane::FireStart)
        .field("Detonate", &DestroyPlane::Detonate)
        .field("GameOverPanel", &DestroyPlane::GameOverPanel)
        .field("Adloading", &DestroyPlane::Adloading)
        .field("waterSplash", &DestroyPlane::waterSplash)
        .field("splashSound", &DestroyPlane::splashSound)
        .field("FailCause", &DestroyPlane::FailCause);
}

}  // namespace sky
