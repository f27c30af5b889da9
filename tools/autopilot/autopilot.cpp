#include "tools/autopilot/autopilot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "flight/aeroplane_controller.h"
#include "flight/destroy_plane.h"
#include "flight/level1_complete.h"
#include "flight/timer_reduce.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/text_units.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"
#include "platform/ui/ui.h"

namespace sky {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDeg = kPi / 180;
constexpr float kStickAngle = 80 * kDeg;  // what full stick commands, unless the plane says otherwise
constexpr float kGlideSlope = 3.5f * kDeg;
constexpr float kGateDistance = 2500;  // m before the threshold where the final approach starts
constexpr float kAimPoint = 220;       // m past the threshold where the glide path meets the runway
constexpr float kLineUpRoom = 700;     // m before the aim point the plane must be lined up by

// Brings an angle into -pi to pi so that a difference of headings means the shorter turn: 350 - 10
// = 340 degrees becomes -20.
float wrapAngle(float a) {
    while (a > kPi) a -= 2 * kPi;
    while (a < -kPi) a += 2 * kPi;
    return a;
}

// Measured from +z towards +x, hence x before z: a vector along +x gives 90 degrees. Every heading
// here uses this convention, so they can be subtracted.
float headingOf(Vec3 v) { return std::atan2(v.x, v.z); }

Vec3 flat(Vec3 v) { return Vec3(v.x, 0, v.z); }

std::string fixed(double value, int decimals) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// Exactly the float that was fed, so a replay reads back the very same value.
std::string exactFloat(float value) {
    // Nine significant digits are enough to bring any float back unchanged.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", double(value));
    return buffer;
}

bool isBelow(const GameObject* object, const GameObject* root) {
    for (const GameObject* o = object; o; o = o->parent())
        if (o == root) return true;
    return false;
}

// The lift a plane of these settings makes in level flight at `speed`, as its flight model does.
float liftAt(const AeroplaneController& a, float speed) {
    // Lift fades in a straight line to nothing at m_ZeroLiftSpeed: at half that speed half of it
    // is left. A setting of zero or less gives no lift at all.
    float fade = a.m_ZeroLiftSpeed > 0 ? std::clamp(1 - speed / a.m_ZeroLiftSpeed, 0.0f, 1.0f) : 0.0f;
    return speed * speed * a.m_Lift * fade;
}

}  // namespace

const char* Autopilot::phaseName(Phase phase) {
    switch (phase) {
        case Phase::Takeoff: return "take-off";
        case Phase::Route: return "route";
        case Phase::Approach: return "approach";
        case Phase::Final: return "final";
        case Phase::Flare: return "flare";
        case Phase::Rollout: return "roll-out";
        case Phase::Stopped: return "stopped";
        case Phase::Ended: return "ended";
    }
    return "?";
}

void Autopilot::start() {
    startTime_ = engine().clock().time;
    nextLog_ = startTime_;
    if (!discover()) {
        finish("nothing to fly");
        return;
    }
    Log::info("autopilot: " + std::to_string(rings_.size()) + " rings, runway " + formatRounded(strip_.length) +
              " m, cruise " + formatRounded(cruiseSpeed_ * 3.6f) + " km/h, approach " +
              formatRounded(approachSpeed_ * 3.6f) + " km/h");
}

