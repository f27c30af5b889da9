// The replay of the flight just flown: from the end panel it flies the record again, step for
// step, to the same touchdown, at 1x, 2x or 4x, from the chase, tower or cockpit, and gives the
// scene back as it found it: the same panel, no saved key written, no ring counted, no advert.
#include <gtest/gtest.h>

#include <regex>

#include "flight/flight_replay.h"
#include "flight/flight_view.h"
#include "flight/landing_report.h"
#include "platform/adnet/overlay.h"
#include "platform/core/log.h"
#include "platform/input/devices.h"
#include "platform/render/components.h"
#include "tests/flight/gameplay_fixture.h"

namespace sky::test {
namespace {

// Flies the real GamePlay scene to an ending, plays the recorded flight back and holds the scene
// afterwards to a snapshot taken before. The order matters: settle clears the adverts until the
// end panel stands alone, ending takes the snapshot, a replay runs to its end or is left midway,
// and expectSameEnding compares. The Level1Flown tests share one landed world, so each of them
// must leave it on its end panel with the speed, view and keys it found. Other tests fly worlds of
// their own, and the last two run the game as a process and read its output.
FlightReplay& replayOf(GameplayWorld& g) { return g.world.component<FlightReplay>("/GameSystems"); }
LandingReport& reportOf(GameplayWorld& g) { return g.world.component<LandingReport>("/GameSystems"); }

// What the scene shows and keeps at the end of a flight, to hold a replay to.
struct Ending {
    PrefsMap prefs;
    // Holds each object's own active flag, not whether its parents are active, so a child switched
    // under a hidden panel still counts as a change. The order belongs to the comparison too.
    std::vector<std::pair<std::string, bool>> shown;  // every canvas object
    std::vector<std::string> texts;
    Vec3 position{0};
    Quat rotation{1, 0, 0, 0};
    int score = 0, money = 0;
    double timeScale = 1;
    // Empty when the landing report has no value. Two empty values compare equal, so a test that
    // relies on a touchdown must first assert that both are set.
    std::optional<float> sink, offset;
    size_t ringsLeft = 0;
    // what the flight's rules would change if a replay let them
    float fuel = 0, fuelBar = 0;
    bool notRepeat = false, complete = false, failed = false;
    int stars = 0;
    float volume = 1;
};

// Goes depth first, parent before children, and enters inactive objects as well, so two snapshots
// of an unchanged canvas list the same entries in the same order. Each text carries its path, so a
// mismatch names the label.
void walk(GameObject& o, Ending& e) {
    e.shown.emplace_back(o.path(), o.activeSelf());
    if (auto* text = o.getComponent<Text>()) e.texts.push_back(o.path() + ": " + text->text);
    for (const auto& child : o.children()) walk(*child, e);
}

// Take it only while no replay is playing, since a replay hides the HUD and changes the time
// scale. The result holds copies, so it can be kept across replays.
Ending ending(GameplayWorld& g) {
    Ending e;
    e.prefs = g.prefs().all();
    walk(g.world.get("/Canvas"), e);
    e.position = g.plane()->transform().position();
    e.rotation = g.plane()->transform().rotation();
    auto* scorer = g.plane()->getComponent<CollectingPoint>();
    e.score = scorer->score();
    e.money = scorer->Money;
    e.timeScale = g.clock().timeScale;
    e.sink = reportOf(g).sinkRate();
    e.offset = reportOf(g).centreOffset();
    e.ringsLeft = g.engine().findAllWithTag("Ring").size();
    e.fuel = g.fuel().timeLeft;
    e.fuelBar = g.world.component<Image>("/Canvas/HUD/Fuel/Bar").fillAmount;
    e.notRepeat = g.controller().LevelNotRepeat;
    e.complete = g.controller().levelComplete;
    e.failed = g.plane()->getComponent<DestroyPlane>()->levelFailed;
    e.stars = g.controller().Ratingint;
    e.volume = g.engine().service<Audio>().masterVolume;
    return e;
}

// Floats and poses are compared exactly, so a replay has to put back the stored values; arriving
// close to them is not enough. The checks are EXPECTs, so one run reports every difference.
void expectSameEnding(const Ending& a, const Ending& b) {
    EXPECT_EQ(a.prefs, b.prefs) << "a replay writes no saved key";
    EXPECT_EQ(a.shown, b.shown) << "the HUD and the panels as they were";
    EXPECT_EQ(a.texts, b.texts);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.rotation, b.rotation);
    EXPECT_EQ(a.score, b.score) << "no ring counted";
    EXPECT_EQ(a.money, b.money);
    EXPECT_EQ(a.timeScale, b.timeScale);
    EXPECT_EQ(a.sink, b.sink);
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.ringsLeft, b.ringsLeft);
    EXPECT_EQ(a.fuel, b.fuel) << "a replay burns no fuel";
    EXPECT_EQ(a.fuelBar, b.fuelBar);
    EXPECT_EQ(a.notRepeat, b.notRepeat);
    EXPECT_EQ(a.complete, b.complete);
    EXPECT_EQ(a.failed, b.failed) << "a replay fails nothing";
    EXPECT_EQ(a.stars, b.stars);
    EXPECT_EQ(a.volume, b.volume);
}

