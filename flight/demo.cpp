/*
 * Flies the plane without a pilot by writing the virtual axes and letting the normal controls
 * respond. After start has recorded the time and position, two sequences run side by side: Fly
 * steps through the manoeuvres, waiting on a condition or a delay, and Report logs the state.
 * Meanwhile update collects the peaks and the lift-off figures that Fly prints in its summary.
 * They share done_, which Fly sets last and which stops the other two.
 */
#include "flight/demo.h"

#include <cmath>
#include <cstdio>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/text_units.h"
#include "platform/input/input.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"
#include "platform/ui/ui.h"

namespace sky {

namespace {

std::string fixed(double value, int decimals) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

}  // namespace

void FlightDemo::start() {
    if (!plane) plane = Ref<GameObject>(engine().findWithTag("Plane"));
    if (plane) aeroplane_ = Ref<AeroplaneController>(plane->getComponent<AeroplaneController>());
    if (!aeroplane_) {
        Log::warning("demo: no plane with an AeroplaneController in the scene");
        // Marks the run finished even though nothing flew, so update stays idle and done() reports
        // true when quitWhenDone is off.
        done_ = true;
        if (quitWhenDone) engine().quit();
        return;
    }
    // Both baselines must be set before the sequences start, because their log lines count time
    // from startTime_.
    startPosition_ = plane->transform().position();
    startTime_ = engine().clock().time;
    startSequence(Report());
    startSequence(Fly());
}

void FlightDemo::update() {
    if (!aeroplane_ || done_) return;
    topSpeed_ = std::max(topSpeed_, speedKmh());
    highestAltitude_ = std::max(highestAltitude_, aeroplane_->Altitude());
    // Only the first lift-off is recorded, since liftOffTime_ stays negative until then. The speed
    // floor keeps a slow plane whose wheels are not touching from counting.
    if (liftOffTime_ < 0 && !onGround() && speedKmh() > 50) {
        liftOffTime_ = float(engine().clock().time - startTime_);
        Vec3 rolled = plane->transform().position() - startPosition_;
        // Height is left out: 300 units along x and 400 along z give 500, however far the plane
        // has climbed.
        liftOffDistance_ = std::hypot(rolled.x, rolled.z);
        say("lift-off after " + formatRounded(liftOffDistance_) + " units of runway");
    }
}

// Uses the whole velocity, climb and sink included, at 3.6 km/h per unit per second: 50 units/s
// reads as 180. A missing plane or body reads as 0.
float FlightDemo::speedKmh() const {
    Rigidbody* body = plane ? plane->getComponent<Rigidbody>() : nullptr;
    return body ? glm::length(body->velocity()) * 3.6f : 0.0f;
}

// One wheel touching is enough. A plane without wheel colliders is never on the ground, so speed
// alone then decides its lift-off.
bool FlightDemo::onGround() const {
    if (!plane) return false;
    for (WheelCollider* wheel : plane->getComponentsInChildren<WheelCollider>())
        if (wheel->isGrounded()) return true;
    return false;
}

void FlightDemo::say(const std::string& text) const {
    Log::info("demo: " + fixed(engine().clock().time - startTime_, 1) + " s: " + text);
}

// Does nothing for a button that is missing or hidden, which is why Fly checks the gear state
// after each click.
void FlightDemo::click(const Ref<GameObject>& button) {
    Button* b = button ? button->getComponent<Button>() : nullptr;
    if (b && button->activeInHierarchy()) b->click();
}

// Needs a live aeroplane_; both callers test it first.
std::string FlightDemo::line() const {
    std::string altitude = aeroplane_->AltitudeText ? aeroplane_->AltitudeText->text
                                                    : "Alt " + formatRounded(aeroplane_->Altitude()) + "m";
    return "demo: " + formatRounded(engine().clock().time - startTime_) + " s, " + formatRounded(speedKmh()) +
           " km/h, " + altitude + ", throttle " + fixed(aeroplane_->Throttle(), 2) + ", gear " +
           (aeroplane_->CallOnce ? "down" : "up");
}

Sequence FlightDemo::Report() {
    while (!done_ && aeroplane_) {
        Log::info(line());
        co_await waitSeconds(1);
    }
}

Sequence FlightDemo::waitFor(std::function<bool()> condition, double timeout) {
    double until = engine().clock().time + timeout;
    // Ends on whichever comes first, and the caller is not told which. A lost plane is tested
    // before the condition, so conditions may use aeroplane_ freely. Called at 12 s with a timeout
    // of 60, it gives up at 72 s of game time.
    co_await waitUntil([this, condition, until] { return !aeroplane_ || condition() || engine().clock().time >= until; });
}

Sequence FlightDemo::Fly() {
    Input& input = engine().service<Input>();
    input.setAxis("H", 0);
    input.setAxis("V", 0);

    say("full throttle");
    input.setAxis("Vertical", 1);
    co_await waitFor([this] { return speedKmh() >= rotateSpeed; }, 60);

    say("stick back");
    // The stick asks for an angle, not a rate: at the default 80 degrees for full stick, -0.25
    // aims for 20 degrees nose up.
    input.setAxis("V", -0.25f);
    // With no gear-up button in the scene this takes the full 60 s, and the direct call below then
    // raises the gear.
    co_await waitFor([this] { return aeroplane_->Wheelupbutton && aeroplane_->Wheelupbutton->activeInHierarchy(); }, 60);

    say("gear up");
    click(aeroplane_->Wheelupbutton);
    if (aeroplane_ && aeroplane_->CallOnce) aeroplane_->Landingwheel();  // no button in the scene
    co_await waitFor([this] { return aeroplane_->Altitude() >= cruiseAltitude; }, 60);

    say("level off");
    input.setAxis("V", 0);
    co_await waitSeconds(8);

    say("turn right");
    input.setAxis("H", 0.4f);
    input.setAxis("V", -0.06f);  // a banked nose drops: hold it up through the turn
    co_await waitSeconds(12);
    say("wings level");
    input.setAxis("H", 0);
    input.setAxis("V", 0);
    co_await waitSeconds(6);

    say("throttle back");
    // This axis sets how fast the throttle moves, not where it stands. At the default 0.3 per
    // second, 1.5 s of full back input takes off about 0.45, and the 0 that follows stops the
    // change.
    input.setAxis("Vertical", -1);
    co_await waitSeconds(1.5);
    input.setAxis("Vertical", 0);

    say("gear down");
    click(aeroplane_->Wheeldownbutton);
    if (aeroplane_ && !aeroplane_->CallOnce) aeroplane_->Landingwheeldown();
    co_await waitSeconds(6);

    if (aeroplane_) Log::info(line());
    std::string liftOff = liftedOff() ? "lift-off at " + fixed(liftOffTime_, 1) + " s after " +
                                            formatRounded(liftOffDistance_) + " units of runway"
                                      : "no lift-off";
    Log::info("demo: summary: " + liftOff + ", top speed " + formatRounded(topSpeed_) + " km/h, highest Alt " +
              formatRounded(highestAltitude_) + "m, " + formatRounded(engine().clock().time - startTime_) +
              " s flown, gear " + (aeroplane_ && aeroplane_->CallOnce ? "down" : "up"));
    // Set only after the summary is logged; Report sees it at its next wake-up and ends.
    done_ = true;
    if (quitWhenDone) engine().quit();
}

// Checks for a plane with a controller before creating anything, so a false return leaves the
// scene unchanged.
bool startFlightDemo(Engine& engine) {
    GameObject* plane = engine.findWithTag("Plane");
    if (!plane || !plane->getComponent<AeroplaneController>()) {
        Log::warning("demo: no plane with an AeroplaneController in the scene");
        return false;
    }
    GameObject& host = engine.createObject("FlightDemo");
    FlightDemo& demo = host.addComponent<FlightDemo>();
    demo.plane = Ref<GameObject>(plane);
    return true;
}

void registerFlightDemo(Registry& registry) {
    registry.add<FlightDemo>("FlightDemo")
        .field("plane", &FlightDemo::plane)
        .field("rotateSpeed", &FlightDemo::rotateSpeed)
        .field("cruiseAltitude", &FlightDemo::cruiseAltitude)
        .field("quitWhenDone", &FlightDemo::quitWhenDone);
}

}  // namespace sky