// Gathers all that the flight needs, and returns false when the plane, its controller or body, the
// landing zone or a runway under it is missing. Level, rings, fuel timer and level controller may
// be absent, so later code has to test for them. The strip has to be known before the aim point,
// which is measured along it.
bool Autopilot::discover() {
    Engine& e = engine();
    GameObject* plane = e.findWithTag("Plane");
    if (!plane) {
        Log::warning("autopilot: no object tagged Plane");
        return false;
    }
    plane_ = Ref<GameObject>(plane);
    aeroplane_ = Ref<AeroplaneController>(plane->getComponent<AeroplaneController>());
    body_ = Ref<Rigidbody>(plane->getComponent<Rigidbody>());
    if (!aeroplane_ || !body_) {
        Log::warning("autopilot: the plane has no AeroplaneController or Rigidbody");
        return false;
    }
    for (WheelCollider* w : plane->getComponentsInChildren<WheelCollider>()) wheels_.emplace_back(w);

    GameObject* level = e.findWithTag("Level");
    if (level) {
        levelName_ = level->name();
        fuel_ = Ref<TimerReduce>(level->getComponent<TimerReduce>());
    }
    levelController_ = Ref<Level1Complete>(plane->getComponent<Level1Complete>());
    crash_ = Ref<DestroyPlane>(plane->getComponent<DestroyPlane>());
    for (GameObject* ring : e.findAllWithTag("Ring")) {
        // Without a level object every ring in the scene counts. The order in which they are found
        // is the order in which they are flown.
        if (level && !isBelow(ring, level)) continue;
        Vec3 through = flat(ring->transform().forward());
        // A ring facing straight up or down has no direction on the flat, and normalizing a zero
        // vector would give no usable one.
        if (glm::length(through) < 1e-3f) through = Vec3(0, 0, 1);
        rings_.push_back({Ref<GameObject>(ring), ring->transform().position(), glm::normalize(through), false});
    }

    GameObject* zone = e.findWithTag("Box1");
    if (!zone) {
        Log::warning("autopilot: no landing zone tagged Box1");
        return false;
    }
    zone_ = Ref<GameObject>(zone);
    BoxCollider* zoneBox = zone->getComponent<BoxCollider>();
    Vec3 scale = zone->transform().lossyScale();
    zoneCentre_ = zone->transform().transformPoint(zoneBox ? zoneBox->center : Vec3(0));
    // Half sizes in world units along the zone's own axes. A zone without a box counts as a unit
    // cube, so its scale alone gives the size.
    zoneHalf_ = 0.5f * (zoneBox ? zoneBox->size : Vec3(1)) * scale;
    zoneRotation_ = zone->transform().rotation();

    // The runway under the zone: its long side gives the way in, the zone's end of it the way.
    GameObject* runway = nullptr;
    BoxCollider* runwayBox = nullptr;
    for (GameObject* r : e.findAllWithTag("Runway")) {
        BoxCollider* box = r->getComponent<BoxCollider>();
        if (!box) continue;
        // Compared in the runway's local space, where the box is upright and unscaled, so a turned
        // runway needs no special case. Height is ignored, and the first runway that contains the
        // zone's centre is taken.
        Vec3 local = r->transform().inverseTransformPoint(zoneCentre_) - box->center;
        Vec3 half = 0.5f * box->size;
        if (std::fabs(local.x) <= half.x + 1 && std::fabs(local.z) <= half.z + 1) {
            runway = r;
            runwayBox = box;
            break;
        }
    }
    if (!runway) {
        Log::warning("autopilot: no runway under the landing zone");
        return false;
    }
    Vec3 size = runwayBox->size * runway->transform().lossyScale();
    bool longZ = size.z >= size.x;
    Vec3 axis = glm::normalize(flat(longZ ? runway->transform().forward() : runway->transform().right()));
    Vec3 centre = runway->transform().transformPoint(runwayBox->center);
    float top = centre.y + 0.5f * size.y;
    // The landing runs towards the zone: if the zone lies behind the runway's centre, the
    // direction is turned round so that the plane meets the other end first.
    if (glm::dot(zoneCentre_ - centre, axis) < 0) axis = -axis;
    strip_.length = longZ ? size.z : size.x;
    strip_.width = longZ ? size.x : size.z;
    strip_.along = axis;
    // The flat direction a quarter turn to the right: for a runway along +z it is +x.
    strip_.across = Vec3(axis.z, 0, -axis.x);
    // Half a length back from the centre, on the top surface. For a 3000 m runway that is 1500 m
    // before its middle.
    strip_.threshold = Vec3(centre.x, top, centre.z) - axis * (0.5f * strip_.length);

    // Touch down early enough to coast into the zone.
    {
        float zoneAlong = glm::dot(zoneCentre_ - strip_.threshold, strip_.along);
        // How far the turned zone stretches along the runway from its centre: the sum of both half
        // sides projected onto that direction, so any rotation is covered.
        float reach = std::fabs(glm::dot(zoneRotation_ * Vec3(0, 0, zoneHalf_.z), strip_.along)) +
                      std::fabs(glm::dot(zoneRotation_ * Vec3(zoneHalf_.x, 0, 0), strip_.along));
        // With the zone 2000 m in and reaching 300 m, the aim is 1300 m, but a 2500 m runway caps
        // it at 1125. The inner max keeps the upper bound from falling below the lower one on a
        // short runway, which clamp does not allow.
        aimPoint_ = std::clamp(zoneAlong - reach - 400, kAimPoint, std::max(kAimPoint, 0.45f * strip_.length));
    }
    startPosition_ = plane->transform().position();
    startAlong_ = glm::normalize(flat(plane->transform().forward()));
    // Kept for a plane without wheel colliders.
    gearHeight_ = 2.0f;
    {
        // Stood on its wheels: how high the plane's centre rides over the surface.
        float lowest = 0;
        // Takes the lowest wheel bottom with its suspension fully out. A wheel 1.2 m below the
        // centre with 0.3 m of travel and a radius of 0.4 m gives a height of 1.9 m.
        for (auto& w : wheels_)
            lowest = std::min(lowest, plane->transform().inverseTransformPoint(w->transform().position()).y -
                                          w->suspensionDistance - w->radius);
        if (!wheels_.empty()) gearHeight_ = -lowest;
    }

    // The plane's own speeds, from the settings its flight model flies by.
    const AeroplaneController& a = *aeroplane_;
    float weight = body_->mass * 9.81f;
    float levelSpeed = 0;
    // Tries speeds in steps of 1 m/s and keeps the first that carries the weight. Lift falls again
    // towards the zero-lift speed, so a later match would be the wrong end of the range.
    for (float v = 5; v < 400; v += 1)
        if (liftAt(a, v) >= weight) {
            levelSpeed = v;
            break;
        }
    // No speed in the range carries the plane; half the zero-lift speed stands in, so the speeds
    // below are still set.
    if (levelSpeed == 0) levelSpeed = a.m_ZeroLiftSpeed * 0.5f;
    // All three follow from the level speed: 100 m/s gives a cruise of 110, an approach of 62 and
    // a rotation at 58.
    cruiseSpeed_ = levelSpeed * 1.1f;
    approachSpeed_ = levelSpeed * 0.62f;
    rotateSpeed_ = levelSpeed * 0.58f;
    return true;
}

