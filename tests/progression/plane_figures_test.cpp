// The hangar's card of each plane: its name, its figures against the flight model (the take-off
// run at full throttle from level 1's start, stick let go; the top speed in level flight at
// full throttle) and its price as the hangar sets it.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "flight/aeroplane_controller.h"
#include "progression/hangar.h"
#include "platform/physics/wheel_collider.h"
#include "tests/flight/gameplay_fixture.h"

namespace sky::test {
namespace {

struct Figures {
    double takeoffRun = 0;  // metres rolled until no wheel touches
    double topSpeed = 0;    // km/h
};

Figures measure(int car) {
    GameplayWorld g({.level = 1, .car = car, .interstitial = false, .video = false});
    Figures out;
    Vec3 start = g.plane()->transform().position();
    g.input().setAxis("Vertical", 1);
    auto onGround = [&] {
        for (WheelCollider* w : g.plane()->getComponentsInChildren<WheelCollider>())
            if (w->isGrounded()) return true;
        return false;
    };
    bool rolled = false;
    for (int i = 0; i < 60 * 60 && !rolled; ++i) {
        g.world.frame();
        Vec3 at = g.plane()->transform().position();
        if (g.controller().ForwardSpeed > 20 && !onGround()) {
            out.takeoffRun = std::hypot(at.x - start.x, at.z - start.z);
            rolled = true;
        }
    }
    // level flight: climb clear, then hold the height and a level attitude, full throttle on
    Rigidbody& body = g.body();
    Quat level = g.plane()->transform().rotation();
    Vec3 high = g.plane()->transform().position() + Vec3(0, 300, 0);
    g.plane()->transform().setPosition(high);
    for (int i = 0; i < 60 * 120; ++i) {
        g.plane()->transform().setRotation(level);
        Vec3 v = body.velocity();
        body.setVelocity(Vec3(v.x, 0, v.z));
        body.setAngularVelocity(Vec3(0));
        Vec3 p = g.plane()->transform().position();
        g.plane()->transform().setPosition(Vec3(p.x, high.y, p.z));
        g.world.frame();
    }
    out.topSpeed = g.controller().ForwardSpeed;
    return out;
}

TEST(PlaneCardTest, EachPlaneShowsItsNameFiguresAsFlownAndPrice) {
    struct Case {
        const char* name;
        const char* price;
    };
    const Case cases[] = {{"Turboprop", "Free"}, {"Regional jet", "$20000"}, {"Business jet", "$35000"},
                          {"Four-engined airliner", "$50000"}};
    TestWorld hangar;
    hangar.load("SelectionMenu");
    hangar.frame();
    auto& cars = hangar.component<CarSelection>("/Hangar");
    const std::regex figures(R"(Top speed (\d+) km/h   Take-off run (\d+) m   (\S+))");
    for (int car = 1; car <= 4; ++car) {
        SCOPED_TRACE(cases[car - 1].name);
        while (cars.carSelected != car) hangar.press("/Canvas/Hangar/NextButton");
        hangar.frame();
        EXPECT_EQ(hangar.component<Text>("/Canvas/Hangar/PlaneName").text, cases[car - 1].name);
        std::string line = hangar.component<Text>("/Canvas/Hangar/PlaneFigures").text;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, figures)) << line;
        EXPECT_EQ(m[3].str(), cases[car - 1].price);
        if (car > 1) {
            EXPECT_EQ(m[3].str(), hangar.component<Text>("/Canvas/Hangar/Price" + std::to_string(car - 1)).text);
        }
        Figures flown = measure(car);
        EXPECT_NEAR(std::stod(m[1].str()), flown.topSpeed, flown.topSpeed * 0.03) << "top speed";
        EXPECT_NEAR(std::stod(m[2].str()), flown.takeoffRun, flown.takeoffRun * 0.05) << "take-off run";
    }
}

}  // namespace
}  // namespace sky::test