// Closes whatever advert the live ending put up, until the panel stands alone.
bool settle(GameplayWorld& g, const std::string& panel) {
    // The condition acts as well as checks: each poll closes the advert that is up, then reads the
    // overlay again. An advert that follows the closed one is met by the next poll. The result is
    // false if the panel never stands alone within the limit, so callers assert it.
    return g.runUntil(
        [&] {
            if (currentAdOverlay(g.engine()).kind != AdOverlayKind::None) closeAdOverlay(g.engine());
            return g.shown(panel) && !g.shown("/Canvas/AdLoading") &&
                   currentAdOverlay(g.engine()).kind == AdOverlayKind::None;
        },
        30);
}

struct Watched {
    bool ended = false;
    // These latch: once set on a single frame they stay set to the end, so even a one-frame flash
    // of the HUD, panel or advert is reported.
    bool hudEverShown = false, panelEverShown = false, advert = false;
    size_t standInsAtStart = 0, standInsLeft = 0;
    double seconds = 0;  // unscaled, from the press to the end
};

// Plays the replay to its end, watching every frame.
Watched watchReplay(GameplayWorld& g, const std::string& panel, double seconds = 400) {
    Watched w;
    g.world.press(panel + "/Replay");
    g.world.frame();
    auto standIns = [&] {
        size_t n = 0;
        for (GameObject* root : g.engine().roots())
            if (root->name() == "ReplayRing" && root->activeSelf()) ++n;
        return n;
    };
    w.standInsAtStart = standIns();
    double from = g.clock().unscaledTime;
    w.ended = g.runUntil(
        [&] {
            // Must come before the sampling: on the frame where the replay has ended the HUD and
            // the panel may be back, and reading them would set the flags wrongly.
            if (!replayOf(g).playing()) return true;
            w.hudEverShown |= g.shown("/Canvas/HUD");
            w.panelEverShown |= g.shown(panel);
            w.advert |= currentAdOverlay(g.engine()).kind != AdOverlayKind::None || g.shown("/Canvas/AdLoading");
            w.standInsLeft = standIns();
            return false;
        },
        seconds);
    // Unscaled time, because the replay speeds up by raising the time scale, and scaled time would
    // hide the difference between 1x and 4x.
    w.seconds = g.clock().unscaledTime - from;
    return w;
}

class Level1Flown : public ::testing::Test {
protected:
    // One flight serves the whole suite, because flying to a landing is the slow part. The
    // snapshot comes last, after the adverts are closed, and is the reference for the saved keys
    // in every later test.
    static void SetUpTestSuite() {
        world = new GameplayWorld({.level = 1, .car = 1});
        world->autopilot();
        ASSERT_TRUE(world->runUntil([&] { return world->controller().levelComplete; }, 300)) << "the autopilot lands";
        ASSERT_TRUE(settle(*world, "/Canvas/Complete"));
        live = ending(*world);
    }
    static void TearDownTestSuite() {
        delete world;
        world = nullptr;
    }
    // The speed outlives a test because the world is shared. Faster goes round 1, 2, 4 and back to
    // 1, so the loop ends after at most two presses.
    void SetUp() override {
        while (replayOf(*world).speed() != 1) replayOf(*world).Faster();
    }
    static GameplayWorld* world;
    static Ending live;
};
GameplayWorld* Level1Flown::world = nullptr;
Ending Level1Flown::live;