// The way the plane moves, not the way it points, so drift is corrected too. Below 8 m/s over the
// ground the velocity says little and the nose is used.
float Autopilot::heading() const {
    Vec3 v = body_->velocity();
    if (glm::length(flat(v)) > 8) return headingOf(v);
    return headingOf(plane_->transform().forward());
}

// Taking off the gear height makes this about zero when the plane stands on the runway, which the
// glide path and flare rely on.
float Autopilot::heightAboveStrip() const {
    return plane_->transform().position().y - strip_.threshold.y - gearHeight_;
}

bool Autopilot::wheelsOnGround() const {
    for (auto& w : wheels_)
        if (w && w->isGrounded()) return true;
    return false;
}

bool Autopilot::insideZone() const {
    // Turning the offset back by the zone's rotation lets it be compared with the half sizes
    // directly. The margin of two on each side keeps the plane from stopping right on the edge,
    // and height is left out.
    Vec3 local = glm::inverse(zoneRotation_) * (plane_->transform().position() - zoneCentre_);
    return std::fabs(local.x) < zoneHalf_.x - 2 && std::fabs(local.z) < zoneHalf_.z - 2;
}

// Feeds the input on every call but records only changes, after rounding: 0.3 becomes 19/64, or
// 0.296875. Recording the rounded value is what makes a replay feed the same one.
void Autopilot::setAxis(const char* name, float value) {
    // in steps of 1/64, as a hand on a stick would: a recording then changes only now and then
    value = std::round(value * 64) / 64;
    engine().service<Input>().setAxis(name, value);
    auto it = lastAxis_.find(name);
    if (it != lastAxis_.end() && it->second == value) return;
    lastAxis_[name] = value;
    if (options.recordFile.empty()) return;
    const Clock& c = engine().clock();
    // Half a frame after now, so the entry lies midway between two frames and a tiny difference in
    // time cannot move it to another one.
    recorded_.push_back({c.unscaledTime + c.unscaledDeltaTime / 2,
                         std::string("\"axis\": \"") + name + "\", \"value\": " + exactFloat(value)});
}

// Presses and releases within one call, so the button is never left down. Both entries carry the
// same time, and only their order in the list puts the press first.
void Autopilot::tapBrake() {
    Input& input = engine().service<Input>();
    input.pressButton("Fire1");
    input.releaseButton("Fire1");
    if (options.recordFile.empty()) return;
    const Clock& c = engine().clock();
    double at = c.unscaledTime + c.unscaledDeltaTime / 2;
    recorded_.push_back({at, "\"button\": \"Fire1\", \"down\": true"});
    recorded_.push_back({at, "\"button\": \"Fire1\", \"down\": false"});
}

// Does nothing for a missing, hidden or buttonless object, so a phase can call it frame after
// frame until the click has worked. Nothing is recorded then either.
void Autopilot::click(const Ref<GameObject>& button) {
    Button* b = button ? button->getComponent<Button>() : nullptr;
    if (!b || !button->activeInHierarchy()) return;
    b->click();
    if (options.recordFile.empty()) return;
    const Clock& c = engine().clock();
    // Half a frame before now, unlike the axes. With steady frames this equals the time of the
    // axis entries from the frame before, so the list stays in time order.
    recorded_.push_back({c.unscaledTime - c.unscaledDeltaTime / 2, "\"press\": \"" + button->path() + "\""});
}

// Banks in proportion to the heading error. With a gain of 1.4 and a limit of 40 degrees, an error
// of 20 asks for 28 degrees, or 0.35 of the stick; an error of 60 hits the limit and gives half
// stick.
void Autopilot::holdHeading(float target, float maxBank, float gain) {
    float error = wrapAngle(target - heading());
    float bank = std::clamp(error * gain, -maxBank, maxBank);
    commandH_ = std::clamp(bank / kStickAngle, -1.0f, 1.0f);
}

