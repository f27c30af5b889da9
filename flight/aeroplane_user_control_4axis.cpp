#include "flight/aeroplane_user_control_4axis.h"

#include <algorithm>

#include "flight/flight_replay.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"

namespace sky {

namespace {
// Single precision on purpose: the commands must match the game's own rounding.
constexpr float kDegreesToRadians = 0.017453292f;
}  // namespace

void AeroplaneUserControl4Axis::awake() {
    m_Aeroplane = Ref<AeroplaneController>(gameObject().getComponent<AeroplaneController>());
}

void AeroplaneUserControl4Axis::start() {
    m_Throttle = 0;
    m_Yaw = 0;
    roll = 0;
    pitch = 0;
    m_AirBrakes = false;
    Input& input = engine().service<Input>();
    input.setAxis("Vertical", 0);
    // Every source holds the brake on its own (keyboard, pads, the on-screen button), and one
    // left holding it through the load would swallow the next press: release it for all.
    input.releaseButtonForAllSources("Fire1");
}

void AeroplaneUserControl4Axis::fixedUpdate() {
    Input& input = engine().service<Input>();
    PilotCommand live{input.getAxis("H"), input.getAxis("V"), input.getAxis("H"), input.getAxis("Vertical"),
                      input.getButtonDown("Fire1")};
    // a replay flies the record; a live flight is recorded for one
    PilotCommand fly = live;
    if (FlightReplay* replay = FlightReplay::of(engine())) replay->command(live, fly);
    roll = fly.roll;
    pitch = fly.pitch;
    m_AirBrakes = fly.airBrakes;
    m_Yaw = fly.yaw;
    m_Throttle = fly.throttle;
    AdjustInputForMobileControls(roll, pitch, m_Throttle);
    if (m_Aeroplane) m_Aeroplane->Move(roll, pitch, m_Yaw, m_Throttle, m_AirBrakes);
}

void AeroplaneUserControl4Axis::AdjustInputForMobileControls(float& rollValue, float& pitchValue, float& /*throttle*/) {
    float rollAngle = m_Aeroplane ? m_Aeroplane->RollAngle() : 0.0f;
    float pitchAngle = m_Aeroplane ? m_Aeroplane->PitchAngle() : 0.0f;
    rollValue = std::clamp(rollValue * maxRollAngle * kDegreesToRadians - rollAngle, -1.0f, 1.0f);
    pitchValue = std::clamp(pitchValue * maxPitchAngle * kDegreesToRadians - pitchAngle, -1.0f, 1.0f);
}

void registerAeroplaneUserControl4Axis(Registry& registry) {
    registry.add<AeroplaneUserControl4Axis>("AeroplaneUserControl4Axis")
        .field("maxRollAngle", &AeroplaneUserControl4Axis::maxRollAngle)
        .field("maxPitchAngle", &AeroplaneUserControl4Axis::maxPitchAngle);
}

}  // namespace sky
