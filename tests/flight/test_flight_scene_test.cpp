// The test-flight scene flown headless through the virtual stick and throttle, as a player would.
#include <gtest/gtest.h>

#include <functional>

#include "flight/demo.h"
#include "tests/flight/fixture.h"

namespace sky::test {
namespace {

// Everything solid the plane's own colliders touched.
class ContactLog : public Component {
public:
    // Names are kept in order of contact, with "?" where the collision carries no object; tests
    // expect the list to stay empty, as the wheels alone should meet the ground.
    std::vector<std::string> touched;
    void onCollisionEnter(const Collision& c) override { touched.push_back(c.gameObject ? c.gameObject->name() : "?"); }
};

// Loads a fresh TestFlight scene for each test and keeps pointers to the plane's parts. The
// contact log is attached before the first frame, so touches during the scene's start are recorded
// too.
class TestFlightScene : public ::testing::Test {
protected:
    void SetUp() override {
        (void)world.engine().service<Device>();  // until sky_ui links sky_device itself
        // The scene file names flight components by type, so the types must be registered before
        // it is loaded.
        registerFlightTypes(world.engine().registry());
        world.load("TestFlight");
        plane = &world.get("/MainCar");
        body = plane->getComponent<Rigidbody>();
        controller = plane->getComponent<AeroplaneController>();
        contacts = &plane->addComponent<ContactLog>();
        world.frame();  // scene start: the pilot centres the throttle
    }
    float kmh() const { return glm::length(body->velocity()) * 3.6f; }
    // Straight-line distance, height included, from start. takeOff() sets start; a test that does
    // not call it must set start itself, or the distance is measured from the origin.
    float rolled() const { return glm::length(plane->transform().position() - start); }
    bool anyWheelOnGround() const {
        for (WheelCollider* w : plane->getComponentsInChildren<WheelCollider>())
            if (w->isGrounded()) return true;
        return false;
    }
    // Frames until `done` holds, at most `seconds` of game time; false when time ran out.
    bool flyUntil(const std::function<bool()>& done, double seconds) {
        // The limit is in game time, and the condition is tested after each frame, so at least one
        // frame runs even if it already holds.
        for (double end = world.clock().time + seconds; world.clock().time < end;) {
            world.frame();
            if (done()) return true;
        }
        return false;
    }
    bool shown(const std::string& path) { return world.get(path).activeSelf(); }
    Input& input() { return world.engine().service<Input>(); }

    // Full throttle from standstill; the stick comes back at 200 km/h.
    void takeOff() {
        start = plane->transform().position();
        input().setAxis("Vertical", 1);
        ASSERT_TRUE(flyUntil([&] { return kmh() >= 200; }, 25));
        input().setAxis("V", -0.25f);
        // Lift-off is the first frame in which no wheel collider reports the ground, so the nose
        // wheel rising alone does not count.
        ASSERT_TRUE(flyUntil([&] { return !anyWheelOnGround(); }, 25)) << "no lift-off";
        liftOffTime = world.clock().time;
        liftOffDistance = rolled();
    }