// Turns a vertical speed into an angle of the flight path and steers the pitch towards it with a
// direct part, a slow integral and damping. It keeps the last path angle between calls, so it is
// meant to be called once a frame with that frame's length.
void Autopilot::holdClimb(float verticalSpeed, float dt) {
    Vec3 v = body_->velocity();
    float speed = std::max(glm::length(v), 20.0f);
    // climb only as steeply as the speed allows: a slow plane trades height for speed first
    float spare = std::clamp((speed - approachSpeed_) / std::max(cruiseSpeed_ - approachSpeed_, 1.0f), 0.5f, 1.0f);
    // The climb is limited to a sine of 0.35, about 20 degrees, at cruise speed and to half that
    // at approach speed or slower. Descent is limited to 0.45 at any speed.
    float wanted = std::asin(std::clamp(verticalSpeed / speed, -0.45f, 0.35f * spare));
    float actual = std::asin(std::clamp(v.y / speed, -1.0f, 1.0f));
    // the path bends towards the nose with a lag: damp on how fast it bends
    float bending = dt > 0 ? (actual - lastPath_) / dt : 0;
    lastPath_ = actual;
    // Takes up a lasting error that the other terms leave. The limit of 0.2 rad keeps it from
    // piling up while the plane cannot follow.
    climbIntegral_ = std::clamp(climbIntegral_ + 0.3f * (wanted - actual) * dt, -0.2f, 0.2f);
    float pitch = wanted + 0.5f * (wanted - actual) + climbIntegral_ - 0.8f * bending;
    // Pulling the nose up is negative stick, hence the minus.
    commandV_ = std::clamp(-pitch / kStickAngle, -1.0f, 1.0f);
}

// Returns the vertical speed, in m/s, that the highest ground ahead calls for; callers take the
// larger of this and their own wish. The result is kept for the frames between looks, so a new
// direction counts only from the next look.
float Autopilot::climbToClear(Vec3 towards) {
    // the ground changes slowly under a plane: look again every eighth frame
    if (clearFrames_-- > 0) return clearNeed_;
    clearFrames_ = 7;
    // The ground ahead, along the way flown and the way wanted: the climb that keeps 60 m
    // over it by the time the plane gets there.
    Vec3 p = plane_->transform().position();
    Vec3 v = body_->velocity();
    float speed = std::max(glm::length(flat(v)), 30.0f);
    Physics& physics = engine().service<Physics>();
    // Stays hugely negative when no ray finds ground, so the caller's own rate wins.
    float needed = -1e9f;
    Vec3 along = flat(v);
    Vec3 side = Vec3(along.z, 0, -along.x) * 0.6f;  // about 30 degrees either way
    struct Probe {
        Vec3 way;
        float reach;
    };
    for (const Probe& probe : {Probe{along, 1500}, Probe{flat(towards), 1500}, Probe{along + side, 600},
                               Probe{along - side, 600}}) {
        if (glm::length(probe.way) < 1e-3f) continue;
        Vec3 way = glm::normalize(probe.way);
        // The distances rise, so the loop can stop at the first one out of reach: the two side
        // probes look only at 150 and 500 m.
        for (float ahead : {150.0f, 500.0f, 1000.0f, 1500.0f}) {
            if (ahead > probe.reach) break;
            Vec3 at = p + way * ahead;
            RaycastHit hit;
            // Cast straight down from a height of 3000 through 4000 m, so it meets the ground from
            // above however high or low the plane flies. A point with nothing under it is passed
            // over.
            if (!physics.raycast(Vec3(at.x, 3000, at.z), Vec3(0, -1, 0), hit, 4000, kDefaultRaycastLayers, false))
                continue;
            float over = hit.point.y + 60 - p.y;
            // Ground 40 m above the plane and 1000 m ahead makes 100 m to climb; at 100 m/s that
            // leaves 10 s and asks for 10 m/s. The floor of 1.5 s bounds the demand from near
            // points.
            needed = std::max(needed, over / std::max(ahead / speed, 1.5f));
        }
    }
    clearNeed_ = needed;
    return needed;
}

// Starts from the throttle that would balance drag at the target speed, then adds 0.03 for each
// m/s too slow and a slowly gathered remainder. Being 10 m/s slow therefore adds 0.3 at once. An
// engine without power gets full throttle as its base.
void Autopilot::holdSpeed(float target) {
    float speed = glm::length(body_->velocity());
    const AeroplaneController& a = *aeroplane_;
    float drag = (body_->mass > 0 ? body_->mass : 1) * (0.002f + a.m_DragIncreaseFactor * target) * target;
    float feedForward = a.m_MaxEnginePower > 0 ? drag / a.m_MaxEnginePower : 1;
    speedIntegral_ = std::clamp(speedIntegral_ + 0.002f * (target - speed), -0.5f, 0.5f);
    commandThrottle_ = std::clamp(feedForward + 0.03f * (target - speed) + speedIntegral_, 0.0f, 1.0f);
}

