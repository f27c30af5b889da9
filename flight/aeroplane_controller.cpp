/*
 * Turns control inputs into drag, velocity, rotation, force and torque on the plane's rigid body,
 * and drives the gear and brake buttons. start() finds the body and saves its drag values; without
 * a body, Move only stores the inputs. Otherwise Move runs a fixed chain in which later steps read
 * members that earlier ones left, such as the angles, forward speed and aero factor, so the order
 * matters. CallOnce links the altitude step to the two gear methods, while memory() and restore()
 * carry the state that outlives a step.
 */
#include "flight/aeroplane_controller.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/text_units.h"
#include "platform/physics/physics.h"
#include "platform/physics/wheel_collider.h"
#include "platform/audio/engine_sound.h"

namespace sky {

namespace {

const Vec3 kWorldUp{0, 1, 0};

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Zero for vectors too short to give a direction, as the engine's other maths expects.
Vec3 normalizedOrZero(Vec3 v) {
    float len = glm::length(v);
    return len > 1e-5f ? v / len : Vec3(0);
}

void show(const Ref<GameObject>& object, bool visible) {
    if (object) object->setActive(visible);
}

// The speed belongs to the clip, so it is set before every play: raising and lowering the gear
// share the same clips at 1 and -1.
void playAtSpeed(const Ref<Animation>& player, const std::string& clip, float speed) {
    if (!player) return;
    player->setSpeed(clip, speed);
    player->play(clip);
}

// A missing tag gives an empty Ref, which playAtSpeed skips, so the gear still changes state
// without that wheel's animation.
Ref<Animation> playerTagged(Engine& engine, std::string_view tag) {
    GameObject* object = engine.findWithTag(tag);
    if (!object) {
        Log::info("flight: no wheel tagged " + std::string(tag));
        return {};
    }
    return Ref<Animation>(object->getComponent<Animation>());
}

}  // namespace

// Builds three perpendicular axes: right from `up` and forward, then a corrected up from those
// two, so `up` need not be at right angles to `forward`. Forward (0,0,1) with up (0,1,0) gives
// right (1,0,0), hence no turn.
Quat lookRotation(Vec3 forward, Vec3 up) {
    Vec3 f = normalizedOrZero(forward);
    if (f == Vec3(0)) return Quat(1, 0, 0, 0);
    Vec3 r = glm::cross(up, f);
    // Parallel vectors have a cross product near zero, which cannot be normalised, so this takes
    // the shortest turn from local z instead.
    if (glm::length(r) < 1e-6f) return glm::rotation(Vec3(0, 0, 1), f);
    r = glm::normalize(r);
    Vec3 u = glm::cross(f, r);
    glm::mat3 basis(r, u, f);  // columns: where local x, y and z go
    return glm::normalize(glm::quat_cast(basis));
}

void AeroplaneController::start() {
    m_EngineSound = Ref<EngineSound>(gameObject().getComponent<EngineSound>());
    Frontwheel = playerTagged(engine(), "frontwheel");
    Leftwheel = playerTagged(engine(), "leftwheel");
    Rightwheel = playerTagged(engine(), "rightwheel");

    show(Wheelupbutton, false);
    show(Wheeldownbutton, false);
    show(CameraWheel, false);
    // The plane starts with its gear down, whatever value the registered field was given.
    CallOnce = true;

    m_Rigidbody = Ref<Rigidbody>(gameObject().getComponent<Rigidbody>());
    if (m_Rigidbody) {
        // CalculateDrag overwrites both drags on the body, so it works from these saved values;
        // reading them back from the body would compound the drag step after step.
        m_OriginalDrag = m_Rigidbody->drag;
        m_OriginalAngularDrag = m_Rigidbody->angularDrag;
    } else {
        Log::info("flight: no Rigidbody on " + gameObject().path());
    }

    for (const auto& child : gameObject().children())
        for (WheelCollider* wheel : child->getComponentsInChildren<WheelCollider>()) wheel->motorTorque = 0.18f;
}

void AeroplaneController::Move(float rollInput, float pitchInput, float yawInput, float throttleInput,
                               bool airBrakes) {
    rollInput_ = rollInput;
    pitchInput_ = pitchInput;
    yawInput_ = yawInput;
    throttleInput_ = throttleInput;
    airBrakes_ = airBrakes;
    if (!m_Rigidbody) return;

    // Clamping comes first, so the values that AutoLevel and the altitude ceiling put in later are
    // not limited to -1..1 again.
    ClampInputs();
    CalculateRollAndPitchAngles();
    AutoLevel();
    CalculateForwardSpeed();
    ControlThrottle();
    CalculateDrag();
    CaluclateAerodynamicEffect();
    CalculateLinearForces();
    CalculateAltitude();
    CalculateTorque();
    if (EngineSound* sound = m_EngineSound.get()) sound->throttle = throttle_;  // the drone follows the throttle
}

void AeroplaneController::ClampInputs() {
    rollInput_ = std::clamp(rollInput_, -1.0f, 1.0f);
    pitchInput_ = std::clamp(pitchInput_, -1.0f, 1.0f);
    yawInput_ = std::clamp(yawInput_, -1.0f, 1.0f);
    throttleInput_ = std::clamp(throttleInput_, -1.0f, 1.0f);
}

void AeroplaneController::CalculateRollAndPitchAngles() {
    Vec3 flatForward = transform().forward();
    flatForward.y = 0;
    // Nose straight up or down: no heading to measure against, keep the last angles.
    if (glm::dot(flatForward, flatForward) <= 0) return;
    flatForward = glm::normalize(flatForward);
    Vec3 localFlatForward = transform().inverseTransformDirection(flatForward);
    pitchAngle_ = std::atan2(localFlatForward.y, localFlatForward.z);
    Vec3 flatRight = glm::cross(kWorldUp, flatForward);
    Vec3 localFlatRight = transform().inverseTransformDirection(flatRight);
    rollAngle_ = std::atan2(localFlatRight.y, localFlatRight.x);
}

// Steps in only where an input is exactly 0, steering against the current angle: a bank of 0.5 rad
// at the default 0.2 gives a roll input of -0.1. Banking also pulls the nose up, which is negative
// pitch: at 30 degrees the sine is 0.5, so 0.25 * 0.5 takes off 0.125.
void AeroplaneController::AutoLevel() {
    m_BankedTurnAmount = std::sin(rollAngle_);
    if (rollInput_ == 0.0f) rollInput_ = -rollAngle_ * m_AutoRollLevel;
    if (pitchInput_ == 0.0f)
        pitchInput_ = -pitchAngle_ * m_AutoPitchLevel - std::fabs(m_BankedTurnAmount * m_BankedTurnAmount * m_AutoTurnPitch);
}

void AeroplaneController::CalculateForwardSpeed() {
    Vec3 localVelocity = transform().inverseTransformDirection(m_Rigidbody->velocity());
    // Sliding backwards counts as 0, which also removes lift, angular drag and control torque.
    forwardSpeed_ = std::max(0.0f, localVelocity.z);
}

void AeroplaneController::ControlThrottle() {
    // Immobilising overrides the pilot and lets the throttle run down: at the default rate it
    // loses 0.15 per second, so full throttle takes about 6.7 s to reach 0.
    if (m_Immobilized) throttleInput_ = -0.5f;
    float dt = float(engine().clock().deltaTime);
    throttle_ = clamp01(throttle_ + throttleInput_ * dt * m_ThrottleChangeSpeed);
    enginePower_ = throttle_ * m_MaxEnginePower;
}

void AeroplaneController::CalculateDrag() {
    float extraDrag = glm::length(m_Rigidbody->velocity()) * m_DragIncreaseFactor;
    // The brake multiplier is the one the previous step's CalculateAltitude chose, since that runs
    // later in Move.
    m_Rigidbody->drag = airBrakes_ ? (m_OriginalDrag + extraDrag) * m_AirBrakesEffect : m_OriginalDrag + extraDrag;
    m_Rigidbody->angularDrag = m_OriginalAngularDrag * forwardSpeed_;
}

void AeroplaneController::CaluclateAerodynamicEffect() {
    Vec3 velocity = m_Rigidbody->velocity();
    // Too slow to have a direction: normalising it would give NaN.
    if (glm::length(velocity) <= 1e-6f) return;
    float dt = float(engine().clock().deltaTime);
    Vec3 forward = transform().forward();
    float along = glm::dot(forward, glm::normalize(velocity));
    // Squared cosine between nose and motion: 1 when aligned, 0.25 at 60 degrees off. Lift and
    // torque are scaled by it too. The early return above leaves the last value in place.
    m_AeroFactor = along * along;

    // Bends the motion towards the nose, keeping only the speed along it. Aligned at 50 units/s
    // with a 0.02 s step, the default effect blends in 50 * 0.02 * 0.02 = 0.02 of the way.
    Vec3 newVelocity = glm::mix(velocity, forward * forwardSpeed_,
                                clamp01(m_AeroFactor * forwardSpeed_ * m_AerodynamicEffect * dt));
    m_Rigidbody->setVelocity(newVelocity);

    // Also turns the nose slowly towards the motion. A zero velocity is skipped because
    // lookRotation would return identity, and the plane would swing towards that.
    if (glm::length(newVelocity) > 0) {
        Quat current = m_Rigidbody->rotation();
        Quat target = lookRotation(newVelocity, transform().up());
        m_Rigidbody->setRotation(glm::normalize(glm::slerp(current, target, clamp01(m_AerodynamicEffect * dt))));
    }
}

void AeroplaneController::CalculateLinearForces() {
    Vec3 forces = enginePower_ * transform().forward();
    Vec3 liftDirection = normalizedOrZero(glm::cross(m_Rigidbody->velocity(), transform().right()));
    // Fades from 1 at standstill to 0 at m_ZeroLiftSpeed; a zero speed there means no lift at all.
    float zeroLiftFactor =
        m_ZeroLiftSpeed == 0 ? 0.0f : clamp01((forwardSpeed_ - m_ZeroLiftSpeed) / (0 - m_ZeroLiftSpeed));
    // Worked with the defaults: at 150 units/s, flying straight along the nose, the fade is 0.5
    // and lift is 22500 * 0.002 * 0.5 = 22.5. From 300 up it is 0.
    float liftPower = forwardSpeed_ * forwardSpeed_ * m_Lift * zeroLiftFactor * m_AeroFactor;
    forces += liftPower * liftDirection;
    m_Rigidbody->addForce(forces);
}

void AeroplaneController::CalculateAltitude() {
    // From well below the plane, so its own colliders never count as the ground. The ray has no
    // end: a ray costs only its part over each shape, however far the world's bounds reach. A
    // miss reads the world height, as over open sea.
    Vec3 origin = transform().position() - 10.0f * kWorldUp;
    // The distance counts from 10 below the plane, so 50 above flat ground reads as 40.
    RaycastHit hit;
    if (engine().service<Physics>().raycast(origin, -kWorldUp, hit))
        altitude_ = hit.distance;
    else
        altitude_ = transform().position().y;

    // A plane within 10 m of the ground gets no hit and reads its y, which is below 0 under
    // the sea; the read-out shows such a plane as on the ground.
    if (AltitudeText) AltitudeText->text = "Alt " + formatRounded(std::max(altitude_, 0.0f)) + "m";

    // With the gear down, the raise button appears once the reading passes 30 and is not hidden
    // again on descent; with it up, the lower button is shown every step.
    if (CallOnce) {
        if (altitude_ > 30) show(Wheelupbutton, true);
    } else {
        show(Wheeldownbutton, true);
    }

    // The ceiling replaces the pitch input with nose down, and must come before CalculateTorque to
    // act in this same step.
    if (altitude_ > 600) pitchInput_ = 0.3f;

    m_AirBrakesEffect = altitude_ <= 5 ? 100.0f : 10.0f;
}

void AeroplaneController::CalculateTorque() {
    Vec3 torque = (pitchInput_ * m_PitchEffect) * transform().right() +
                  (m_BankedTurnAmount * m_BankedTurnEffect) * transform().up() +
                  (yawInput_ * m_YawEffect) * transform().up();
    // At a reading of 6 or less the plane gets no roll torque and the brake button shows instead.
    if (altitude_ > 6) {
        torque += -(rollInput_ * m_RollEffect) * transform().forward();
        show(brakeButton, false);
    } else {
        show(brakeButton, true);
    }
    // Control grows with speed, so a standing plane cannot turn. A pitch input of 0.3 at 50
    // units/s, aligned, gives 0.3 * 50 * 2 = 30.
    m_Rigidbody->addTorque(torque * forwardSpeed_ * m_AeroFactor * 2.0f);
}

AeroplaneController::Memory AeroplaneController::memory() const {
    // Filled by position, so the order must match the fields of Memory; two swapped floats would
    // still compile. Inputs, forward speed and engine power are left out because Move sets them
    // afresh.
    return {throttle_, rollAngle_, pitchAngle_, m_AeroFactor, m_AirBrakesEffect, altitude_, CallOnce, m_Immobilized,
            enabled()};
}

void AeroplaneController::restore(const Memory& m) {
    throttle_ = m.throttle;
    rollAngle_ = m.rollAngle;
    pitchAngle_ = m.pitchAngle;
    m_AeroFactor = m.aeroFactor;
    m_AirBrakesEffect = m.airBrakesEffect;
    altitude_ = m.altitude;
    CallOnce = m.gearDown;
    m_Immobilized = m.immobilized;
    setEnabled(m.enabled);
}

void AeroplaneController::Landingwheel() {
    if (!gameObject().activeInHierarchy()) return;
    startSequence(CameraWheelWait());
    playAtSpeed(Frontwheel, "FrontWheel", 1);
    playAtSpeed(Leftwheel, "RearLeftWheel", 1);
    playAtSpeed(Rightwheel, "RearRight", 1);
    // Cleared together with hiding the button; otherwise the altitude step would show it again
    // above 30.
    CallOnce = false;
    show(Wheelupbutton, false);
}

void AeroplaneController::Landingwheeldown() {
    if (!gameObject().activeInHierarchy()) return;
    playAtSpeed(Frontwheel, "FrontWheel", -1);
    playAtSpeed(Leftwheel, "RearLeftWheel", -1);
    playAtSpeed(Rightwheel, "RearRight", -1);
    show(Wheeldownbutton, false);
    // Stops the altitude step from showing the lower button again on the next step.
    CallOnce = true;
}

// Shows the wheel camera for 2.5 seconds, suspended in between, so Landingwheel does not wait for
// it.
Sequence AeroplaneController::CameraWheelWait() {
    show(CameraWheel, true);
    co_await waitSeconds(2.5);
    show(CameraWheel, false);
}

// Values set before start() do not last for the three wheels and CallOnce, which start() assigns,
// and m_AirBrakesEffect holds only until the first altitude step.
void registerAeroplaneController(Registry& registry) {
    registry.add<AeroplaneController>("AeroplaneController")
        .field("m_MaxEnginePower", &AeroplaneController::m_MaxEnginePower)
        .field("m_Lift", &AeroplaneController::m_Lift)
        .field("m_ZeroLiftSpeed", &AeroplaneController::m_ZeroLiftSpeed)
        .field("m_RollEffect", &AeroplaneController::m_RollEffect)
        .field("m_PitchEffect", &AeroplaneController::m_PitchEffect)
        .field("m_YawEffect", &AeroplaneController::m_YawEffect)
        .field("m_BankedTurnEffect", &AeroplaneController::m_BankedTurnEffect)
        .field("m_AerodynamicEffect", &AeroplaneController::m_AerodynamicEffect)
        .field("m_AutoTurnPitch", &AeroplaneController::m_AutoTurnPitch)
        .field("m_AutoRollLevel", &AeroplaneController::m_AutoRollLevel)
        .field("m_AutoPitchLevel", &AeroplaneController::m_AutoPitchLevel)
        .field("m_AirBrakesEffect", &AeroplaneController::m_AirBrakesEffect)
        .field("m_ThrottleChangeSpeed", &AeroplaneController::m_ThrottleChangeSpeed)
        .field("m_DragIncreaseFactor", &AeroplaneController::m_DragIncreaseFactor)
        .field("AltitudeText", &AeroplaneController::AltitudeText)
        .field("Frontwheel", &AeroplaneController::Frontwheel)
        .field("Leftwheel", &AeroplaneController::Leftwheel)
        .field("Rightwheel", &AeroplaneController::Rightwheel)
        .field("Wheelupbutton", &AeroplaneController::Wheelupbutton)
        .field("Wheeldownbutton", &AeroplaneController::Wheeldownbutton)
        .field("CameraWheel", &AeroplaneController::CameraWheel)
        .field("brakeButton", &AeroplaneController::brakeButton)
        .field("CallOnce", &AeroplaneController::CallOnce)
        .method("Landingwheel", &AeroplaneController::Landingwheel)
        .method("Landingwheeldown", &AeroplaneController::Landingwheeldown)
        .method("Immobilize", &AeroplaneController::Immobilize)
        .method("Reset", &AeroplaneController::Reset);
}

}  // namespace sky
