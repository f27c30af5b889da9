/*
 * Steps the Launch scene through a virtual clock and checks which ad messages, requests and scene
 * changes have come by given moments. With no saved age the scene stays put and asks for no
 * interstitial; with one, an ad is loaded at start, shown after four seconds if the network fills,
 * and the menu follows at six. The last two tests build a one-object scene from JSON to measure
 * the loading bar alone.
 */
#include "shell/launch.h"

#include "tests/shell/fixture.h"

namespace sky {
namespace {

class LaunchTest : public test::ShellTest {};

TEST_F(LaunchTest, FirstRunWaitsForTheAgeGate) {
    world.load("Launch");
    world.runFor(20);
    EXPECT_EQ(scene(), "Launch");
    EXPECT_TRUE(requests(AdRequestKind::Interstitial).empty());
    EXPECT_FALSE(world.log.contains("First Scene Ad Loadddddddddddddddddddddd"));
    EXPECT_FALSE(world.log.contains("First Scene Ad Showwwwwwwwwwwwwwwww"));
    EXPECT_TRUE(video().initialized());
    EXPECT_EQ(video().gameId(), world.component<NextLoad>("/Launch").videoGameId);
    EXPECT_FALSE(video().testMode());
}

TEST_F(LaunchTest, ALaterRunReachesTheMenuSixSecondsAfterStart) {
    struct Case {
        const char* name;
        bool fill;
    };
    for (const Case& c : {Case{"no interstitial", false}, Case{"an interstitial", true}}) {
        SCOPED_TRACE(c.name);
        // Each case gets its own world, because the saved key and the fill setting have to be in
        // place before the scene loads.
        test::TestWorld run;
        run.engine().service<Prefs>().setInt("AgedSaved", 1);
        run.engine().service<AdNetwork>().settings.interstitial.fill = c.fill;
        run.load("Launch");
        run.frame();  // scene start
        EXPECT_TRUE(run.log.contains("First Scene Ad Loadddddddddddddddddddddd"));
        EXPECT_FALSE(run.get("/Canvas/AgeGate").activeSelf());
        // Together with the start frame this stands at about 3.97 s; the next steps reach 4.07,
        // 5.87 and 6.07 s, so they bracket the four and six second marks.
        run.runFor(3.95);
        EXPECT_FALSE(run.log.contains("First Scene Ad Showwwwwwwwwwwwwwwww"));
        run.runFor(0.1);
        EXPECT_EQ(run.log.contains("First Scene Ad Showwwwwwwwwwwwwwwww"), c.fill);
        EXPECT_EQ(run.engine().service<AdNetwork>().showingInterstitial() != nullptr, c.fill);
        run.runFor(1.8);
        EXPECT_EQ(run.engine().sceneName(), "Launch");
        run.runFor(0.2);
        EXPECT_EQ(run.engine().sceneName(), "MainMenu");
    }
}

TEST_F(LaunchTest, LoadingBarFillsOverItsTimeAndStaysFull) {
    world.loadJson(R"({ "scene": "Bar", "objects": [
        { "name": "Bar", "components": [ { "type": "Image", "fillAmount": 0.7 },
                                         { "type": "LoadingScript", "loadingTime": 3, "loadingBar": "@/Bar" } ] } ] })");
    Image& bar = world.component<Image>("/Bar");
    world.frame();
    // Changed only after the first frame, so that one is still 1/60 s: 1/60 of a 3 s load is
    // 1/180.
    world.frameDt = 0.25;
    EXPECT_NEAR(bar.fillAmount, 1 / 180.0, 1e-4);  // start set 0, then one frame of 1/60 s
    world.runFor(1.0);
    EXPECT_NEAR(bar.fillAmount, 1 / 180.0 + 1 / 3.0, 1e-4);
    world.runFor(2.0);
    EXPECT_FLOAT_EQ(bar.fillAmount, 1);
    world.runFor(2.0);
    EXPECT_FLOAT_EQ(bar.fillAmount, 1);
}

TEST_F(LaunchTest, LoadingBarWithNoTimeIsFullAtOnce) {
    world.loadJson(R"({ "scene": "Bar", "objects": [
        { "name": "Bar", "components": [ { "type": "Image" },
                                         { "type": "LoadingScript", "loadingTime": 0, "loadingBar": "@/Bar" } ] } ] })");
    // With game time stopped no elapsed time can fill the bar, so a full bar has to come from the
    // zero loading time itself.
    world.clock().timeScale = 0;
    world.runFrames(2);
    EXPECT_FLOAT_EQ(world.component<Image>("/Bar").fillAmount, 1);
}

}  // namespace
}  // namespace sky