void Autopilot::update() {
    if (phase_ == Phase::Ended || !plane_ || !aeroplane_ || !body_) return;
    const Clock& clock = engine().clock();
    if (crash_ && crash_->levelFailed) {
        if (clock.time - failedAt_ > 5 || clock.timeScale <= 0) finish(crashText_);
        if (failedAt_ == 0) {
            failedAt_ = clock.time;
            crashText_ = plane_->transform().position().y < -2 ? "fell into the water" : "crashed";
            Log::info("autopilot: " + crashText_ + " at " + fixed(clock.time - startTime_, 1) + " s");
        }
        return;
    }
    // A tank that runs dry after the level is complete no longer spoils the result.
    if (fuel_ && fuel_->timeLeft <= 0 && !(levelController_ && levelController_->levelComplete)) {
        finish("out of fuel");
        return;
    }
    if (clock.timeScale <= 0) return;  // paused: nothing to fly
    // The flight goes on for three more seconds of game time so that the result can settle before
    // the summary reads it.
    if (levelController_ && levelController_->levelComplete) {
        // rated at once; the panel follows an ad break
        if (completedAt_ == 0) completedAt_ = clock.time;
        if (clock.time - completedAt_ > 3) finish("level complete");
    }
    if (!plane_->activeInHierarchy()) {
        finish("the plane is gone");
        return;
    }
    float dt = float(clock.deltaTime);
    fly(dt);
    // The flight may have ended just above or inside fly; no input is fed after the summary.
    if (phase_ == Phase::Ended) return;

    setAxis("H", commandH_);
    setAxis("V", commandV_);
    // The axis moves the throttle instead of setting it, so the gap to the wanted setting becomes
    // a rate: 0.1 short gives 0.6, and a gap of a sixth or more gives the full rate.
    float throttleRate = std::clamp((commandThrottle_ - aeroplane_->Throttle()) * 6.0f, -1.0f, 1.0f);
    setAxis("Vertical", throttleRate);
    if (brakeTap_) tapBrake();
    // The phase asks again in each frame that it wants the brake, so a request must not outlast
    // its tap.
    brakeTap_ = false;

    if (options.logEverySecond && clock.time >= nextLog_ - 1e-6) {
        logLine();
        // Stepping from the last due time, not from now, keeps the lines a second apart without
        // drifting by part of a frame.
        nextLog_ += 1;
    }
    if (clock.time - startTime_ > options.timeout) finish("timed out");
}

void Autopilot::enter(Phase next, double now) {
    phase_ = next;
    phaseTime_ = now;
    if (next == Phase::Approach) decideGate_ = true;
    Log::info(std::string("autopilot: ") + phaseName(next) + " at " + fixed(now - startTime_, 1) + " s");
}

Autopilot::Here Autopilot::here(float dt) const {
    Here at;
    at.p = plane_->transform().position();
    at.v = body_->velocity();
    at.speed = glm::length(at.v);
    at.now = engine().clock().time;
    at.h = heightAboveStrip();
    at.s = alongStrip(at.p);
    at.c = acrossStrip(at.p);
    at.runwayHeading = headingOf(strip_.along);
    at.dt = dt;
    return at;
}

void Autopilot::fly(float dt) {
    const Here at = here(dt);
    passRings(at);
    switch (phase_) {
        case Phase::Takeoff: flyTakeoff(at); break;
        case Phase::Route: flyRoute(at); break;
        case Phase::Approach: flyApproach(at); break;
        case Phase::Final:
        case Phase::Flare: flyFinal(at); break;
        case Phase::Rollout: flyRollout(at); break;
        case Phase::Stopped: waitStopped(at); break;
        case Phase::Ended: break;
    }
}

void Autopilot::passRings(const Here& at) {
    const Vec3 p = at.p;
    const double now = at.now;
    // A ring is done once collected (the ring scorer removes it; a scene without one counts a
    // pass through its middle). A ring flown past is tried again from a loop, for a while.
    while (nextRing_ < rings_.size()) {
        Ring& ring = rings_[nextRing_];
        bool gone = !ring.object || !ring.object->activeInHierarchy();
        bool touched = glm::length(p - ring.position) < 12;
        bool givenUp = now - ringSince_ > 150;
        if (!gone && !touched && !givenUp) break;
        ring.done = true;
        if (givenUp && !gone && !touched) Log::info("autopilot: gave up on ring " + std::to_string(nextRing_ + 1));
        else ++ringsPassed_;
        ++nextRing_;
        ringSince_ = now;
        extending_ = false;
    }
}

// Full power down the start direction, the nose up at the rotation speed, until airborne.
void Autopilot::flyTakeoff(const Here& at) {
    const Vec3 p = at.p;
    const float speed = at.speed;
    const double now = at.now;
    commandThrottle_ = 1;
    float cross = glm::dot(p - startPosition_, Vec3(startAlong_.z, 0, -startAlong_.x));
    float track = headingOf(startAlong_) - std::clamp(cross / 60.0f, -0.3f, 0.3f);
    commandH_ = std::clamp(wrapAngle(track - headingOf(plane_->transform().forward())) * 3.0f, -0.5f, 0.5f);
    commandV_ = speed >= rotateSpeed_ ? -8 * kDeg / kStickAngle : 0;
    if (!wheelsOnGround() && p.y - startPosition_.y > 3) {
        // airborne: straight on to the rings, the gear comes up on the way
        ringSince_ = now;
        legStart_ = p;
        enter(Phase::Route, now);
    }
}