    TestWorld world;
    GameObject* plane = nullptr;
    Rigidbody* body = nullptr;
    AeroplaneController* controller = nullptr;
    ContactLog* contacts = nullptr;
    Vec3 start{0};
    double liftOffTime = 0;
    float liftOffDistance = 0;
};

TEST_F(TestFlightScene, StandsOnItsWheelsWithTheGearDownAndTheButtonsHidden) {
    world.runFor(3);
    EXPECT_TRUE(controller->CallOnce);
    EXPECT_TRUE(anyWheelOnGround());
    EXPECT_LT(kmh(), 1);
    EXPECT_TRUE(contacts->touched.empty()) << "only the wheels carry it";
    for (const char* path : {"/MainCar/HUD/WheelUp", "/MainCar/HUD/WheelDown", "/MainCar/HUD/CameraWheel"})
        EXPECT_FALSE(shown(path)) << path;
    EXPECT_TRUE(shown("/MainCar/HUD/Brake")) << "offered on the ground";
    EXPECT_EQ(world.component<Text>("/MainCar/HUD/AltitudeText").text, "Alt 2m") << "the ray from 10 below finds nothing";
}

TEST_F(TestFlightScene, TakesOffClimbsCyclesTheGearAndCruisesBetween500And700) {
    takeOff();
    EXPECT_LT(liftOffDistance, 1500);
    EXPECT_LT(liftOffTime, 25);
    // The message is built only when the check fails, and then the list has an entry for front()
    // to return.
    EXPECT_TRUE(contacts->touched.empty()) << "no tail strike: " << contacts->touched.front();

    // The up button appears with the first read-out above 30, not before.
    ASSERT_TRUE(flyUntil([&] { return shown("/MainCar/HUD/WheelUp"); }, 30));
    EXPECT_GT(controller->Altitude(), 30);
    // The wait ends on the first frame with the button visible, so an altitude still under 40
    // shows that it came up promptly after 30.
    EXPECT_LT(controller->Altitude(), 40);

    world.press("/MainCar/HUD/WheelUp");
    double gearUpAt = world.clock().time;
    EXPECT_FALSE(controller->CallOnce);
    EXPECT_TRUE(shown("/MainCar/HUD/CameraWheel"));
    bool downShownThroughout = true;
    // CameraWheel is expected to go about 2.5 s after the press: it is checked at 2.4 s and again
    // at 2.6 s.
    flyUntil([&] { return world.clock().time - gearUpAt >= 2.4; }, 3);
    EXPECT_TRUE(shown("/MainCar/HUD/CameraWheel"));
    flyUntil([&] {
        // Gathered on every frame between the two checks, so even a single frame without the down
        // button is caught.
        downShownThroughout = downShownThroughout && shown("/MainCar/HUD/WheelDown");
        return world.clock().time - gearUpAt >= 2.6;
    }, 3);
    EXPECT_FALSE(shown("/MainCar/HUD/CameraWheel"));
    EXPECT_TRUE(downShownThroughout);
    EXPECT_NEAR(world.get("/MainCar/FrontWheel").transform().localPosition().y, 0.2f, 1e-4) << "folded away";
    EXPECT_FALSE(anyWheelOnGround());

    // Level off and let the engine run at full power.
    flyUntil([&] { return controller->Altitude() > 120; }, 30);
    input().setAxis("V", 0);
    // Time to settle into level flight, so that the samples below measure cruising and not the end
    // of the climb.
    world.runFor(12);
    float slowest = 1e9f, fastest = 0;
    for (int s = 0; s < 15; ++s) {
        // One sample a second for 15 seconds; the lowest and highest must both stay inside the 500
        // to 700 band.
        world.runFor(1);
        slowest = std::min(slowest, kmh());
        fastest = std::max(fastest, kmh());
    }
    EXPECT_GT(slowest, 500);
    EXPECT_LT(fastest, 700);
    EXPECT_GT(fastest, 600) << "fast enough for the speed effect";
    EXPECT_EQ(controller->Throttle(), 1);

    world.press("/MainCar/HUD/WheelDown");
    EXPECT_TRUE(controller->CallOnce);
    world.runFor(1.2);
    EXPECT_NEAR(world.get("/MainCar/RightWheel").transform().localPosition().y, -1.3f, 1e-4) << "down again";
    EXPECT_FALSE(shown("/MainCar/HUD/CameraWheel"));
    EXPECT_TRUE(contacts->touched.empty());
}

TEST_F(TestFlightScene, ClimbsToTheCeilingAndIsPushedBackDown) {
    takeOff();
    input().setAxis("V", -0.4f);
    float highest = 0;
    // The plane must first have passed 600, otherwise the wait for an altitude below 600 would
    // succeed at once and prove nothing.
    ASSERT_TRUE(flyUntil([&] { return controller->Altitude() > 600; }, 60));
    // Stick still held back: the ceiling rule alone brings the nose down again.
    bool backBelow = flyUntil([&] {
        highest = std::max(highest, controller->Altitude());
        return controller->Altitude() < 600;
    }, 30);
    EXPECT_TRUE(backBelow);
    // Momentum carries the plane past 600 before it turns down, so the overshoot is bounded and
    // not forbidden.
    EXPECT_LT(highest, 800);
}

TEST_F(TestFlightScene, LandingRollWithTheAirBrakeStopsWithin800Units) {
    world.runFor(1);
    start = plane->transform().position();
    // Touchdown speed is given directly, 200 km/h or about 55.6 units per second along z, so the
    // roll is tested without flying an approach.
    body->setVelocity({0, 0, 200 / 3.6f});
    int frame = 0;
    // The brake works on the frame the button goes down: the pilot taps it.
    bool stopped = flyUntil([&] {
        // Pressing on even frames and releasing on odd ones gives a new button-down every second
        // frame; holding the button would give only one.
        if (frame++ % 2 == 0)
            input().pressButton("Fire1");
        else
            input().releaseButton("Fire1");
        return kmh() < 4;
    }, 60);
    EXPECT_TRUE(stopped);
    EXPECT_LT(rolled(), 800);
    EXPECT_TRUE(controller->CallOnce);
    EXPECT_TRUE(contacts->touched.empty());
}

TEST_F(TestFlightScene, DemoFliesItsTimelineAndSummarises) {
    ASSERT_TRUE(startFlightDemo(world.engine()));
    // Coarser frames shorten the long run; the demo ends it by asking the engine to quit, and 120
    // s of game time is the limit.
    world.frameDt = 1.0 / 30;
    flyUntil([&] { return world.engine().quitRequested(); }, 120);
    ASSERT_TRUE(world.engine().quitRequested());
    auto* demo = world.engine().findFirst<FlightDemo>();
    ASSERT_NE(demo, nullptr);
    EXPECT_TRUE(demo->liftedOff());
    EXPECT_GT(demo->highestAltitude(), 100);
    EXPECT_TRUE(controller->CallOnce) << "ends with the gear down";
    int perSecond = 0;
    bool summary = false;
    for (const std::string& line : world.log.texts()) {
        // A result of 0 from rfind with position 0 means the line starts with this text.
        if (line.rfind("demo: summary: lift-off at ", 0) == 0) summary = true;
        if (line.find(" km/h, Alt ") != std::string::npos) ++perSecond;
    }
    EXPECT_TRUE(summary);
    // The demo writes its speed and altitude read-out as it flies, so more than 30 such lines show
    // that it reported throughout a flight of some length.
    EXPECT_GT(perSecond, 30);
}

}  // namespace
}  // namespace sky::test
