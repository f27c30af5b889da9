// What the player sees and taps on GamePlay's canvas, through the real scene and the pointer:
// hints and panels that can be up together never half-hide each other, a panel over another
// takes its taps, every button of the top panel answers a tap at its centre, and an interstitial
// shown by a restart stays on screen across the reload.
#include <gtest/gtest.h>

#include <map>

#include "tests/flight/gameplay_fixture.h"
#include "platform/adnet/overlay.h"
#include "platform/ui/controls.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"

namespace sky::test {
namespace {

// The reference screen and a long phone's.
const Vec2 kScreens[] = {{1280, 720}, {2340, 1080}};

bool overlap(const ScreenRect& a, const ScreenRect& b) {
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}
bool inside(const ScreenRect& in, const ScreenRect& out) {
    return in.min.x >= out.min.x && in.max.x <= out.max.x && in.min.y >= out.min.y && in.max.y <= out.max.y;
}
std::string text(const ScreenRect& r) {
    return "[" + std::to_string(int(r.min.x)) + ".." + std::to_string(int(r.max.x)) + " x " + std::to_string(int(r.min.y)) +
           ".." + std::to_string(int(r.max.y)) + "]";
}

class Panels : public ::testing::Test {
protected:
    Panels() { fresh(); }
    // A new GamePlay scene, level 1 in MainCar, on a screen of that size.
    void fresh(Vec2 size = kScreens[0], GameplayOptions options = {}) {
        world_.reset();
        world_ = std::make_unique<GameplayWorld>(options);
        screen = size;
        g().engine().service<Device>().setScreenSize(int(size.x), int(size.y));
        clicks.clear();
    }
    GameplayWorld& g() { return *world_; }

    ScreenRect rect(const std::string& path) { return *screenRect(g().world.get(path), screen); }
    // Shows an object and every parent it needs.
    void show(const std::string& path) {
        for (GameObject* o = &g().world.get(path); o; o = o->parent()) o->setActive(true);
    }
    int drawIndex(const std::string& path) {
        auto objects = uiObjectsInDrawOrder(g().engine());
        GameObject* o = &g().world.get(path);
        for (size_t i = 0; i < objects.size(); ++i)
            if (objects[i] == o) return int(i);
        return -1;
    }
    // A press and a release one frame apart at a point, as a finger taps.
    void tap(Vec2 p) {
        g().input().setPointer(p, true);
        g().world.frame();
        g().input().setPointer(p, false);
        g().world.frame();
    }
    // Every button of the canvas keeps its place but does nothing but count its clicks.
    void countClicks() {
        std::vector<GameObject*> todo{&g().world.get("/Canvas")};
        while (!todo.empty()) {
            GameObject* o = todo.back();
            todo.pop_back();
            for (const auto& c : o->children()) todo.push_back(c.get());
            if (auto* b = o->getComponent<Button>()) {
                b->onClick.clear();
                b->key.clear();
                b->listeners.push_back([this, path = o->path()] { ++clicks[path]; });
            }
        }
    }