// From ring to ring, gear up.
void Autopilot::flyRoute(const Here& at) {
    const Vec3 p = at.p;
    const Vec3 v = at.v;
    const double now = at.now;
    const float dt = at.dt;
    if (aeroplane_->CallOnce) click(aeroplane_->Wheelupbutton);
    if (nextRing_ >= rings_.size()) {
        enter(Phase::Approach, now);
        return;
    }
    // Along the leg from the last ring to this one, reaching the ring's height well
    // before it; flown past it, straight back to it.
    const Ring& ring = rings_[nextRing_];
    Vec3 from = nextRing_ > 0 ? rings_[nextRing_ - 1].position : legStart_;
    Vec3 leg = flat(ring.position - from);
    float legLength = glm::length(leg);
    Vec3 u = legLength > 1 ? leg / legLength : ring.through;
    Vec3 right(u.z, 0, -u.x);
    Vec3 to = ring.position - p;
    float remaining = glm::dot(flat(to), u);
    float cross = glm::dot(p - ring.position, right);
    // A ring inside the turning circle cannot be reached by turning harder: fly straight
    // on until there is room to turn back to it.
    float error = std::fabs(wrapAngle(headingOf(to) - heading()));
    float turnRadius = std::max(glm::length(flat(v)), 30.0f) * std::max(glm::length(flat(v)), 30.0f) /
                       (9.81f * std::tan(40 * kDeg));
    if (!extending_ && error > 100 * kDeg && glm::length(flat(to)) < 2.0f * turnRadius) extending_ = true;
    if (extending_ && (glm::length(flat(to)) > 2.4f * turnRadius || error < 45 * kDeg)) extending_ = false;
    if (extending_) {
        commandH_ = 0;
    } else {
        // a point on the leg ahead of the plane, the ring itself once near
        float lookahead = std::max(800.0f, 1.2f * std::fabs(cross));
        Vec3 aim = ring.position - u * std::max(0.0f, remaining - lookahead);
        // the bank follows the stick with a lag: damp on how fast the heading turns, or the
        // plane weaves across the leg and meets the ring off its middle
        float turning = dt > 0 && lastHeading_ ? wrapAngle(heading() - *lastHeading_) / dt : 0;
        // firmer near the ring, where a few metres decide
        float gain = remaining < 1500 ? 2.6f : 1.4f;
        holdHeading(headingOf(aim - p) - 0.6f * turning, 40 * kDeg, gain);
    }
    lastHeading_ = heading();
    if (std::getenv("SKYLANE_AUTOPILOT_DEBUG") && lastRemaining_ > 0 && remaining <= 0)
        Log::info("autopilot: debug passing ring " + std::to_string(nextRing_ + 1) + " across " +
                  fixed(cross, 1) + " above " + fixed(p.y - ring.position.y, 1));
    lastRemaining_ = remaining;
    float speedNow = std::max(glm::length(flat(v)), 20.0f);
    float share = std::clamp((remaining - 1000) / std::max(legLength - 1000, 400.0f), 0.0f, 1.0f);
    float wantedY = ring.position.y - (ring.position.y - from.y) * share;
    float slope = share > 0 && share < 1 ? (ring.position.y - from.y) / std::max(legLength - 1000, 400.0f) : 0;
    float rate = std::max(0.5f * (wantedY - p.y) + slope * speedNow, climbToClear(to));
    holdClimb(std::clamp(rate, -25.0f, 30.0f), dt);
    holdSpeed(cruiseSpeed_);
    if (rate > 4 && glm::length(v) < cruiseSpeed_) commandThrottle_ = 1;
}

// After the last ring, onto the runway's extended centre line.
void Autopilot::flyApproach(const Here& at) {
    const Vec3 p = at.p;
    const double now = at.now;
    const float h = at.h;
    const float s = at.s;
    const float c = at.c;
    const float runwayHeading = at.runwayHeading;
    const float dt = at.dt;
    // Well before the runway: intercept the extended centre line; beside or past it:
    // first out to a gate far down that line.
    float pathHeight = std::max(60.0f, (aimPoint_ - s) * std::tan(kGlideSlope));
    float wantedHeight = std::min(pathHeight, std::max(h, 60.0f));
    float headingError = std::fabs(wrapAngle(heading() - runwayHeading));
    // Straight in while there is room to line up before the aim point; round by the gate only
    // when there clearly is not. The way in asks for more room than giving up does, so a plane
    // near either edge does not turn on a hair's difference from one frame to the next.
    float lastChance = aimPoint_ - kLineUpRoom;
    if (decideGate_) {
        decideGate_ = false;
        toGate_ = headingError > 100 * kDeg || s > lastChance - 400 - 3 * std::fabs(c);
    }
    Vec3 gate = strip_.threshold - strip_.along * (kGateDistance + 2000);
    if (toGate_ && glm::length(flat(gate - p)) < 800) toGate_ = false;
    if (!toGate_ && s > lastChance) toGate_ = true;
    if (toGate_) {
        holdHeading(headingOf(gate - p), 35 * kDeg);
    } else {
        float correction = std::clamp(std::atan2(c, 600.0f), -70 * kDeg, 70 * kDeg);
        holdHeading(runwayHeading - correction, 35 * kDeg);
        if (std::fabs(c) < 60 && headingError < 15 * kDeg) {
            enter(Phase::Final, now);
            return;
        }
    }
    Vec3 ahead = toGate_ ? strip_.threshold - strip_.along * (kGateDistance + 2000) - p : strip_.along;
    holdClimb(std::clamp(std::max(0.25f * (wantedHeight - h), climbToClear(ahead)), -15.0f, 30.0f), dt);
    holdSpeed(std::max(approachSpeed_ * 1.2f, std::min(cruiseSpeed_, approachSpeed_ * 1.2f + 0.01f * (-s))));
}

