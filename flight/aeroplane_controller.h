// The plane's flight model: turns the pilot's roll, pitch, yaw, throttle and air brake into
// forces on its rigid body once per physics step, and keeps the cockpit rules (altitude read-out,
// landing gear, brake button, ceiling). Needs the physics module and the animation player.
#pragma once

#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/core/registry.h"
#include "platform/core/sequence.h"
#include "platform/physics/rigidbody.h"
#include "platform/animation/animation.h"
#include "platform/ui/ui.h"

namespace sky {

class EngineSound;

class AeroplaneController : public Component {
public:
    float m_MaxEnginePower = 40;       // thrust at full throttle, N
    float m_Lift = 0.002f;             // lift per ForwardSpeed squared
    float m_ZeroLiftSpeed = 300;       // forward speed at which lift has faded, units/s
    float m_RollEffect = 1;
    float m_PitchEffect = 1;
    float m_YawEffect = 0.2f;
    float m_BankedTurnEffect = 0.5f;
    float m_AerodynamicEffect = 0.02f;
    float m_AutoTurnPitch = 0.5f;
    float m_AutoRollLevel = 0.2f;
    float m_AutoPitchLevel = 0.2f;
    float m_AirBrakesEffect = 3;       // overwritten by the altitude step every step
    float m_ThrottleChangeSpeed = 0.3f;  // throttle per second at full input
    float m_DragIncreaseFactor = 0.001f;

    Ref<Text> AltitudeText;
    Ref<Animation> Frontwheel;
    Ref<Animation> Leftwheel;
    Ref<Animation> Rightwheel;
    Ref<GameObject> Wheelupbutton;
    Ref<GameObject> Wheeldownbutton;
    Ref<GameObject> CameraWheel;
    Ref<GameObject> brakeButton;
    bool CallOnce = false;  // gear down

    float Altitude() const { return altitude_; }
    float Throttle() const { return throttle_; }
    bool AirBrakes() const { return airBrakes_; }
    float ForwardSpeed() const { return forwardSpeed_; }
    float EnginePower() const { return enginePower_; }
    float MaxEnginePower() const { return m_MaxEnginePower; }
    float RollAngle() const { return rollAngle_; }    // radians, positive banked right
    float PitchAngle() const { return pitchAngle_; }  // radians, negative nose up
    float RollInput() const { return rollInput_; }
    float PitchInput() const { return pitchInput_; }
    float YawInput() const { return yawInput_; }
    float ThrottleInput() const { return throttleInput_; }
    float aeroFactor() const { return m_AeroFactor; }  // for inspection

    void start() override;

    // One physics step of the model.
    void Move(float rollInput, float pitchInput, float yawInput, float throttleInput, bool airBrakes);

    void Landingwheel();      // gear up
    void Landingwheeldown();  // gear down
    void Immobilize() { m_Immobilized = true; }
    void Reset() { m_Immobilized = false; }

    // What the model carries from one step into the next, for a replay to wind it back and
    // forth. The gear is set without its animation or buttons.
    struct Memory {
        float throttle = 0, rollAngle = 0, pitchAngle = 0, aeroFactor = 0, airBrakesEffect = 3, altitude = 0;
        bool gearDown = true, immobilized = false, enabled = true;
    };
    Memory memory() const;
    void restore(const Memory& memory);

private:
    void ClampInputs();
    void CalculateRollAndPitchAngles();
    void AutoLevel();
    void CalculateForwardSpeed();
    void ControlThrottle();
    void CalculateDrag();
    void CaluclateAerodynamicEffect();
    void CalculateLinearForces();
    void CalculateAltitude();
    void CalculateTorque();
    Sequence CameraWheelWait();

    float altitude_ = 0;
    float throttle_ = 0;
    bool airBrakes_ = false;
    float forwardSpeed_ = 0;
    float enginePower_ = 0;
    float rollAngle_ = 0;
    float pitchAngle_ = 0;
    float rollInput_ = 0;
    float pitchInput_ = 0;
    float yawInput_ = 0;
    float throttleInput_ = 0;

    float m_OriginalDrag = 0;
    float m_OriginalAngularDrag = 0;
    float m_AeroFactor = 0;
    bool m_Immobilized = false;
    float m_BankedTurnAmount = 0;
    Ref<Rigidbody> m_Rigidbody;
    Ref<EngineSound> m_EngineSound;  // optional, on the same object
};

// The rotation whose forward is `forward` and whose up leans towards `up`; identity when
// `forward` is zero, and a turn about the world up only when the two are parallel.
Quat lookRotation(Vec3 forward, Vec3 up);

void registerAeroplaneController(Registry& registry);

}  // namespace sky