    std::unique_ptr<GameplayWorld> world_;
    Vec2 screen;
    std::map<std::string, int> clicks;
};

// Hints and HUD parts the game can have up at once: they never overlap.
TEST_F(Panels, HintsShownTogetherStayClearOfEachOther) {
    struct Pair {
        const char* a;
        const char* b;
        const char* when;
    };
    std::vector<Pair> pairs = {
        {"Hints/SlowDown", "Hints/ThrottleUp", "too fast on the approach, the throttle never past 0.8"},
        {"Hints/ThrottleUp", "Hints/Joypad", "stopped again on the runway after the take-off roll"},
        {"Hints/SlowDown", "Hints/Joypad", "fast on the destination's runway at full throttle"},
        {"ThrottleArrows/Down", "ThrottleArrows/Up", "with the two hints above"},
        {"ThrottleArrows/Down", "StickArrows/Pull", "too fast on the runway"},
        {"ThrottleArrows/Up", "StickArrows/Pull", "stopped again on the runway"},
        {"CameraWheel", "Hints/SlowDown", "gear up near the destination"},
        {"CameraWheel", "Hints/ThrottleUp", "gear up with the throttle hint still up"},
        {"CameraWheel", "Hints/Joypad", "gear up low over the runway"},
        {"CameraWheel", "Fuel", "always"},
        {"CameraWheel", "SpeedText", "always"},
        {"CameraWheel", "Rings", "always"},
        {"CameraWheel", "AltitudeText", "always"},
        {"CameraWheel", "StickArrows/Pull", "gear up low over the runway"},
        {"ThrottleArrows/Up", "Throttle", "always"},
        {"ThrottleArrows/Down", "Throttle", "always"},
        {"StickArrows/Pull", "Joystick", "always"},
        {"Hints/Joypad", "WheelUp", "always"},
        {"ViewButton", "PauseButton", "always"},
        {"ViewButton", "Rings", "always"},
        {"ViewButton", "Money", "always"},
        {"ViewButton", "Fuel", "always"},
        {"ViewButton", "WheelUp", "gear up"},
        {"ViewButton", "WheelDown", "gear down"},
        {"ViewButton", "Brake", "on the ground"},
        {"ViewButton", "Hints/SlowDown", "too fast on the approach"},
        {"ViewButton", "Hints/ThrottleUp", "at the start"},
        {"ViewButton", "Hints/Joypad", "on the take-off roll"},
    };
    // the throttle gauge and its read-out are always up, beside the lever
    for (const char* gauge : {"ThrottleGauge", "ThrottleGauge/Readout"})
        for (const char* other : {"Throttle", "ThrottleArrows/Down", "ThrottleArrows/Up", "StickArrows/Pull", "Joystick",
                                  "Hints/SlowDown", "Hints/ThrottleUp", "Hints/Joypad", "CameraWheel", "Brake",
                                  "WheelUp", "WheelDown"})
            pairs.push_back({gauge, other, "always"});
    const std::string hud = "/Canvas/HUD/";
    for (Vec2 size : kScreens) {
        fresh(size);
        for (const Pair& p : pairs) {
            SCOPED_TRACE(std::to_string(int(size.x)) + "x" + std::to_string(int(size.y)) + " " + p.a + " / " + p.b + ": " + p.when);
            EXPECT_FALSE(overlap(rect(hud + p.a), rect(hud + p.b))) << text(rect(hud + p.a)) << " " << text(rect(hud + p.b));
        }
    }
}

// A panel's parts are up together, ours with the rest (the best landing and its note on the
// complete panel, the tilt option on the pause panel): none overlaps another, and each lies
// inside the panel.
TEST_F(Panels, PanelPartsStayClearOfEachOther) {
    struct Panel {
        std::string path;
        std::vector<std::string> parts, added;
    };
    const std::vector<Panel> panels = {
        {"/Canvas/Complete",
         {"Title", "StarStrip", "StarAnim", "LandingReport", "BestLanding", "NewBest", "Next", "Restart", "Menu"},
         {"BestLanding", "NewBest"}},
        {"/Canvas/PausePanel", {"Title", "Resume", "Restart", "Menu", "Tilt"}, {"Tilt"}},
    };
    for (Vec2 size : kScreens) {
        fresh(size);
        for (const Panel& panel : panels) {
            for (const std::string& p : panel.parts) show(panel.path + "/" + p);
            for (const std::string& mine : panel.added) {
                std::string at = panel.path + "/" + mine;
                EXPECT_TRUE(inside(rect(at), rect(panel.path))) << at;
                for (const std::string& other : panel.parts) {
                    if (other == mine) continue;
                    SCOPED_TRACE(std::to_string(int(size.x)) + "x" + std::to_string(int(size.y)) + " " + at + " / " + other);
                    EXPECT_FALSE(overlap(rect(at), rect(panel.path + "/" + other)))
                        << text(rect(at)) << " " << text(rect(panel.path + "/" + other));
                }
            }
        }
    }
}

// Panels over the HUD and over each other (the fuel runs out during a pause, a crash or before
// a landing after a refill; the pause key works under them all): the later one is drawn above,
// and what it overlaps lies whole inside its opaque box, never half out of it.
TEST_F(Panels, PanelsHoldWhatTheyOverlapWholeInAnOpaqueBox) {
    struct Stack {
        std::string below, above;
    };
    std::vector<Stack> stacks = {
        {"/Canvas/FuelMenu", "/Canvas/Refill"},     {"/Canvas/FuelMenu", "/Canvas/Complete"},
        {"/Canvas/FuelMenu", "/Canvas/GameOver"},   {"/Canvas/Refill", "/Canvas/GameOver"},
        {"/Canvas/FuelMenu", "/Canvas/PausePanel"}, {"/Canvas/Refill", "/Canvas/PausePanel"},
        {"/Canvas/Complete", "/Canvas/PausePanel"}, {"/Canvas/GameOver", "/Canvas/PausePanel"},
    };
    for (const char* panel : {"/Canvas/FuelMenu", "/Canvas/Complete", "/Canvas/GameOver", "/Canvas/PausePanel"})
        for (const char* part : {"Hints/SlowDown", "Hints/ThrottleUp", "Hints/Joypad", "ThrottleArrows/Down",
                                 "ThrottleArrows/Up", "StickArrows/Pull", "CameraWheel", "PauseButton", "Fuel",
                                 "SpeedText", "AltitudeText", "Rings", "Money", "Joystick", "Brake", "WheelUp",
                                 "ThrottleGauge", "ThrottleGauge/Readout", "ViewButton"})
            stacks.push_back({std::string("/Canvas/HUD/") + part, panel});
    for (Vec2 size : kScreens) {
        fresh(size);
        for (const Stack& s : stacks) show(s.below), show(s.above);
        for (const Stack& s : stacks) {
            SCOPED_TRACE(std::to_string(int(size.x)) + "x" + std::to_string(int(size.y)) + " " + s.below + " under " + s.above);
            EXPECT_LT(drawIndex(s.below), drawIndex(s.above)) << "drawn first";
            ScreenRect under = rect(s.below), box = rect(s.above);
            if (!overlap(under, box)) continue;
            EXPECT_TRUE(inside(under, box)) << text(under) << " sticks out of " << text(box);
            auto* image = g().world.get(s.above).getComponent<Image>();
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->color.a, 1.0f) << "an opaque box";
        }
        // the no-video note goes up with the offer, beside its box
        show("/Canvas/NoVideo");
        EXPECT_FALSE(overlap(rect("/Canvas/Refill"), rect("/Canvas/NoVideo")));
        EXPECT_FALSE(overlap(rect("/Canvas/HUD/Throttle"), rect("/Canvas/NoVideo")));
    }
}

// The real ways panels come up, then a tap at the centre of each button of the top panel: it
// reaches that button and no other; a tap on the HUD around a modal panel reaches nothing().
TEST_F(Panels, TheTopPanelTakesEveryTap) {
    struct Case {
        const char* name;
        std::function<void()> reach;  // brings the panels up
        std::string top;
        std::vector<std::string> buttons;
        bool modal = true;  // the HUD around it takes no tap
    };
    // the ad break's overlay and advert have the screen until they go
    auto settle = [&] {
        ASSERT_TRUE(g().runUntil(
            [&] { return !g().shown("/Canvas/AdLoading") && currentAdOverlay(g().engine()).kind == AdOverlayKind::None; }, 12));
    };
    auto fuelOut = [&] {
        g().fuel().timeLeft = 0.01f;
        ASSERT_TRUE(g().runUntil([&] { return g().shown("/Canvas/Refill"); }, 1));
    };
    auto landAfterRefill = [&] {
        fuelOut();
        g().fuel().Refill();
        g().coastInZone(0);
        ASSERT_TRUE(g().runUntil([&] { return g().shown("/Canvas/Complete"); }, 6));
        ASSERT_TRUE(g().shown("/Canvas/FuelMenu")) << "the out-of-fuel menu stays up after a refill";
    };
    auto crashWithFuelOut = [&] {
        fuelOut();
        g().fuel().Refill();
        auto ground = g().groundNearStart();
        ASSERT_TRUE(ground);
        g().place(*ground + Vec3(0, 3, 0), Vec3(0, -10, 0));
        ASSERT_TRUE(g().runUntil([&] { return g().plane()->getComponent<DestroyPlane>()->levelFailed; }, 2));
        g().fuel().timeLeft = 0.01f;  // out again while it burns: the offer opens, then a refill
        ASSERT_TRUE(g().runUntil([&] { return g().shown("/Canvas/Refill"); }, 1));
        g().fuel().Refill();
        ASSERT_TRUE(g().runUntil([&] { return g().shown("/Canvas/GameOver"); }, 10));
    };
    auto pauseKey = [&] {
        settle();
        g().input().pressKey("p");
        g().world.frame();

        g().input().releaseKey("p");
        g().world.frame();
    };
    const std::vector<std::string> pause = {"/Canvas/PausePanel/Resume", "/Canvas/PausePanel/Restart", "/Canvas/PausePanel/Menu"};
    const std::vector<Case> cases = {
        {"the offer over the out-of-fuel menu", fuelOut, "/Canvas/Refill", {"/Canvas/Refill/Watch", "/Canvas/Refill/Decline"}},
        {"the out-of-fuel menu after declining",
         [&] {
             fuelOut();
             g().fuel().Resume();
             g().world.runFrames(3);
         },
         "/Canvas/FuelMenu", {"/Canvas/FuelMenu/Restart", "/Canvas/FuelMenu/Menu"}, false},
        {"complete over the kept out-of-fuel menu", landAfterRefill, "/Canvas/Complete",
         {"/Canvas/Complete/Next", "/Canvas/Complete/Restart", "/Canvas/Complete/Menu"}},
        {"game over over the out-of-fuel menu", crashWithFuelOut, "/Canvas/GameOver",
         {"/Canvas/GameOver/Restart", "/Canvas/GameOver/Menu"}},
        {"paused in flight", pauseKey, "/Canvas/PausePanel", pause},
        {"paused on a device with a motion sensor",
         [&] {
             g().engine().service<Device>().setAttitude(Attitude{0, 0});
             pauseKey();
         },
         "/Canvas/PausePanel",
         {"/Canvas/PausePanel/Resume", "/Canvas/PausePanel/Restart", "/Canvas/PausePanel/Menu", "/Canvas/PausePanel/Tilt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        ASSERT_NO_FATAL_FAILURE(c.reach());
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_TRUE(g().shown(c.top));
        countClicks();
        for (const std::string& button : c.buttons) {
            SCOPED_TRACE(button);
            ASSERT_TRUE(g().shown(button));
            clicks.clear();
            tap(rect(button).center());
            EXPECT_EQ(clicks, (std::map<std::string, int>{{button, 1}}));
        }
        // around a modal panel the HUD takes no tap: the pause button, the gear button's place;
        // the out-of-fuel menu has the clock stopped, and the pause button waits under it
        std::vector<const char*> blocked = {"/Canvas/HUD/PauseButton"};
        if (c.modal) blocked.insert(blocked.end(), {"/Canvas/HUD/WheelUp", "/Canvas/HUD/ViewButton"});
        for (const char* hud : blocked) {
            show(hud);
            clicks.clear();
            tap(rect(hud).center());
            EXPECT_TRUE(clicks.empty()) << hud << " answered under " << c.top;
        }
    }
}

// After a refill the out-of-fuel menu stays up while the flight goes on: the controls around it
// still take the player's fingers, and nothing dims the screen.
TEST_F(Panels, TheHudAnswersAroundTheMenuKeptAfterARefill) {
    g().fuel().timeLeft = 0.01f;
    ASSERT_TRUE(g().runUntil([&] { return g().shown("/Canvas/Refill"); }, 1));
    g().fuel().Refill();
    ASSERT_TRUE(g().runUntil(
        [&] { return !g().shown("/Canvas/AdLoading") && currentAdOverlay(g().engine()).kind == AdOverlayKind::None; }, 12));
    g().world.runFrames(3);
    ASSERT_TRUE(g().shown("/Canvas/FuelMenu"));
    ASSERT_EQ(g().engine().clock().timeScale, 1.0) << "flying on";
    for (const auto& [control, press] : std::vector<std::pair<std::string, Vec2>>{
             {"/Canvas/HUD/Joystick", {0.9f, 0.5f}}, {"/Canvas/HUD/Throttle", {0.2f, 0.5f}}}) {  // beside the menu's box
        SCOPED_TRACE(control);
        ScreenRect r = rect(control);
        Vec2 at = r.min + r.size() * press;
        g().input().setPointer(at, true);
        g().world.runFrames(2);
        if (control == "/Canvas/HUD/Joystick")
            EXPECT_TRUE(g().world.component<Joystick>(control).held());
        else
            EXPECT_TRUE(g().world.component<ThrottleLever>(control).held());
        g().input().setPointer(at, false);
        g().world.runFrames(2);
    }
    show("/Canvas/HUD/WheelUp");
    countClicks();
    for (const char* button : {"/Canvas/HUD/WheelUp", "/Canvas/HUD/PauseButton"}) {
        clicks.clear();
        tap(rect(button).center());
        EXPECT_EQ(clicks, (std::map<std::string, int>{{button, 1}})) << "the flight goes on: it can be paused";
    }
    for (GameObject* o : uiObjectsInDrawOrder(g().engine())) {
        if (!o->activeInHierarchy()) continue;
        auto* image = o->getComponent<Image>();
        ScreenRect r = rect(o->path());
        if (image && inside(ScreenRect{{0, 0}, screen}, r)) ADD_FAILURE() << o->path() << " covers the screen";
    }
}

// The pause key and button wait while an end panel, the advert's loading screen or, with the
// clock stopped, the out-of-fuel menu is up: a pause opened beneath them would start the clock
// again on RESUME.
TEST_F(Panels, PauseWaitsUnderTheEndPanelsAndTheFuelMenu) {
    for (const char* panel : {"/Canvas/Complete", "/Canvas/GameOver", "/Canvas/FuelMenu", "/Canvas/AdLoading"}) {
        SCOPED_TRACE(panel);
        fresh();
        g().world.runFrames(3);
        show(panel);
        if (std::string(panel) == "/Canvas/FuelMenu") g().engine().clock().timeScale = 0;
        g().world.frame();
        g().input().pressKey("p");
        g().world.frame();
        g().input().releaseKey("p");
        g().world.frame();
        EXPECT_FALSE(g().shown("/Canvas/PausePanel")) << "by the key";
        tap(rect("/Canvas/HUD/PauseButton").center());
        EXPECT_FALSE(g().shown("/Canvas/PausePanel")) << "by a tap";
        EXPECT_EQ(g().engine().clock().timeScale, std::string(panel) == "/Canvas/FuelMenu" ? 0.0 : 1.0);
    }
    // with them gone it pauses again
    fresh();
    g().world.runFrames(3);
    g().input().pressKey("p");
    g().world.frame();
    g().input().releaseKey("p");
    g().world.frame();
    EXPECT_TRUE(g().shown("/Canvas/PausePanel"));
}

// The restart button of an end panel shows the loaded interstitial and reloads the scene at
// once; the reloaded scene asks for a fresh one, which must not end the advert on screen: it
// stays until its viewer closes it, then the service hears it closed.
TEST_F(Panels, RestartKeepsTheShownInterstitialOnScreenThroughTheReload) {
    for (const char* restart : {"/Canvas/GameOver/Restart", "/Canvas/Complete/Restart", "/Canvas/FuelMenu/Restart"}) {
        SCOPED_TRACE(restart);
        fresh();
        AdNetwork& network = g().engine().service<AdNetwork>();
        network.settings.interstitialDuration = 4;
        ASSERT_TRUE(g().runUntil([&] { return !network.interstitials().empty() && network.interstitials().back()->isLoaded(); }, 2));
        std::string panel = std::string(restart).substr(0, std::string(restart).rfind('/'));
        show(panel);
        g().world.frame();
        const char* fresh = "Ad Loadddddddddddddddddddddddddddddddddddddd Gamplay";
        g().world.log.clear();
        tap(rect(restart).center());
        ASSERT_TRUE(g().runUntil([&] { return g().world.log.contains("HandleInterstitialOpened event received"); }, 0.1));
        ASSERT_TRUE(g().runUntil([&] { return g().world.log.count(fresh) >= 1; }, 0.5)) << "reloaded";
        g().world.frame();
        EXPECT_EQ(currentAdOverlay(g().engine()).kind, AdOverlayKind::Interstitial) << "one frame after the reload";
        g().world.runFor(3);
        EXPECT_EQ(currentAdOverlay(g().engine()).kind, AdOverlayKind::Interstitial);
        EXPECT_FALSE(g().world.log.contains("HandleInterstitialClosed event received"));
        ASSERT_TRUE(g().runUntil([&] { return currentAdOverlay(g().engine()).kind == AdOverlayKind::None; }, 2));
        g().world.frame();
        EXPECT_EQ(g().world.log.count("HandleInterstitialClosed event received"), 1u);
        EXPECT_TRUE(g().shown("/Canvas/HUD")) << "the reloaded flight is on";
    }
}

// With no interstitial loaded the restart asks for a video instead; it too outlives the reload.
TEST_F(Panels, RestartKeepsTheVideoOnScreenThroughTheReload) {
    fresh(kScreens[0], {.interstitial = false});
    g().world.runFor(0.5);
    show("/Canvas/GameOver");
    g().world.frame();
    g().world.log.clear();
    tap(rect("/Canvas/GameOver/Restart").center());
    const char* fresh = "Ad Loadddddddddddddddddddddddddddddddddddddd Gamplay";
    ASSERT_TRUE(g().runUntil([&] { return g().world.log.count(fresh) >= 1; }, 0.5)) << "reloaded";
    g().world.frame();
    EXPECT_EQ(currentAdOverlay(g().engine()).kind, AdOverlayKind::Video) << "one frame after the reload";
}

}  // namespace
}  // namespace sky::test