TEST_F(Level1Flown, AReplayAtEachSpeedFliesTheRecordToTheSameTouchdownAndEndsOnTheSamePanel) {
    GameplayWorld& g = *world;
    // Without this, the later comparison of the replay's touchdown with the live one could pass
    // with both sides empty.
    ASSERT_TRUE(live.sink && live.offset) << "the live flight touched down on a runway";
    ASSERT_GT(live.score, 0) << "the live flight took rings";
    ASSERT_TRUE(g.shown("/Canvas/Complete/Replay"));
    for (int speed : {1, 2, 4}) {
        SCOPED_TRACE(std::to_string(speed) + "x");
        while (replayOf(g).speed() != speed) replayOf(g).Faster();
        EXPECT_EQ(g.text("/Canvas/Replay/Speed/Label"), std::to_string(speed) + "x");
        // Cleared for each speed, so the closing log line looked for below must come from this
        // replay and not from the one before.
        g.world.log.clear();
        // Taken after the speed is set, because the speed label lies under the canvas and is among
        // the compared texts.
        Ending before = ending(g);
        Watched w = watchReplay(g, "/Canvas/Complete");
        ASSERT_TRUE(w.ended);
        EXPECT_FALSE(w.hudEverShown) << "the HUD is hidden while it plays";
        EXPECT_FALSE(w.panelEverShown);
        EXPECT_FALSE(w.advert) << "a replay shows no advert";
        EXPECT_EQ(w.standInsAtStart, size_t(live.score)) << "the rings taken are back for the replay";
        EXPECT_EQ(w.standInsLeft, 0u) << "and each is gone where the flight took it";
        EXPECT_EQ(replayOf(g).corrections(), 0) << "flown again exactly from its inputs";
        EXPECT_EQ(replayOf(g).stepsPlayed(), replayOf(g).recordedSteps());
        // Steps times the step length give the flight's seconds. For example, 3000 steps of 0.02 s
        // are 60 s, so at 4x the replay must take 15 s, give or take half a second.
        double flown = double(replayOf(g).recordedSteps()) * g.clock().fixedDeltaTime;
        EXPECT_NEAR(w.seconds, flown / speed, 0.5) << "played at " << speed << " times the flight's pace";
        // The replay keeps its own touchdown apart from the landing report. These two lines hold
        // it to the live flight, while expectSameEnding checks that the report itself did not
        // change.
        EXPECT_EQ(replayOf(g).replaySink(), live.sink) << "the same touchdown as the live flight";
        EXPECT_EQ(replayOf(g).replayOffset(), live.offset);
        EXPECT_TRUE(g.world.log.contains("replay: ended after " + std::to_string(replayOf(g).recordedSteps()) + " of " +
                                 std::to_string(replayOf(g).recordedSteps()) + " steps"));
        expectSameEnding(ending(g), before);
        // The check above ties the end of this replay to its start; this one ties the start to the
        // live flight, so a key written by any earlier replay in the shared world is caught too.
        EXPECT_EQ(before.prefs, live.prefs);
    }
}

