// The real GamePlay scene, headless: a level and a plane chosen through the saved keys, the ad
// networks set as a test needs, and the objects the scenarios look at.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "flight/aeroplane_user_control_4axis.h"
#include "flight/collecting_point.h"
#include "flight/destroy_plane.h"
#include "flight/level1_complete.h"
#include "flight/timer_reduce.h"
#include "platform/adnet/ad_network.h"
#include "platform/adnet/video_network.h"
#include "platform/audio/audio.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/physics/rigidbody.h"
#include "platform/storage/prefs.h"
#include "platform/ui/ui.h"
#include "tests/flight/gameplay_pilot.h"
#include "tests/support/test_world.h"

namespace sky::test {

struct GameplayOptions {
    int level = 1;
    int car = 1;
    bool interstitial = true;  // the interstitial network fills
    bool video = true;         // the video network is initialised and fills
    std::vector<std::pair<std::string, int>> prefs = {};  // saved before the scene loads
};

class GameplayWorld {
public:
    explicit GameplayWorld(GameplayOptions options = {}) {
        Engine& e = world.engine();
        (void)e.service<Device>();
        Prefs& prefs = e.service<Prefs>();
        if (options.level) prefs.setInt("LevelNo", options.level);
        if (options.car) prefs.setInt("CarNo", options.car);
        for (auto& [key, value] : options.prefs) prefs.setInt(key, value);
        AdNetwork& ads = e.service<AdNetwork>();
        ads.settings.interstitial.fill = options.interstitial;
        ads.settings.interstitial.latency = 0.1;
        VideoNetwork& video = e.service<VideoNetwork>();
        video.settings.fill = options.video;
        video.settings.latency = 0.1;
        video.settings.duration = 3;
        if (options.video) video.initialize("test-game", true);
        world.load("GamePlay");
        world.frame();  // scene start
    }

    Engine& engine() { return world.engine(); }
    Clock& clock() { return world.clock(); }
    GameObject* plane() { return world.engine().findWithTag("Plane"); }
    GameObject* level() { return world.engine().findWithTag("Level"); }
    Level1Complete& controller() { return *plane()->getComponent<Level1Complete>(); }
    TimerReduce& fuel() { return *level()->getComponent<TimerReduce>(); }
    Rigidbody& body() { return *plane()->getComponent<Rigidbody>(); }
    Prefs& prefs() { return world.engine().service<Prefs>(); }
    Input& input() { return world.engine().service<Input>(); }
    bool shown(const std::string& path) { return world.get(path).activeInHierarchy(); }
    std::string text(const std::string& path) { return world.component<Text>(path).text; }

    // Frames until `done` holds, at most `seconds` of unscaled time; false when time ran out.
    bool runUntil(const std::function<bool()>& done, double seconds) {
        for (double end = clock().unscaledTime + seconds; clock().unscaledTime < end;) {
            world.frame();
            if (done()) return true;
        }
        return false;
    }

    GameplayPilot& pilot() {
        if (!pilot_) {
            GameObject& host = world.engine().createObject("TestPilot");
            pilot_ = &host.addComponent<GameplayPilot>();
        }
        return *pilot_;
    }

    // Moves the plane, released and awake, to a spot (the start of a scenario's contact).
    void place(Vec3 position, Vec3 velocity = Vec3(0)) {
        body().setKinematic(false);
        plane()->transform().setPosition(position);
        body().setVelocity(velocity);
    }

    // Holds the plane still in the air with a steady velocity: no pilot, no flight model forces,
    // no gravity or drag, so the level controller reads exactly that speed.
    void coast(Vec3 position, Vec3 velocity) {
        plane()->getComponent<AeroplaneUserControl4Axis>()->setEnabled(false);
        Rigidbody& b = body();
        b.useGravity = false;
        b.drag = 0;
        b.angularDrag = 0;
        place(position, velocity);
        b.setAngularVelocity(Vec3(0));
    }
    // Into the live level's landing zone, at `kmh` along the runway.
    void coastInZone(double kmh) {
        Vec3 zone = level()->child(0)->findChild("LandingZone")->transform().position();
        coast(zone, Vec3(0, 0, float(kmh / 3.6)));
    }
    Vec3 ringPosition(int index) { return level()->findChild("Rings")->child(size_t(index))->transform().position(); }

    TestWorld world;

private:
    GameplayPilot* pilot_ = nullptr;
};

}  // namespace sky::test