// Down the glide path with the gear down, then the flare over the runway, to the touchdown.
void Autopilot::flyFinal(const Here& at) {
    const Vec3 v = at.v;
    const float speed = at.speed;
    const double now = at.now;
    const float h = at.h;
    const float s = at.s;
    const float c = at.c;
    const float runwayHeading = at.runwayHeading;
    const float dt = at.dt;
    if (!aeroplane_->CallOnce) click(aeroplane_->Wheeldownbutton);
    // drift towards the centre line at a speed that shrinks with the distance from it
    float towards = std::clamp(-0.1f * c, -20.0f, 20.0f);
    float track = std::asin(std::clamp(towards / std::max(speed, 20.0f), -0.5f, 0.5f));
    holdHeading(runwayHeading + track, (h > 30 ? 25 : 8) * kDeg);
    if (phase_ == Phase::Final) {
        float path = (aimPoint_ - s) * std::tan(kGlideSlope);
        holdClimb(-speed * std::sin(kGlideSlope) + 0.35f * (path - h), dt);
        holdSpeed(approachSpeed_);
        if (h < 7 && s > -100) enter(Phase::Flare, now);
    } else {
        holdClimb(-std::max(0.5f, h * 0.3f), dt);
        commandThrottle_ = 0;
    }
    if (wheelsOnGround()) {
        touchdownSink_ = -v.y;
        touchdownOffset_ = std::fabs(c);
        Log::info("autopilot: touchdown at " + formatRounded(speed * 3.6f) + " km/h, sink " +
                  fixed(-v.y, 2) + " m/s, " + fixed(std::fabs(c), 1) + " m from the centre line, " +
                  formatRounded(s) + " m past the threshold");
        enter(Phase::Rollout, now);
    }
}

// On the wheels: coast, brake or creep to a stop inside the landing zone.
void Autopilot::flyRollout(const Here& at) {
    const float speed = at.speed;
    const double now = at.now;
    const float s = at.s;
    const float c = at.c;
    const float runwayHeading = at.runwayHeading;
    // Coast, creep on a little power if the plane would stop short, and brake once in
    // the zone or when coasting would carry it past the zone's far end.
    float zoneAlong = alongStrip(zoneCentre_);
    float zoneReach = std::fabs(glm::dot(zoneRotation_ * Vec3(0, 0, zoneHalf_.z), strip_.along)) +
                      std::fabs(glm::dot(zoneRotation_ * Vec3(zoneHalf_.x, 0, 0), strip_.along));
    float stopFrom = zoneAlong - zoneReach + 40, lastStop = zoneAlong + zoneReach - 60;
    float yawError = wrapAngle(runwayHeading - std::clamp(c / 80.0f, -0.25f, 0.25f) -
                               headingOf(plane_->transform().forward()));
    commandH_ = std::clamp(yawError * 3.0f, -0.6f, 0.6f);
    commandV_ = 0;
    commandThrottle_ = 0;
    // a speed that runs out just inside the zone: brake above it, a little power well below
    float wanted = std::sqrt(2 * 3.5f * std::max(0.0f, stopFrom + 20 - s));
    if (s >= stopFrom || speed > wanted + 1.5f || s > lastStop) brakeTap_ = true;
    else if (speed < std::min(wanted - 3, 14.0f)) commandThrottle_ = 0.1f;
    if (speed * 3.6f < 2 && insideZone()) enter(Phase::Stopped, now);
}

// Standing in the zone, waiting for the landing to count.
void Autopilot::waitStopped(const Here& at) {
    const double now = at.now;
    commandThrottle_ = 0;
    commandH_ = 0;
    brakeTap_ = true;
    if (!levelController_ && now - phaseTime_ > 3) finish("stopped in the landing zone");
    if (levelController_ && now - phaseTime_ > 20) finish("stopped, but the landing did not count");
}

std::string Autopilot::fuelText() const {
    if (!fuel_) return "no fuel timer";
    return formatRounded(fuel_->timeLeft) + " s";
}

