// Every flight component with a timed sequence, one row each: started, then game time stopped
// for longer than its wait, the step after the wait has not come; once time runs again it comes
// after the wait in game time, the stopped stretch not counted.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "flight/aeroplane_controller.h"
#include "flight/destroy_plane.h"
#include "flight/game_manager.h"
#include "tests/flight/gameplay_fixture.h"

namespace sky::test {
namespace {

// A carrier of Respawn over a pool, five spawn points, the message; and a typewriter label.
const char* kRespawnScene = R"({ "objects": [
  { "name": "Carrier", "components": [
      { "type": "Rigidbody", "useGravity": false },
      { "type": "BoxCollider", "size": [2, 2, 2] },
      { "type": "Respawn", "TextField": "@/Message", "spawnPoints": ["@/S0", "@/S1", "@/S2", "@/S3", "@/S4"] } ] },
  { "name": "Message", "active": false },
  { "name": "Pool", "tag": "Water", "position": [0, -500, 0],
    "components": [ { "type": "BoxCollider", "size": [20, 20, 20], "isTrigger": true } ] },
  { "name": "S0", "position": [100, 50, 0] }, { "name": "S1", "position": [200, 50, 0] },
  { "name": "S2", "position": [300, 50, 0] }, { "name": "S3", "position": [400, 50, 0] },
  { "name": "S4", "position": [500, 50, 0] } ] })";
const char* kTypewriterScene = R"({ "objects": [
  { "name": "Label", "components": [ { "type": "Text", "text": "abc" }, { "type": "Animatedtext", "letterPaused": 0.5 } ] } ] })";

// One world for a row: the real GamePlay scene, or a small scene of its own.
struct Scenario {
    std::unique_ptr<GameplayWorld> gameplay;
    std::unique_ptr<TestWorld> own;
    TestWorld& world() { return gameplay ? gameplay->world : *own; }
    GameplayWorld& g() { return *gameplay; }
    bool runUntil(const std::function<bool()>& done, double seconds) {
        for (double end = world().clock().unscaledTime + seconds; world().clock().unscaledTime < end;) {
            world().frame();
            if (done()) return true;
        }
        return false;
    }
};

struct Row {
    const char* sequence;
    double wait;  // game seconds from the start to the step looked at
    // Makes the world and starts the sequence; false when it could not.
    std::function<bool(Scenario&)> begin;
    std::function<bool(Scenario&)> done;  // the step after the wait has come
};

bool onGameplay(Scenario& s, GameplayOptions options = {.level = 3}) {
    s.gameplay = std::make_unique<GameplayWorld>(options);
    return true;
}
bool onScene(Scenario& s, const char* json) {
    s.own = std::make_unique<TestWorld>();
    s.own->frameDt = 0.02;
    s.own->loadJson(json);
    s.own->frame();
    return true;
}
DestroyPlane& failure(Scenario& s) { return *s.g().plane()->getComponent<DestroyPlane>(); }
AeroplaneController& model(Scenario& s) { return *s.g().plane()->getComponent<AeroplaneController>(); }
std::string effect(Scenario& s, const char* name) { return s.g().plane()->path() + "/Effects/" + name; }

const Row kRows[] = {
    {"Respawn.Respawning", 4,
     [](Scenario& s) {
         onScene(s, kRespawnScene);
         s.world().get("/Carrier").transform().setPosition(Vec3(0, -500, 0));
         return s.runUntil([&] { return s.world().get("/Message").activeSelf(); }, 1);
     },
     [](Scenario& s) { return !s.world().get("/Message").activeSelf(); }},
    {"DestroyPlane.DetonateTime", 2,
     [](Scenario& s) {
         onGameplay(s);
         model(s).Landingwheel();
         s.world().runFor(3);  // gear up and its wheel view over
         auto ground = s.g().groundNearStart();
         if (!ground) return false;
         s.g().place(*ground + Vec3(0, 4, 0), Vec3(0, -5, 0));
         return s.runUntil([&] { return failure(s).levelFailed; }, 3);
     },
     [](Scenario& s) { return s.world().get(effect(s, "Explosion")).activeSelf(); }},
    {"DestroyPlane.WaterFell", 1,
     [](Scenario& s) {
         onGameplay(s);
         auto sea = s.g().seaNearStart();
         if (!sea) return false;
         s.g().place(*sea + Vec3(0, 3, 0));
         return s.runUntil([&] { return failure(s).levelFailed; }, 3);
     },
     // the splash goes with the freeze after its second; a sea floor reached earlier freezes
     // the plane too, so the frozen body alone does not tell the step came
     [](Scenario& s) { return !s.world().get(effect(s, "Splash")).activeSelf(); }},
    {"CollectingPoint.soundOnoff", 1,
     [](Scenario& s) {
         onGameplay(s, {.level = 1});
         s.g().coast(s.g().ringPosition(0), Vec3(0));
         return s.runUntil([&] { return s.world().get("/Collectsound").activeSelf(); }, 1);
     },
     [](Scenario& s) { return !s.world().get("/Collectsound").activeSelf(); }},
    {"Level1Complete.levelCompleted", 2,
     [](Scenario& s) {
         onGameplay(s, {.level = 1});
         s.g().coastInZone(0);
         return s.runUntil([&] { return s.world().log.contains("Collided1"); }, 1);
     },
     [](Scenario& s) { return s.world().log.contains("Level Completeeee Panellllllllllll"); }},
    {"AeroplaneController.CameraWheelWait", 2.5,
     [](Scenario& s) {
         onGameplay(s);
         model(s).Landingwheel();
         return s.world().get("/Canvas/HUD/CameraWheel").activeSelf();
     },
     [](Scenario& s) { return !s.world().get("/Canvas/HUD/CameraWheel").activeSelf(); }},
    {"GameManager.AdLoading", 2,
     [](Scenario& s) {
         onGameplay(s);
         s.world().engine().createObject("Left behind");  // gone once the scene is loaded again
         s.world().component<GameManager>("/GameSystems").MainMenuButton("Play");
         return s.world().get("/Canvas/Loading").activeSelf();
     },
     [](Scenario& s) { return s.world().engine().findPath("/Left behind", true) == nullptr; }},
    {"Animatedtext.TypeText", 1.0,  // the last of three letters, two pauses of 0.5 s in
     [](Scenario& s) {
         onScene(s, kTypewriterScene);
         return s.world().component<Text>("/Label").text == "a";
     },
     [](Scenario& s) { return s.world().component<Text>("/Label").text == "abc"; }},
};

TEST(ScaledWaits, StandStillWhileGameTimeIsStopped) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.sequence);
        Scenario s;
        ASSERT_TRUE(row.begin(s)) << "the sequence did not start";
        Clock& clock = s.world().clock();
        double started = clock.time;
        clock.timeScale = 0;
        s.world().runFor(row.wait * 2 + 1);
        EXPECT_FALSE(row.done(s)) << "went on while game time was stopped";
        EXPECT_EQ(clock.time, started);
        clock.timeScale = 1;
        ASSERT_TRUE(s.runUntil([&] { return row.done(s); }, row.wait + 1)) << "never went on";
        EXPECT_NEAR(clock.time - started, row.wait, 0.1);
    }
}

}  // namespace
}  // namespace sky::test
