/*
 * Looks up the plane's level controller once at start, then each frame switches the effect from
 * the speed it publishes; with no controller, update leaves the effect hidden as start set it.
 */
#include "flight/booster.h"

#include "flight/level1_complete.h"
#include "flight/level_common.h"
#include "platform/core/log.h"
#include "platform/core/text_units.h"

namespace sky {

using namespace levelplay;

void booster::start() {
    setShown(Boost, false);
    rb = Ref<Level1Complete>(componentOnTagged<Level1Complete>(engine(), "Plane"));
    Log::info("Speed" + formatNumber(rb ? rb->ForwardSpeed : 0.0));
}

void booster::update() {
    if (rb) setShown(Boost, rb->ForwardSpeed >= 600);
}

void registerBooster(Registry& registry) {
    registry.add<booster>("booster").field("Boost", &booster::Boost);
}

}  // namespace sky