void Autopilot::logLine() {
    const Clock& clock = engine().clock();
    float speed = glm::length(body_->velocity()) * 3.6f;
    Log::info("autopilot: " + (levelName_.empty() ? std::string("no level") : levelName_) + ", " +
              formatRounded(clock.time - startTime_) + " s, " + formatRounded(speed) + " km/h, Alt " +
              formatRounded(aeroplane_->Altitude()) + "m, fuel " + fuelText() + ", rings " +
              std::to_string(ringsPassed_) + "/" + std::to_string(rings_.size()) + ", " + phaseName(phase_));
    if (std::getenv("SKYLANE_AUTOPILOT_DEBUG")) {
        Vec3 p = plane_->transform().position();
        Log::info("autopilot: debug pos " + formatRounded(p.x) + " " + formatRounded(p.y) + " " + formatRounded(p.z) +
                  " vy " + fixed(body_->velocity().y, 1) + " roll " + fixed(aeroplane_->RollAngle() / kDeg, 0) +
                  " pitch " + fixed(aeroplane_->PitchAngle() / kDeg, 0) + " H " + fixed(commandH_, 2) + " V " +
                  fixed(commandV_, 2) + " thr " + fixed(aeroplane_->Throttle(), 2) + " ring " +
                  std::to_string(nextRing_ + 1) + (extending_ ? " extending" : ""));
        Log::info("autopilot: debug strip along " + formatRounded(alongStrip(p)) + " across " +
                  formatRounded(acrossStrip(p)) + " height " + formatRounded(heightAboveStrip()) + " heading off " +
                  formatRounded(wrapAngle(heading() - headingOf(strip_.along)) / kDeg) + (toGate_ ? " to the gate" : ""));
    }
}

// Ends the flight once: the phase is set at the top, and any later call returns at the test above
// it. It copes with a missing plane, level or fuel timer, because start calls it when discover has
// failed.
void Autopilot::finish(const std::string& outcome) {
    if (phase_ == Phase::Ended) return;
    outcome_ = outcome;
    phase_ = Phase::Ended;
    stars_ = levelController_ ? levelController_->Ratingint : 0;
    if (fuel_) {
        fuelLeft_ = fuel_->timeLeft;
        // temp serves as the full amount: 30 s left of 120 gives 0.25, printed as 25 %. A value of
        // zero gives no share instead of a division by zero.
        fuelShare_ = fuel_->temp > 0 ? fuel_->timeLeft / fuel_->temp : 0;
    }
    std::string text = "autopilot: summary: " + (levelName_.empty() ? std::string("no level") : levelName_) + " with " +
                       (plane_ ? plane_->name() : std::string("no plane")) + ": " + outcome + ", " +
                       std::to_string(stars_) + (stars_ == 1 ? " star" : " stars") + ", rings " +
                       std::to_string(ringsPassed_) + "/" + std::to_string(rings_.size());
    if (fuel_)
        text += ", fuel left " + fixed(fuelLeft_, 1) + " s (" + formatRounded(100 * fuelShare_) + " %)";
    text += ", " + fixed(engine().clock().time - startTime_, 1) + " s flown";
    // Set only on touchdown, and always together with the offset, so one test covers both values.
    if (touchdownSink_)
        text += ", touchdown " + fixed(*touchdownSink_, 2) + " m/s down, " + fixed(*touchdownOffset_, 1) +
                " m off the centre line";
    Log::info(text);
    // The entries stay in memory until here, so a run stopped before its finish leaves no
    // recording.
    if (!options.recordFile.empty()) writeRecording();
    if (options.quitWhenDone) engine().quit();
}

void Autopilot::writeRecording() const {
    std::ofstream out(options.recordFile);
    if (!out) {
        Log::error("autopilot: cannot write " + options.recordFile);
        return;
    }
    out << "[\n";
    // the frame length it was flown at: replayed at another, the same inputs fly otherwise
    char dt[32];
    std::snprintf(dt, sizeof dt, "%.9g", engine().clock().unscaledDeltaTime);
    out << "  { \"frameDt\": " << dt << " }" << (recorded_.empty() ? "" : ",") << "\n";
    for (size_t i = 0; i < recorded_.size(); ++i) {
        char at[32];
        std::snprintf(at, sizeof at, "%.6f", recorded_[i].at);
        out << "  { \"at\": " << at << ", " << recorded_[i].json << " }" << (i + 1 < recorded_.size() ? "," : "")
            << "\n";
    }
    out << "]\n";
}

Autopilot* startAutopilot(Engine& engine, const AutopilotOptions& options) {
    // Looked for before the host object is made, so a scene with nothing to fly is left as it was
    // and the caller gets null.
    if (!engine.findWithTag("Plane")) {
        Log::warning("autopilot: no object tagged Plane in the scene");
        return nullptr;
    }
    GameObject& host = engine.createObject("Autopilot");
    Autopilot& pilot = host.addComponent<Autopilot>();
    pilot.options = options;
    return &pilot;
}

}  // namespace sky
