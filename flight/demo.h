// The headless demo: flies the plane of the loaded scene along a built-in input timeline
// (take-off, climb, gear up, a turn, gear down), logging one line per second of game time and
// a summary, then asks the engine to quit. Feeds the same virtual axes a pilot would.
#pragma once

#include <functional>
#include <string>

#include "flight/aeroplane_controller.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"

namespace sky {

class Engine;

class FlightDemo : public Component {
public:
    Ref<GameObject> plane;       // default: the object tagged "Plane"
    float rotateSpeed = 200;     // km/h at which the stick comes back
    float cruiseAltitude = 150;  // altitude read-out at which the climb levels off
    bool quitWhenDone = true;

    void start() override;
    void update() override;

    bool done() const { return done_; }
    bool liftedOff() const { return liftOffTime_ >= 0; }
    float liftOffTime() const { return liftOffTime_; }          // s of game time
    float liftOffDistance() const { return liftOffDistance_; }  // units of runway rolled
    float topSpeed() const { return topSpeed_; }                // km/h
    float highestAltitude() const { return highestAltitude_; }

private:
    Sequence Fly();
    Sequence Report();
    Sequence waitFor(std::function<bool()> condition, double timeout);
    void say(const std::string& text) const;
    float speedKmh() const;
    bool onGround() const;
    void click(const Ref<GameObject>& button);
    std::string line() const;

    Ref<AeroplaneController> aeroplane_;
    Vec3 startPosition_{0};
    double startTime_ = 0;
    float liftOffTime_ = -1;
    float liftOffDistance_ = 0;
    float topSpeed_ = 0;
    float highestAltitude_ = 0;
    bool done_ = false;
};

// Adds a FlightDemo to the loaded scene; returns false with a log line when it has no plane.
bool startFlightDemo(Engine& engine);

void registerFlightDemo(Registry& registry);

}  // namespace sky
