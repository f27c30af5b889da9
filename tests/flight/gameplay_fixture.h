// The real GamePlay scene, headless: a level and a plane chosen through the saved keys, the ad
// networks set as a test needs, and the objects the scenarios look at.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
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
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/storage/prefs.h"
#include "platform/ui/ui.h"
#include "tests/support/test_world.h"
#include "tools/autopilot/autopilot.h"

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

    // The reference autopilot, flying the live plane to a stop in the landing zone and staying
    // in the scene afterwards.
    Autopilot& autopilot() {
        if (!autopilot_) {
            AutopilotOptions options;
            options.quitWhenDone = false;
            options.logEverySecond = false;
            autopilot_ = startAutopilot(world.engine(), options);
        }
        return *autopilot_;
    }

    // The live level's start point and landing zone (nullptr when the level has none).
    GameObject* startPoint() { return world.engine().findWithTag("PlaneLocationPoint"); }
    GameObject* zone() { return world.engine().findWithTag("Box1"); }

    // The first solid thing straight below a point, triggers left out; `ground` gets the spot hit.
    // The plane itself is looked through.
    GameObject* below(Vec3 p, Vec3* ground = nullptr) {
        Rigidbody* own = plane() ? plane()->getComponent<Rigidbody>() : nullptr;
        for (int tries = 0; tries < 8; ++tries) {
            RaycastHit hit;
            if (!world.engine().service<Physics>().raycast(p, Vec3(0, -1, 0), hit, 5000, kDefaultRaycastLayers, false))
                return nullptr;
            if (own && hit.rigidbody == own) {
                p = hit.point - Vec3(0, 0.01f, 0);
                continue;
            }
            if (ground) *ground = hit.point;
            return hit.gameObject.get();
        }
        return nullptr;
    }
    // The runway under the start point.
    GameObject* startRunway() {
        GameObject* start = startPoint();
        if (!start) return nullptr;
        GameObject* under = below(start->transform().position() + Vec3(0, 1, 0));
        return under && under->tag() == "Runway" ? under : nullptr;
    }
    // The scene's water volume (a trigger) and the height of its surface.
    GameObject* water() { return world.engine().findWithTag("Water"); }
    float waterSurface() {
        GameObject* w = water();
        auto* box = w ? w->getComponent<BoxCollider>() : nullptr;
        return box ? w->transform().position().y + box->center.y + box->size.y / 2 : 0.0f;
    }
    // Spots around the start point, nearest first, on rings 100 m apart out to `reach`, for the
    // first where `fits` holds for what lies below and the ground spot.
    std::optional<Vec3> findAroundStart(const std::function<bool(GameObject*, Vec3)>& fits, float reach = 8000) {
        GameObject* start = startPoint();
        if (!start) return std::nullopt;
        Vec3 centre = start->transform().position();
        for (float r = 100; r <= reach; r += 100)
            for (int i = 0; i < 32; ++i) {
                float a = float(i) * 6.2831853f / 32;
                Vec3 top(centre.x + r * std::sin(a), 2000, centre.z + r * std::cos(a));
                Vec3 ground(0);
                GameObject* under = below(top, &ground);
                if (under && fits(under, ground)) return ground;
            }
        return std::nullopt;
    }
    // Open ground near the start: the island's terrain, above the sea.
    std::optional<Vec3> groundNearStart() {
        float sea = waterSurface();
        return findAroundStart([&](GameObject* under, Vec3 ground) {
            return under->getComponent<TerrainCollider>() && ground.y > sea + 5;
        });
    }
    // Open sea near the start: the water's surface over a sea floor well below it.
    std::optional<Vec3> seaNearStart() {
        if (!water()) return std::nullopt;
        float sea = waterSurface();
        auto floor = findAroundStart([&](GameObject* under, Vec3 ground) {
            return under->getComponent<TerrainCollider>() && ground.y < sea - 10;
        });
        if (!floor) return std::nullopt;
        return Vec3(floor->x, sea, floor->z);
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
        GameObject* box = zone();
        ASSERT_NE(box, nullptr) << "the live level has no landing zone";
        coast(box->transform().position(), box->transform().forward() * float(kmh / 3.6));
    }
    Vec3 ringPosition(int index) { return level()->findChild("Rings")->child(size_t(index))->transform().position(); }

    TestWorld world;

private:
    Autopilot* autopilot_ = nullptr;
};

}  // namespace sky::test
