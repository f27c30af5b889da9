/*
 * Turns a pivot towards the level's destination and shows a hint when the approach is too fast.
 * start looks up the plane, the destination and the two hint objects by tag, places the pivot at
 * its offset from the plane and hangs the arrow under it. After that update only turns the pivot,
 * and fixedUpdate switches both hints together.
 */
#include "flight/directional_arrow.h"

#include "flight/level_common.h"
#include "platform/storage/prefs.h"

namespace sky {

using namespace levelplay;

void directionalArrow::awake() { selectedLevel = engine().service<Prefs>().getInt("LevelNo", 0); }

void directionalArrow::start() {
    GameObject* plane = engine().findWithTag("Plane");
    rb = Ref<Rigidbody>(plane ? plane->getComponent<Rigidbody>() : nullptr);
    TrackingCar = childOfTagged(engine(), "Level", 0);
    center = Ref<GameObject>(plane);
    pullDownpanelText = childOfTagged(engine(), "pullPnl", 0);
    arrowThrottle = childOfTagged(engine(), "ThrottleArrow", 0);
    if (pivot) {
        if (center) pivot->transform().setPosition(center->transform().position() + Adjustment);
        if (TrackingCar) pivot->transform().lookAt(TrackingCar->transform().position());
        // Skipped when the pivot is this object itself, which cannot be its own parent, or when
        // the arrow already hangs there.
        if (pivot.get() != &gameObject() && gameObject().parent() != pivot.get()) gameObject().setParent(pivot.get(), true);
    }
    setShown(pullDownpanelText, false);
    setShown(arrowThrottle, false);
}

void directionalArrow::update() {
    if (TrackingCar && pivot) pivot->transform().lookAt(TrackingCar->transform().position(), Vec3(0, 1, 0));
}

void directionalArrow::fixedUpdate() {
    if (selectedLevel > 4) return;
    // With no destination or no plane there is nothing to approach.
    bool tooFast = TrackingCar && rb &&
                   glm::distance(TrackingCar->transform().position(), transform().position()) <= 1500 &&
                   glm::length(rb->velocity()) >= 80;
    // Set again on each step, so slowing down hides the hints: 1200 away at speed 90 shows them,
    // at speed 79 hides them.
    setShown(pullDownpanelText, tooFast);
    setShown(arrowThrottle, tooFast);
}

void registerDirectionalArrow(Registry& registry) {
    registry.add<directionalArrow>("directionalArrow")
        .field("pivot", &directionalArrow::pivot)
        .field("Adjustment", &directionalArrow::Adjustment);
}

}  // namespace sky
