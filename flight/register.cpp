/*
 * Gathers the registration calls of the flight components in one function, which hands the same
 * registry to each of them in turn.
 */
#include "flight/register.h"

#include "flight/aeroplane_controller.h"
#include "flight/aeroplane_user_control_4axis.h"
#include "flight/animated_text.h"
#include "flight/best_landing.h"
#include "flight/booster.h"
#include "flight/collecting_point.h"
#include "flight/data_implementer.h"
#include "flight/demo.h"
#include "flight/destroy_plane.h"
#include "flight/directional_arrow.h"
#include "flight/flight_replay.h"
#include "flight/flight_view.h"
#include "flight/game_manager.h"
#include "flight/landing_report.h"
#include "flight/level1_complete.h"
#include "flight/level_load_manager.h"
#include "flight/panel_guard.h"
#include "flight/refill_video_ad.h"
#include "flight/respawn.h"
#include "flight/show_hide.h"
#include "flight/texture_scroll.h"
#include "flight/throttle_gauge.h"
#include "flight/tilt_steering.h"
#include "flight/timer_reduce.h"

namespace sky {

// A new component needs its header included above and its call added here; the include alone
// registers nothing. The string name and the bound fields and methods stay with the component's
// own function.
void registerFlight(Registry& registry) {
    registerAeroplaneController(registry);
    registerAeroplaneUserControl4Axis(registry);
    registerFlightDemo(registry);
    registerAnimatedText(registry);
    registerLevelLoadManager(registry);
    registerDataImplementer(registry);
    registerGameManager(registry);
    registerLevel1Complete(registry);
    registerDirectionalArrow(registry);
    registerBooster(registry);
    registerTextureScroll(registry);
    registerDestroyPlane(registry);
    registerCollectingPoint(registry);
    registerRespawn(registry);
    registerTimerReduce(registry);
    registerRefillVideoAd(registry);
    // This one is defined inline in its header, so ShowHide has no source file to link.
    registerShowHide(registry);
    registerLandingReport(registry);
    registerThrottleGauge(registry);
    // Binds two fields and no method: the guard acts from start() and lateUpdate(), not from a
    // button.
    registerPanelGuard(registry);
    registerFlightView(registry);
    registerFlightReplay(registry);
    registerBestLanding(registry);
    registerTiltSteering(registry);
}

}  // namespace sky