TEST_F(Level1Flown, SkipAndTheBackKeyLeaveMidwayOnTheSamePanel) {
    GameplayWorld& g = *world;
    struct Way {
        const char* how;
        std::function<void()> leave;
    };
    const Way ways[] = {
        {"the Skip button", [&] { g.world.press("/Canvas/Replay/Skip"); }},
        {"the back key",
         [&] {
             // The key must be down during a frame for the scene to see it, and must come up again
             // so that the next test in this world does not start with it held.
             g.input().pressKey("escape");
             g.world.frame();
             g.input().releaseKey("escape");
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.how);
        Ending before = ending(g);
        g.world.press("/Canvas/Complete/Replay");
        g.world.runFor(20);
        ASSERT_TRUE(replayOf(g).playing());
        ASSERT_FALSE(g.shown("/Canvas/HUD"));
        way.leave();
        EXPECT_FALSE(replayOf(g).playing());
        EXPECT_LT(replayOf(g).stepsPlayed(), replayOf(g).recordedSteps());
        expectSameEnding(ending(g), before);
        EXPECT_EQ(before.prefs, live.prefs);
        // One more frame, in case the same key press would reach the pause panel only after the
        // replay had gone.
        g.world.frame();
        EXPECT_FALSE(g.shown("/Canvas/PausePanel")) << "the back key only left the replay";
    }
}

TEST_F(Level1Flown, APadTurnsTheCameraChangesTheSpeedAndLeaves) {
    GameplayWorld& g = *world;
    ControlScheme scheme = loadControlScheme(defaultAssetsDir());
    // A mapper of the test's own, feeding the scene's input from the shipped control scheme, so
    // the test covers the pad bindings as well as the replay.
    GamepadMapper pad(g.input(), scheme);
    // A frame down and a frame up, so that each call counts as a fresh press.
    auto press = [&](PadButton b) {
        pad.button(b, true);
        g.world.frame();
        pad.button(b, false);
        g.world.frame();
    };
    Ending before = ending(g);
    g.world.press("/Canvas/Complete/Replay");
    g.world.frame();
    FlightView::View first = replayOf(g).view();
    press(PadButton::Y);
    EXPECT_NE(replayOf(g).view(), first) << "Y turns the camera";
    press(PadButton::X);
    EXPECT_EQ(replayOf(g).speed(), 2) << "X plays faster";
    EXPECT_EQ(g.clock().timeScale, 2);
    while (replayOf(g).view() != first) replayOf(g).NextView();
    // From 2x the first call gives 4x and the second 1x. The speed and view labels are part of the
    // snapshot, so both must be back before the replay is left.
    replayOf(g).Faster(), replayOf(g).Faster();  // back to 1x, as the labels were
    pad.button(PadButton::B, true);
    g.world.frame();
    EXPECT_FALSE(replayOf(g).playing()) << "B leaves";
    expectSameEnding(ending(g), before);
    // Released with a frame to take it in, since a button left down would carry over into the next
    // test.
    pad.button(PadButton::B, false);
    g.world.frame();
}

TEST_F(Level1Flown, TheReplaysViewsAreChaseTowerAndCockpitAndNoneIsSaved) {
    GameplayWorld& g = *world;
    FlightView& view = g.world.component<FlightView>("/Main Camera");
    FlightView::View flightView = view.view();
    Ending before = ending(g);
    g.world.press("/Canvas/Complete/Replay");
    g.world.runFor(30);  // in the air
    ASSERT_TRUE(replayOf(g).playing());
    Transform& camera = g.world.get("/Main Camera").transform();
    // The cosine of the angle between the camera's forward direction and the line to the plane: 1
    // is dead centre, 0.999 is within about 2.6 degrees and 0.9 within about 26.
    auto lookingAtPlane = [&] {
        Vec3 to = glm::normalize(g.plane()->transform().position() - camera.position());
        return glm::dot(camera.forward(), to);
    };
    struct Expect {
        FlightView::View view;
        const char* label;
    };
    // Chase stands at both ends of the list, so the last press also proves that the views go
    // round.
    for (Expect e : {Expect{FlightView::Chase, "CHASE"}, Expect{FlightView::Tower, "TOWER"},
                     Expect{FlightView::Cockpit, "COCKPIT"}, Expect{FlightView::Chase, "CHASE"}}) {
        SCOPED_TRACE(e.label);
        if (replayOf(g).view() != e.view) {
            g.input().pressKey("v");
            g.world.frame();
            g.input().releaseKey("v");
        }
        g.world.runFor(1);
        EXPECT_EQ(replayOf(g).view(), e.view);
        EXPECT_EQ(view.replayView(), e.view);
        EXPECT_EQ(g.text("/Canvas/Replay/View/Label"), e.label);
        if (e.view == FlightView::Tower) {
            ASSERT_TRUE(view.towerEye());
            Vec3 zone = g.zone()->transform().position();
            EXPECT_LT(glm::length(*view.towerEye() - zone), 120) << "beside the destination's landing zone";
            Vec3 seen = g.plane()->transform().position();
            // The frame is advanced in the loop's step, so the camera is checked on 30 successive
            // frames as the plane flies on.
            for (int frame = 0; frame < 30; ++frame, g.world.frame()) {
                EXPECT_LT(glm::length(camera.position() - *view.towerEye()), 0.01f) << "the camera stands on the tower";
                EXPECT_GT(lookingAtPlane(), 0.999f) << "and follows the plane";
            }
            // Guards the loop above: a tower camera that never turned would also pass if the plane
            // had stood still.
            EXPECT_GT(glm::length(g.plane()->transform().position() - seen), 20) << "which moved meanwhile";
        } else if (e.view == FlightView::Cockpit) {
            // Compares headings instead of using lookingAtPlane, because from inside the plane the
            // direction to its position says little about where the camera looks.
            EXPECT_GT(glm::dot(camera.forward(), g.plane()->transform().forward()), 0.999f);
        } else {
            EXPECT_GT(lookingAtPlane(), 0.9f);
        }
    }
    g.world.press("/Canvas/Replay/Skip");
    EXPECT_EQ(view.view(), flightView) << "the flight's own view is back";
    EXPECT_FALSE(view.replayView());
    expectSameEnding(ending(g), before);
    EXPECT_EQ(before.prefs, live.prefs) << "no view of the replay's is saved";
}

TEST(FlightReplay, AGameOverReplaysTheCrashAndEndsOnTheGameOverPanelWithTimeStopped) {
    GameplayWorld g({.level = 1, .car = 1});
    // full throttle off the runway, then the stick held over: a spiral into the ground or sea
    g.input().setAxis("Vertical", 1);
    // The stick goes over only once there is height, so the failure comes from a fall and not from
    // a wingtip on the runway.
    ASSERT_TRUE(g.runUntil([&] { return g.controller().alt > 40; }, 120));
    g.input().setAxis("H", 1);
    g.input().setAxis("V", -1);
    auto* crash = g.plane()->getComponent<DestroyPlane>();
    ASSERT_TRUE(g.runUntil([&] { return crash->levelFailed; }, 120));
    ASSERT_TRUE(settle(g, "/Canvas/GameOver"));
    // Time stands still on this panel, so the replay has to start the clock to play and then stop
    // it again; the final comparison includes the time scale.
    ASSERT_EQ(g.clock().timeScale, 0);
    Ending live = ending(g);
    ASSERT_TRUE(g.shown("/Canvas/GameOver/Replay"));

    g.world.log.clear();
    Watched w = watchReplay(g, "/Canvas/GameOver");
    ASSERT_TRUE(w.ended);
    EXPECT_FALSE(w.advert);
    EXPECT_FALSE(w.hudEverShown);
    // The live axes are still held over from the crash, so zero corrections also shows that they
    // do not leak into the replayed flight.
    EXPECT_EQ(replayOf(g).corrections(), 0);
    EXPECT_LE(double(replayOf(g).recordedSteps()) * g.clock().fixedDeltaTime, g.clock().time)
        << "the record stops with the tail after the crash, not with the advert";
    for (const std::string& line : g.world.log.texts())
        EXPECT_EQ(line.find("Destroyyyy"), std::string::npos) << "no second failure: " << line;
    expectSameEnding(ending(g), live);
}

TEST(FlightReplay, NothingToReplayBeforeTheFlightEndsAndAFlightTooLongIsNotKept) {
    GameplayWorld g;
    replayOf(g).Play();
    g.world.frame();
    EXPECT_FALSE(replayOf(g).playing()) << "the record is still being made";
    EXPECT_FALSE(replayOf(g).available());

    GameplayWorld longer;
    // 0.05 minutes is 3 seconds, so the 4 seconds flown below pass the limit. The log gives whole
    // minutes, hence the 0 in its message.
    replayOf(longer).longestMinutes = 0.05f;  // three seconds
    longer.input().setAxis("Vertical", 1);
    longer.world.runFor(4);
    EXPECT_TRUE(longer.world.log.contains("replay: the flight is longer than 0 minutes; it is not kept for a replay"));
    // A flight over the limit is dropped whole, not cut short, so no steps remain.
    EXPECT_EQ(replayOf(longer).recordedSteps(), 0u);
    EXPECT_FALSE(replayOf(longer).available());
}

// The flight's rules stand aside while a replay plays: the plane is put, mid-replay, where the
// live flight would have counted, completed or failed, and nothing of it shows afterwards.
struct Nudge {
    const char* where;
    // Empty when the level has no such place; that is asserted before the replay starts.
    std::function<std::optional<Vec3>(GameplayWorld&)> spot;
    Vec3 velocity;
};

// Moves the plane in one physics step, after the replay has checked it against its record, so
// the step's contacts happen there.
class Nudger : public Component {
public:
    Vec3 to{0}, velocity{0};
    // Makes the move happen once. Otherwise the plane would be moved again on each step and the
    // replay could never get back onto its record.
    bool done = false;
    void fixedUpdate() override {
        if (done) return;
        done = true;
        auto* body = gameObject().getComponent<Rigidbody>();
        // A kinematic body is not driven by its velocity, so the body is made dynamic before it is
        // thrown at the spot.
        body->setKinematic(false);
        transform().setPosition(to);
        body->setVelocity(velocity);
    }
};

void nudgeMidReplay(GameplayWorld& g, const std::string& panel, const Nudge& nudge) {
    SCOPED_TRACE(nudge.where);
    std::optional<Vec3> spot = nudge.spot(g);
    ASSERT_TRUE(spot) << "no such spot in this level";
    Ending before = ending(g);
    // Drops what the live flight logged, since its own messages could match the ones searched for
    // at the end.
    g.world.log.clear();
    g.world.press(panel + "/Replay");
    g.world.runFor(3);
    ASSERT_TRUE(replayOf(g).playing());
    // The component stays on the plane after the replay. In a shared world they add up, but a
    // finished one does nothing.
    auto& nudger = g.plane()->addComponent<Nudger>();
    nudger.to = *spot;
    nudger.velocity = nudge.velocity;
    g.world.runFor(1.5);
    EXPECT_TRUE(nudger.done);
    // Also proves that the nudge took hold; without it, the checks that nothing changed would pass
    // for a plane that never moved.
    EXPECT_GT(replayOf(g).corrections(), 0) << "the nudge was noticed and the replay set back on its record";
    ASSERT_TRUE(replayOf(g).playing());
    g.world.press("/Canvas/Replay/Skip");
    expectSameEnding(ending(g), before);
    for (const std::string& line : g.world.log.texts())
        for (const char* rule : {"Destroyyyy", "Collided1", "Planee Stop", "Admob", "Ad Show"})
            EXPECT_EQ(line.find(rule), std::string::npos) << line;
}

TEST_F(Level1Flown, NoCrashAndNoFallIntoTheSeaFailsTheLevelDuringAReplay) {
    const Nudge nudges[] = {
        {"into the ground", [](GameplayWorld& g) { return g.groundNearStart(); }, Vec3(0, -30, 0)},
        {"into the sea", [](GameplayWorld& g) { return g.seaNearStart(); }, Vec3(0, -30, 0)},
    };
    for (const Nudge& n : nudges) nudgeMidReplay(*world, "/Canvas/Complete", n);
}

// Gear folded on the take-off roll: the belly comes down on the runway.
GameplayWorld* gearUpOnTheRunway() {
    // The caller owns the world and must delete it. The checks here are EXPECTs because a fatal
    // assertion can't be used in a function that returns a value.
    auto* g = new GameplayWorld({.level = 1, .car = 1});
    g->input().setAxis("Vertical", 1);
    EXPECT_TRUE(g->runUntil([&] { return g->controller().ForwardSpeed > 60; }, 60));
    g->plane()->getComponent<AeroplaneController>()->Landingwheel();
    EXPECT_TRUE(g->runUntil([&] { return g->plane()->getComponent<DestroyPlane>()->levelFailed; }, 20));
    // Confirms that the belly on the runway ended the flight, not some other crash, since the
    // tests using this need the gear to have moved on the ground.
    EXPECT_EQ(g->text("/Canvas/GameOver/Cause"), "You touched the runway with the gear up.");
    EXPECT_TRUE(settle(*g, "/Canvas/GameOver"));
    return g;
}

TEST(FlightReplay, TheGearMovingOnTheGroundReplaysExactlyAtEverySpeed) {
    std::unique_ptr<GameplayWorld> g(gearUpOnTheRunway());
    for (int speed : {1, 4}) {
        SCOPED_TRACE(std::to_string(speed) + "x");
        while (replayOf(*g).speed() != speed) replayOf(*g).Faster();
        Ending live = ending(*g);
        Watched w = watchReplay(*g, "/Canvas/GameOver");
        ASSERT_TRUE(w.ended);
        EXPECT_EQ(replayOf(*g).corrections(), 0) << "the wheels stood where the flight's frames had them";
        expectSameEnding(ending(*g), live);
    }
}

TEST(FlightReplay, NoRingCountsAndNoFuelBurnsDuringAReplay) {
    std::unique_ptr<GameplayWorld> g(gearUpOnTheRunway());
    // No ring was taken in the live flight, so a single one counted during the replay would show
    // in the score.
    ASSERT_EQ(g->plane()->getComponent<CollectingPoint>()->score(), 0);
    nudgeMidReplay(*g, "/Canvas/GameOver", {"through a ring", [](GameplayWorld& w) { return std::optional(w.ringPosition(0)); },
                                            Vec3(0)});
}

// Through the game itself: the autopilot's flight stays on its end panel (--stay), a script
// presses REPLAY and 4x, and the replay flies its whole record; the saved keys are those of the
// same flight without it.
TEST(FlightReplay, TheGameReplaysTheAutopilotsFlightAndKeepsWhatTheFlightSaved) {
    TempDir scripts;
    // The run lasts 110 s. The two speed presses lead from 1x to 4x by 84.2 s, and the 25.8 s left
    // cover about 103 s of flight, enough for a record made before 84 s; at 1x it would not fit.
    writeFile(scripts.path() / "replay.json", R"([{"at": 84, "press": "/Canvas/Complete/Replay"},
        {"at": 84.1, "press": "/Canvas/Replay/Speed"}, {"at": 84.2, "press": "/Canvas/Replay/Speed"}])");
    auto fly = [&](bool replay) {
        // A new data directory for each run, so that no saved key passes from one flight to the
        // other and the script is the only difference.
        TempDir data;
        std::vector<std::string> args = {"--headless", "--data-dir", data.path().string(), "--ads", "nofill", "--scene",
                                         "GamePlay", "--pref", "LevelNo=1", "--pref", "CarNo=1", "--autopilot", "--stay",
                                         "--seconds", "110", "--print-prefs"};
        if (replay) args.insert(args.end(), {"--script", (scripts.path() / "replay.json").string()});
        ProcessResult r = runSkylane(args);
        EXPECT_EQ(r.status, 0) << r.out;
        return r.out;
    };
    std::string plain = fly(false), replayed = fly(true);
    std::smatch m;
    // Captures the number of steps recorded, so the next check can ask for that same number on
    // both sides of the closing line.
    ASSERT_TRUE(std::regex_search(replayed, m, std::regex(R"(\[info\] replay: level 1, (\d+) steps\n)"))) << replayed;
    EXPECT_NE(replayed.find("[info] replay: ended after " + m[1].str() + " of " + m[1].str() + " steps\n"), std::string::npos)
        << "the whole record, never set back:\n" << replayed;
    EXPECT_EQ(plain.find("replay:"), std::string::npos) << plain;
    // Cuts the output down to the printed keys, from the first one expected, because the log lines
    // before them differ between the two runs.
    auto prefs = [](const std::string& out) { return out.substr(out.find("\nBestOffset1=")); };
    // Shows that the plain flight landed and saved, so the comparison below is not between two
    // flights that kept nothing.
    ASSERT_NE(plain.find("\nSavedLevel1=1\n"), std::string::npos) << plain;
    EXPECT_EQ(prefs(replayed), prefs(plain)) << "the saved keys as the flight left them";
}

