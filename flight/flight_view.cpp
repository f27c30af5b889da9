#include "flight/flight_view.h"

#include "platform/core/engine.h"
#include "platform/physics/collider.h"
#include "platform/storage/prefs.h"

namespace sky {

void FlightView::start() {
    rig_ = Ref<FollowCamera>(gameObject().getComponent<FollowCamera>());
    camera_ = Ref<Camera>(gameObject().getComponent<Camera>());
    if (rig_) chaseDistance_ = rig_->distance, chaseHeight_ = rig_->height;
    if (camera_) chaseFieldOfView_ = camera_->fieldOfView;
    // a damaged or foreign value opens on the chase view
    int32_t saved = engine().service<Prefs>().getInt(kKey, Chase);
    view_ = saved >= 0 && saved < kViewCount ? View(saved) : Chase;
    apply();
}

void FlightView::Cycle() {
    view_ = View((int(view_) + 1) % kViewCount);
    engine().service<Prefs>().setInt(kKey, view_);
    apply();
}

std::string FlightView::viewName(View view) {
    switch (view) {
        case Cockpit: return "COCKPIT";
        case WideChase: return "WIDE";
        default: return "CHASE";
    }
}

void FlightView::apply() {
    if (rig_) {
        bool wide = view_ == WideChase;
        rig_->distance = wide ? wideDistance : chaseDistance_;
        rig_->height = wide ? wideHeight : chaseHeight_;
    }
    if (camera_) camera_->fieldOfView = view_ == Cockpit ? cockpitFieldOfView : chaseFieldOfView_;
    if (label) label->text = viewName(view_);
}

// Just above the roof, a fifth of the fuselage back from its nose: the nose and the wings stay
// in sight below the horizon, and the eye clears the plane's own faces.
Vec3 FlightView::eyeOnPlane(const GameObject& plane) const {
    const GameObject* fuselage = plane.findChild("Colliders/Fuselage");
    auto* box = fuselage ? fuselage->getComponent<BoxCollider>() : nullptr;
    if (!box) return Vec3(0, 1.2f, 2);
    Vec3 c = box->center;
    return Vec3(c.x, c.y + box->size.y * 0.5f + 0.35f, c.z + box->size.z * 0.3f);
}

void FlightView::lateUpdate() {
    // the crash handler switches the rig off: the camera then stays where it is, in every view
    if (view_ != Cockpit || !rig_ || !rig_->enabled()) return;
    GameObject* plane = rig_->target.get();
    if (!plane) plane = engine().findWithTag("Plane");
    if (!plane) return;
    Vec3 at;
    Quat turn;
    drawnPose(*plane, at, turn);
    transform().setPosition(at + turn * eyeOnPlane(*plane));
    transform().setRotation(turn);
}

void registerFlightView(Registry& registry) {
    registry.add<FlightView>("FlightView")
        .field("label", &FlightView::label)
        .field("wideDistance", &FlightView::wideDistance)
        .field("wideHeight", &FlightView::wideHeight)
        .field("cockpitFieldOfView", &FlightView::cockpitFieldOfView)
        .method("Cycle", &FlightView::Cycle);
}

}  // namespace sky
