// The view in flight: the view button, its key and the pad's button cycle chase, cockpit and
// wide chase; the choice is saved at once and the next flight, after a restart or in a new run,
// opens on it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "flight/flight_view.h"
#include "flight/level_load_manager.h"
#include "platform/input/devices.h"
#include "platform/render/components.h"
#include "tests/flight/gameplay_fixture.h"

namespace sky::test {
namespace {

const char* const kCamera = "/Main Camera";
const char* const kLabel = "/Canvas/HUD/ViewButton/Label";

// Looks the component up on each call and keeps no reference, so checks made after a restart or a
// level change ask whichever camera is in the scene then.
FlightView& view(GameplayWorld& g) { return g.world.component<FlightView>(kCamera); }

// Where the camera sits, in the plane's own frame.
Vec3 cameraOnPlane(GameplayWorld& g) {
    // Working in the plane's frame makes the checks independent of its heading: negative z is
    // behind the plane and positive y above it.
    Transform& plane = g.plane()->transform();
    return plane.inverseTransformPoint(g.world.get(kCamera).transform().position());
}

TEST(FlightView, KeyButtonAndPadCycleTheThreeViewsAndSaveEachAtOnce) {
    GameplayWorld g;
    ASSERT_EQ(view(g).view(), FlightView::Chase) << "a first flight opens on the chase view";
    EXPECT_EQ(g.text(kLabel), "CHASE");
    // The fallback -1 is no valid view, so it can't be mistaken for a saved one.
    EXPECT_EQ(g.prefs().getInt(FlightView::kKey, -1), -1) << "nothing is saved before a choice";
    ControlScheme scheme = loadControlScheme(defaultAssetsDir());
    GamepadMapper pad(g.input(), scheme);
    auto& camera = g.world.component<Camera>(kCamera);
    auto& rig = g.world.component<FollowCamera>(kCamera);
    // Copied before the first switch, because these are the values that returning to chase must
    // restore exactly.
    float chaseFov = camera.fieldOfView, chaseDistance = rig.distance;

    struct Step {
        const char* how;
        std::function<void()> press;
        FlightView::View view;
        const char* label;
    };
    // A frame runs between press and release so that the game sees the key down. The release lets
    // the two V steps in a row at the end of the table count as separate presses.
    auto key = [&] {
        g.input().pressKey("v");
        g.world.frame();
        g.input().releaseKey("v");
    };
    auto padY = [&] {
        pad.button(PadButton::Y, true);
        g.world.frame();
        pad.button(PadButton::Y, false);
    };
    auto tap = [&] { g.world.get("/Canvas/HUD/ViewButton").getComponent<Button>()->click(); };
    // The order matters, as each step starts from the view the one before it left. The six steps
    // go round the cycle twice, and V is used once from each view: chase to cockpit, cockpit to
    // wide, wide to chase.
    const std::vector<Step> steps = {
        {"the V key", key, FlightView::Cockpit, "COCKPIT"},   {"the pad's Y", padY, FlightView::WideChase, "WIDE"},
        {"the button", tap, FlightView::Chase, "CHASE"},      {"the pad's Y", padY, FlightView::Cockpit, "COCKPIT"},
        {"the V key", key, FlightView::WideChase, "WIDE"},    {"the V key", key, FlightView::Chase, "CHASE"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.how) + " to " + s.label);
        s.press();
        g.world.runFor(1.5);  // the rig settles
        EXPECT_EQ(view(g).view(), s.view);
        // The saved number is the enum's own value, so reordering FlightView::View would change
        // what existing saves open on.
        EXPECT_EQ(g.prefs().getInt(FlightView::kKey, -1), int(s.view));
        EXPECT_EQ(g.text(kLabel), s.label);
        Vec3 local = cameraOnPlane(g);
        switch (s.view) {
            case FlightView::Cockpit:
                EXPECT_EQ(camera.fieldOfView, view(g).cockpitFieldOfView);
                EXPECT_NEAR(local.x, 0, 0.01f) << "on the centre line";
                EXPECT_GT(local.y, 0.5f) << "above the roof";
                EXPECT_GT(local.z, 0) << "ahead of the middle";
                // For unit vectors a dot product above 0.999 means the two directions are less
                // than about 2.6 degrees apart.
                EXPECT_GT(glm::dot(g.world.get(kCamera).transform().forward(), g.plane()->transform().forward()), 0.999f)
                    << "looking where the plane points";
                break;
            case FlightView::WideChase:
                EXPECT_EQ(camera.fieldOfView, chaseFov);
                EXPECT_EQ(rig.distance, view(g).wideDistance);
                EXPECT_LT(local.z, -30) << "far behind";
                break;
            case FlightView::Chase:
                EXPECT_EQ(camera.fieldOfView, chaseFov);
                EXPECT_EQ(rig.distance, chaseDistance);
                EXPECT_LT(local.z, -10);
                // Together with the wide view's check, this makes 30 units behind the plane the
                // line between the two chase views.
                EXPECT_GT(local.z, -30);
                break;
            case FlightView::Tower:
                ADD_FAILURE() << "the tower is a replay's view, never a flight's";
                break;
        }
    }
}

TEST(FlightView, TheChoiceSurvivesARestartAndANextLevel) {
    GameplayWorld g;
    view(g).Cycle();  // cockpit
    g.world.component<LevelLoadManager>("/GameSystems").RestartLevel();
    g.world.runFor(0.2);
    EXPECT_EQ(view(g).view(), FlightView::Cockpit) << "after a restart";
    EXPECT_EQ(g.text(kLabel), "COCKPIT");
    // Steps on from the restored cockpit. Had the restart fallen back to chase, this would reach
    // only cockpit and the last check would fail too.
    view(g).Cycle();  // wide
    g.world.component<LevelLoadManager>("/GameSystems").NextLevel();
    g.world.runFor(0.2);
    // Without this, a level change that never happened would pass, since the view would simply
    // still be wide.
    ASSERT_TRUE(g.shown("/Level2"));
    EXPECT_EQ(view(g).view(), FlightView::WideChase) << "on the next level";
}

// A damaged value opens on the chase view and is left for the next choice to replace.
TEST(FlightView, AValueOutOfRangeOpensOnTheChaseView) {
    // Wide chase is saved as 2, so -1 and 3 lie just outside the range a flight can save, and 1000
    // far outside.
    for (int bad : {-1, 3, 1000}) {
        GameplayWorld g({.prefs = {{FlightView::kKey, bad}}});
        EXPECT_EQ(view(g).view(), FlightView::Chase) << bad;
        // The cycle goes on from the chase view in use, not from the damaged number, so each bad
        // value is replaced by the same cockpit value.
        view(g).Cycle();
        EXPECT_EQ(g.prefs().getInt(FlightView::kKey, -1), int(FlightView::Cockpit)) << bad;
    }
}

// Through the game itself: a run that presses V saves the choice, and the next run, on the same
// data folder, opens on it and lists the key with the others.
TEST(FlightView, ANewRunOpensOnTheSavedView) {
    TempDir data, dir;
    std::string script = (dir.path() / "view.json").string();
    // The temporary stream closes at the end of this statement, so the script is fully written
    // before the game starts. Its two presses go from chase to cockpit to wide, well within the
    // run's 2 seconds.
    std::ofstream(script) << R"([{"at": 0.5, "key": "v"}, {"at": 1.0, "key": "v"}])";
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"--headless", "--data-dir", data.path().string(), "--pref", "LevelNo=1",
                                         "--scene", "GamePlay", "--seconds", "2", "--print-prefs", "--print-texts"};
        args.insert(args.end(), extra.begin(), extra.end());
        return runSkylane(args);
    };
    ProcessResult first = run({"--script", script});
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("CameraView=2\n"), std::string::npos) << first.out;
    // No script this time, so the wide view can come only from the data folder both runs share.
    ProcessResult second = run({});
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_NE(second.out.find("CameraView=2\n"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find(std::string(kLabel) + ": WIDE\n"), std::string::npos) << second.out;
}

TEST(FlightView, ThePrintedTreeShowsTheViewButtonBoundToTheCycle) {
    TempDir data;
    ProcessResult r = runSkylane({"--headless", "--data-dir", data.path().string(), "--pref", "LevelNo=1", "--scene",
                                  "GamePlay", "--frames", "2", "--print-tree"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string line;
    // The tab after the path keeps children such as the button's Label from matching. The body
    // runs at most once; with no match, line stays empty and the assertion below fails with the
    // whole output.
    for (size_t at = r.out.find("/Canvas/HUD/ViewButton\t"); at != std::string::npos;) {
        line = r.out.substr(at, r.out.find('\n', at) - at);
        break;
    }
    ASSERT_FALSE(line.empty()) << r.out;
    EXPECT_NE(line.find("Button"), std::string::npos) << line;
    EXPECT_NE(line.find("FlightView.Cycle"), std::string::npos) << line;
}

}  // namespace
}  // namespace sky::test