TEST(FlightReplay, ThePrintedTreeBindsAReplayButtonOnBothEndPanelsAndTheViewButton) {
    TempDir data;
    ProcessResult r = runSkylane({"--headless", "--data-dir", data.path().string(), "--pref", "LevelNo=1", "--scene",
                                  "GamePlay", "--frames", "2", "--print-tree"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::pair<const char*, const char*> bound[] = {
        {"/Canvas/Complete/Replay", "FlightReplay.Play @/GameSystems"},
        {"/Canvas/GameOver/Replay", "FlightReplay.Play @/GameSystems"},
        {"/Canvas/Replay/Skip", "FlightReplay.Skip @/GameSystems"},
        {"/Canvas/Replay/Speed", "FlightReplay.Faster @/GameSystems"},
        {"/Canvas/Replay/View", "FlightReplay.NextView @/GameSystems"},
        {"/Canvas/HUD/ViewButton", "FlightView.Cycle @/Main Camera"},
    };
    for (const auto& [path, binding] : bound) {
        // The newline before and the tab after make the whole path match, so the entry for the
        // Speed button is not confused with that of its Label child.
        size_t at = r.out.find(std::string("\n") + path + "\t");
        ASSERT_NE(at, std::string::npos) << path;
        // Takes the text between two newlines. With one at 100 and the next at 160, that is 59
        // characters starting at 101.
        std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
        EXPECT_NE(line.find("Button\t"), std::string::npos) << line;
        EXPECT_NE(line.find(binding), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace sky::test
