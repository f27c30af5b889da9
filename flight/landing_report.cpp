/*
 * Turns wheel contact into a touchdown reading. The start method finds the plane by tag and
 * collects its wheels; each physics step then adds up the time in the air and keeps the latest
 * sink rate, and the first grounded step after a long enough flight looks for the runway below. A
 * reading that passes the checks goes into seen_, from which text builds the line that update puts
 * on the label.
 */
#include "flight/landing_report.h"

#include <cmath>
#include <cstdio>

#include "flight/aeroplane_controller.h"
#include "platform/core/engine.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"

namespace sky {

namespace {

std::string oneDecimal(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", double(value));
    return buffer;
}

}  // namespace

void LandingReport::start() {
    GameObject* plane = engine().findWithTag("Plane");
    if (!plane) return;
    plane_ = Ref<GameObject>(plane);
    body_ = Ref<Rigidbody>(plane->getComponent<Rigidbody>());
    aeroplane_ = Ref<AeroplaneController>(plane->getComponent<AeroplaneController>());
    for (WheelCollider* wheel : plane->getComponentsInChildren<WheelCollider>()) wheels_.emplace_back(wheel);
}

bool LandingReport::grounded() const {
    for (const auto& wheel : wheels_)
        if (wheel && wheel->isGrounded()) return true;
    return false;
}

void LandingReport::fixedUpdate() {
    if (!plane_ || !body_ || body_->isKinematic()) return;
    float dt = float(engine().clock().deltaTime);
    if (!grounded()) {
        seen_.airborne += dt;
        // Kept from the last airborne step because contact may already have stopped the fall when
        // the wheels report ground. A vertical velocity of -2.4 is stored as 2.4.
        seen_.lastSink = -body_->velocity().y;
        return;
    }
    bool touchdown = seen_.airborne >= 1 && aeroplane_ && aeroplane_->CallOnce;
    // Cleared on every grounded step, so a bounce of 0.4 s cannot replace the reading.
    seen_.airborne = 0;
    if (!touchdown) return;
    // the runway under the wheel that touched (below the plane's own colliders), and the
    // plane's place across it
    Vec3 contact{0};
    for (const auto& wheel : wheels_)
        if (wheel && wheel->isGrounded()) contact = wheel->contactPoint();
    Vec3 p = plane_->transform().position();
    RaycastHit hit;
    if (!engine().service<Physics>().raycast(contact + Vec3(0, 0.3f, 0), Vec3(0, -1, 0), hit, 3, kDefaultRaycastLayers,
                                             false))
        return;
    GameObject* runway = hit.gameObject.get();
    auto* box = runway ? runway->getComponent<BoxCollider>() : nullptr;
    // Both values are written only past this check: a touchdown elsewhere leaves the previous
    // reading in place.
    if (!box || !runway->compareTag("Runway")) return;
    Vec3 local = runway->transform().inverseTransformPoint(p) - box->center;
    seen_.sink = seen_.lastSink;
    // The box's shorter side is taken as the runway's width: with x 40 and z 900 the offset is the
    // distance along x.
    seen_.offset = std::fabs(box->size.x <= box->size.z ? local.x : local.z);
}

std::string LandingReport::text() const {
    // Sink and offset are set together, so testing sink covers both.
    if (!seen_.sink) return "No touchdown on a runway";
    return "Touchdown " + oneDecimal(*seen_.sink) + " m/s down, " + oneDecimal(*seen_.offset) + " m from the centre line";
}

void LandingReport::update() {
    if (!report || !report->gameObject().activeInHierarchy()) return;
    std::string now = text();
    if (report->text != now) report->text = std::move(now);  // an unchanged label keeps its cached layout
}

void registerLandingReport(Registry& registry) {
    registry.add<LandingReport>("LandingReport").field("report", &LandingReport::report);
}

}  // namespace sky
