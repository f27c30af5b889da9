#include "flight/flight_view.h"

#include <algorithm>
#include <cmath>

#include "flight/aeroplane_controller.h"
#include "flight/level_common.h"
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
        case Tower: return "TOWER";
        default: return "CHASE";
    }
}

void FlightView::showReplayView(std::optional<View> view) {
    replay_ = view;
    apply();
}

void FlightView::apply() {
    View v = shown();
    if (rig_) {
        bool wide = v == WideChase;
        rig_->distance = wide ? wideDistance : chaseDistance_;
        rig_->height = wide ? wideHeight : chaseHeight_;
    }
    if (camera_) camera_->fieldOfView = v == Cockpit ? cockpitFieldOfView : chaseFieldOfView_;
    if (label) label->text = viewName(view_);
}

std::optional<Vec3> FlightView::towerEye() const {
    auto* box = levelplay::componentOnTagged<BoxCollider>(engine(), "Box1");
    if (!box) return std::nullopt;
    const Transform& t = box->transform();
    bool alongZ = box->size.z >= box->size.x;
    float halfWidth = 0.5f * (alongZ ? box->size.x : box->size.z);
    Vec3 across = alongZ ? Vec3(1, 0, 0) : Vec3(0, 0, 1);
    Vec3 local = box->center + across * (halfWidth + towerOffset);
    local.y = box->center.y - 0.5f * box->size.y + towerHeight;
    return t.transformPoint(local);
}

// The tower turns to the plane and zooms so it stays about the same size on screen: a long
// lens, since a touchdown may be most of a runway away.
void FlightView::aimFromTower(const GameObject& plane) {
    std::optional<Vec3> eye = towerEye();
    if (!eye) return;
    Vec3 at;
    Quat turn;
    drawnPose(plane, at, turn);
    Vec3 toPlane = at - *eye;
    float distance = glm::length(toPlane);
    if (!(distance > 1e-3f)) return;
    transform().setPosition(*eye);
    transform().setRotation(lookRotation(toPlane, Vec3(0, 1, 0)));
    if (camera_) {
        float degrees = 2 * std::atan(towerFrame / distance) * 57.29578f;
        camera_->fieldOfView = std::clamp(degrees, 1.5f, chaseFieldOfView_);
    }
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
    View v = shown();
    GameObject* plane = rig_ ? rig_->target.get() : nullptr;
    if (!plane) plane = engine().findWithTag("Plane");
    if (!plane) return;
    if (v == Tower) return aimFromTower(*plane);
    // the crash handler switches the rig off: the camera then stays where it is, chase or cockpit
    if (v != Cockpit || !rig_ || !rig_->enabled()) return;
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
        .field("towerOffset", &FlightView::towerOffset)
        .field("towerHeight", &FlightView::towerHeight)
        .field("towerFrame", &FlightView::towerFrame)
        .method("Cycle", &FlightView::Cycle);
}

}  // namespace sky
