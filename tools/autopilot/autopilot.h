// The reference autopilot: flies the live plane of a loaded scene from its start point through
// the level's rings to a stop in the landing zone ("Box1") on the destination runway. Test and
// demo support, never part of the game: it touches the plane only through the virtual inputs
// "H", "V", "Vertical" and "Fire1" and by clicking the gear buttons on show, as a player would.
// Optionally writes what it fed as an input script that --script replays frame for frame.
// SKYLANE_AUTOPILOT_DEBUG=1 adds a line a second of its inner state and each ring's miss.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"

namespace sky {

class AeroplaneController;
class DestroyPlane;
class Level1Complete;
class TimerReduce;
class Rigidbody;
class WheelCollider;

struct AutopilotOptions {
    bool quitWhenDone = true;   // ask the engine to quit once the flight has ended
    bool logEverySecond = true;  // one line per game second
    std::string recordFile;      // write the inputs as an input script here when the flight ends
    double timeout = 1200;       // game seconds before giving up
};

class Autopilot : public Component {
public:
    enum class Phase { Takeoff, Route, Approach, Final, Flare, Rollout, Stopped, Ended };

    AutopilotOptions options;

    void start() override;
    void update() override;

    Phase phase() const { return phase_; }
    bool ended() const { return phase_ == Phase::Ended; }
    int ringsPassed() const { return ringsPassed_; }
    int ringCount() const { return int(rings_.size()); }
    // Touchdown: sink rate (m/s, positive down) and distance from the centre line (m).
    std::optional<float> touchdownSinkRate() const { return touchdownSink_; }
    std::optional<float> touchdownOffset() const { return touchdownOffset_; }
    std::string outcome() const { return outcome_; }
    int stars() const { return stars_; }
    float fuelLeft() const { return fuelLeft_; }    // s, when the flight ended
    float fuelShare() const { return fuelShare_; }  // of a full tank
    static const char* phaseName(Phase phase);

private:
    struct Ring {
        Ref<GameObject> object;
        Vec3 position{0};
        Vec3 through{0, 0, 1};  // the way through, horizontal
        bool done = false;
    };
    struct Strip {
        Vec3 threshold{0};  // centre of the landing end, on the surface
        Vec3 along{0, 0, 1};
        Vec3 across{1, 0, 0};
        float length = 0, width = 0;
    };

    // What every phase reads of the plane in this frame: position, velocity and its length,
    // the game clock, height above the strip, distances along and across it, its heading.
    struct Here {
        Vec3 p{0}, v{0};
        float speed = 0;
        double now = 0;
        float h = 0, s = 0, c = 0, runwayHeading = 0;
        float dt = 0;
    };

    bool discover();
    void fly(float dt);
    Here here(float dt) const;
    void enter(Phase next, double now);
    void passRings(const Here& at);
    void flyTakeoff(const Here& at);
    void flyRoute(const Here& at);
    void flyApproach(const Here& at);
    void flyFinal(const Here& at);  // and the flare
    void flyRollout(const Here& at);
    void waitStopped(const Here& at);
    void holdHeading(float heading, float maxBank, float gain = 1.4f);
    void holdClimb(float verticalSpeed, float dt);
    void holdSpeed(float speed);
    float climbToClear(Vec3 towards);
    void setAxis(const char* name, float value);
    void tapBrake();
    void click(const Ref<GameObject>& button);
    void logLine();
    std::string fuelText() const;
    void finish(const std::string& outcome);
    void writeRecording() const;
    float heading() const;
    float heightAboveStrip() const;
    bool wheelsOnGround() const;
    bool insideZone() const;
    float alongStrip(Vec3 p) const { return glm::dot(p - strip_.threshold, strip_.along); }
    float acrossStrip(Vec3 p) const { return glm::dot(p - strip_.threshold, strip_.across); }

    Ref<GameObject> plane_;
    Ref<AeroplaneController> aeroplane_;
    Ref<Rigidbody> body_;
    std::vector<Ref<WheelCollider>> wheels_;
    Ref<GameObject> zone_;
    Vec3 zoneCentre_{0}, zoneHalf_{0};
    Quat zoneRotation_{1, 0, 0, 0};
    Strip strip_;
    std::vector<Ring> rings_;
    size_t nextRing_ = 0;
    int ringsPassed_ = 0;
    Vec3 legStart_{0};
    double ringSince_ = 0;  // when the ring being flown to became the next one

    Phase phase_ = Phase::Takeoff;
    double startTime_ = 0, phaseTime_ = 0, nextLog_ = 0;
    Vec3 startPosition_{0}, startAlong_{0, 0, 1};
    float gearHeight_ = 2;  // centre of the plane above the surface when it stands on its wheels
    float cruiseSpeed_ = 100, approachSpeed_ = 60, rotateSpeed_ = 55;
    float climbIntegral_ = 0, speedIntegral_ = 0;
    float lastPath_ = 0;  // flight path angle of the last frame, rad
    float commandH_ = 0, commandV_ = 0, commandThrottle_ = 0;
    bool brakeTap_ = false;
    bool toGate_ = false;
    std::optional<float> lastHeading_;  // on the route, of the last frame
    bool decideGate_ = false;  // on the approach's first frame: straight in or round by the gate
    float lastRemaining_ = 0;
    bool extending_ = false;
    int clearFrames_ = 0;
    float clearNeed_ = 0;  // the last look at the ground ahead  // flying straight on to make room to turn back to a ring
    float aimPoint_ = 220;  // m past the threshold where the glide path meets the runway
    std::optional<float> touchdownSink_, touchdownOffset_;
    std::string outcome_;
    std::string levelName_;
    Ref<TimerReduce> fuel_;
    Ref<Level1Complete> levelController_;
    Ref<DestroyPlane> crash_;
    double failedAt_ = 0, completedAt_ = 0;
    std::string crashText_;
    int stars_ = 0;
    float fuelLeft_ = 0, fuelShare_ = 0;

    struct Recorded {
        double at;
        std::string json;
    };
    std::vector<Recorded> recorded_;
    std::map<std::string, float> lastAxis_;
};

// Adds an Autopilot to the loaded scene; returns it, or nullptr with a log line when the scene
// has no plane to fly.
Autopilot* startAutopilot(Engine& engine, const AutopilotOptions& options = {});

}  // namespace sky
