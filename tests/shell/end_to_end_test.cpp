// A first run of the app through its real scenes, headless, from an empty data folder: the age
// gate, the main menu, the hangar (plane 2 bought), level 1 chosen, flown and landed, and back on
// the level list with level 2 unlocked. The committed input script is that run as a player's
// inputs; SKYLANE_WRITE_SCRIPTS=1 records it again, the flight from the reference autopilot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "flight/level1_complete.h"
#include "shell/main_menu.h"
#include "platform/adnet/presets.h"
#include "platform/ui/script.h"
#include "tests/shell/fixture.h"
#include "tools/autopilot/autopilot.h"

namespace sky {
namespace {

// Points into the source tree and not the build folder: recording overwrites this file, and the
// other tests read the same one.
const std::string kScript = std::string(SKYLANE_SOURCE_DIR) + "/tests/shell/data/first_run.json";

// The menu part of the run, in unscaled seconds from the start. Money for plane 2 is saved
// beforehand: a fresh install has none.
constexpr double kMonthAt = 1.0, kDayAt = 1.2, kYearAt = 1.4, kConfirmAt = 2.0;
// These times repeat the "at" values in menuActions(), so the two must be changed together. The
// checks further down wait relative to them.
constexpr double kPlayAt = 11.0;  // the menu shows from 10 s: 8 s after the confirm
// The hangar is due 3 s after the press on play, at 14 s, which leaves a second before the first
// press there.
constexpr double kNextAt = 15.0, kBuyAt = 15.5, kSelectAt = 16.0, kLevelAt = 16.5, kLevelPlayAt = 17.0;
// Enough for plane 2 at 20000, with 5000 left over to be checked.
constexpr int kStartMoney = 25000;

// Dropdown values are list indexes, not dates: 6 and 15 are June 15, and 62 is 1949 + 62 = 2011.
// On the run's date of 2024-06-15 the player turns exactly 13, the youngest age whose adverts are
// not marked as child-directed.
Json menuActions() {
    return Json::parse(R"([
        {"at": 1.0, "dropdown": "/Canvas/AgeGate/Month", "value": 6},
        {"at": 1.2, "dropdown": "/Canvas/AgeGate/Day", "value": 15},
        {"at": 1.4, "dropdown": "/Canvas/AgeGate/Year", "value": 62},
        {"at": 2.0, "press": "/Canvas/AgeGate/Confirm"},
        {"at": 11.0, "press": "/Canvas/PlayButton"},
        {"at": 15.0, "press": "/Canvas/Hangar/NextButton"},
        {"at": 15.5, "press": "/Canvas/Hangar/BuyButton1"},
        {"at": 16.0, "press": "/Canvas/Hangar/SelectButton"},
        {"at": 16.5, "press": "/Canvas/LevelList/Page1/Level1Unlocked"},
        {"at": 17.0, "press": "/Canvas/LevelList/PlayButton"}
    ])");
}

// What the runner sets up for `--today 2024-06-15 --pref MoneyPrize=25000 --ads fill`.
void setUpRun(Engine& engine) {
    // Must stay equal in effect to runnerArgs(), because the same script is played both in this
    // process and by the program. It is called before the first scene loads, so that scene already
    // sees the date, the money and the adverts setting.
    engine.service<Device>().setNow(Device::parseDate("2024-06-15"));
    engine.service<Prefs>().setInt("MoneyPrize", kStartMoney);
    applyAdsPreset(engine, "fill");
}

// The data folder is passed in, so that a second run can be given the same one and find what the
// first has stored.
std::vector<std::string> runnerArgs(const std::filesystem::path& data) {
    return {"--headless", "--data-dir", data.string(), "--today", "2024-06-15", "--pref",
            "MoneyPrize=" + std::to_string(kStartMoney), "--ads", "fill", "--script", kScript};
}

double at(const Json& action) { return action.at("at").get<double>(); }

// Not a check but a tool, skipped unless the variable is set, because it rewrites a file in the
// source tree. It plays the menu part, lets the autopilot fly while its inputs are recorded, then
// merges both with two closing presses.
TEST(FirstRunScript, RecordAgain) {
    if (!std::getenv("SKYLANE_WRITE_SCRIPTS")) GTEST_SKIP() << "set SKYLANE_WRITE_SCRIPTS=1 to record the script again";
    test::TestWorld world;
    Engine& engine = world.engine();
    setUpRun(engine);
    engine.service<InputScript>().setActions(parseInputScript(menuActions()));
    world.load(engine.buildOrder().front());
    while (engine.sceneName() != "GamePlay" && engine.clock().unscaledTime < 30) world.frame();
    // The loop above also ends after 30 s, so the scene has to be checked before the autopilot is
    // started in it.
    ASSERT_EQ(engine.sceneName(), "GamePlay");
    test::TempDir dir;
    AutopilotOptions options;
    // The world has to go on running after the flight, until the level's completion panel has
    // appeared.
    options.quitWhenDone = false;
    options.recordFile = (dir.path() / "flight.json").string();
    Autopilot* pilot = startAutopilot(engine, options);
    ASSERT_NE(pilot, nullptr);
    GameObject* plane = engine.findWithTag("Plane");
    ASSERT_NE(plane, nullptr);
    Level1Complete* landing = plane->getComponent<Level1Complete>();
    ASSERT_NE(landing, nullptr);
    while (!(pilot->ended() && engine.find("/Canvas/Complete")) && engine.clock().unscaledTime < 900) world.frame();
    // The wait also gives up at 900 s, so leaving the loop proves nothing by itself.
    ASSERT_TRUE(engine.find("/Canvas/Complete")) << "the autopilot did not land level 1: " << pilot->outcome();
    ASSERT_TRUE(landing->levelComplete);

    // Rounded up with a second added, so the press falls one to two seconds after the panel was
    // seen: 312.4 gives 313 + 1 = 314.
    double back = std::ceil(engine.clock().unscaledTime) + 1;
    Json flight = Json::parse(std::ifstream(dir.path() / "flight.json"));
    Json script = menuActions();
    // The recorded times are taken over unshifted, so they must count from the same start as the
    // menu actions.
    for (const Json& a : flight) script.push_back(a);
    script.push_back(Json{{"at", back}, {"press", "/Canvas/Complete/Menu"}});
    script.push_back(Json{{"at", back + 1.5}, {"press", "/Canvas/Hangar/SelectButton"}});
    // A stable sort keeps actions with the same time in the order in which they were added, for
    // instance two inputs recorded in one frame.
    std::stable_sort(script.begin(), script.end(), [](const Json& a, const Json& b) { return at(a) < at(b); });
    std::ofstream out(kScript);
    out << "[\n";
    // One action per line keeps changes to the recorded file readable; the last line must go
    // without a comma to remain valid JSON.
    for (size_t i = 0; i < script.size(); ++i) out << "  " << script[i].dump() << (i + 1 < script.size() ? ",\n" : "\n");
    out << "]\n";
}

class FirstRun : public ::testing::Test {
protected:
    void SetUp() override {
        script = Json::parse(std::ifstream(kScript));
        // Ten menu actions and two closing presses are the least a complete script can hold. It
        // also guards the indexing below, as a failed assertion in SetUp keeps the test body from
        // running.
        ASSERT_GE(script.size(), 12u);
        // Leaves a second after the last press for the level list to appear.
        end = at(script.back()) + 1;
        // The last but one action is the press on Menu in the completion panel. This holds as long
        // as the two closing presses are the latest in the file.
        backAt = at(script[script.size() - 2]);
    }
    Json script;
    double end = 0, backAt = 0;
};

TEST_F(FirstRun, ThroughEveryScreenToALandedLevelAndBack) {
    // Declared outside both blocks, so the folder outlives the first world and the second one
    // starts from its stored data.
    test::TempDir data;
    EngineConfig config;
    config.dataDir = data.path();
    {
        test::TestWorld world(config);
        Engine& engine = world.engine();
        setUpRun(engine);
        engine.service<InputScript>().setActions(parseInputScript(script));
        // Runs whole frames until the clock reaches t and returns at once if that time has passed,
        // so the calls must go forward in time. The small allowance keeps rounding in the summed
        // frame times from costing an extra frame.
        auto until = [&](double t) {
            while (engine.clock().unscaledTime < t - 1e-9) world.frame();
        };
        auto shown = [&](const std::string& path) { return world.get(path).activeInHierarchy(); };
        auto banners = [&] { return engine.service<AdRequestLog>().records(AdRequestKind::Banner); };
        auto interstitials = [&] { return engine.service<AdRequestLog>().records(AdRequestKind::Interstitial); };

        world.load(engine.buildOrder().front());
        EXPECT_EQ(engine.sceneName(), "Launch");
        world.frame();
        EXPECT_TRUE(shown("/Canvas/AgeGate"));
        EXPECT_FALSE(shown("/Canvas/AgeGate/Confirm"));
        // Falls at 1.3 s, after the month and the day but before the year is chosen.
        until(kYearAt - 0.1);
        EXPECT_FALSE(shown("/Canvas/AgeGate/Confirm")) << "month and day only";
        auto& yearCaption = world.component<Text>("/Canvas/AgeGate/Year/Label");
        EXPECT_EQ(yearCaption.color, (Color{1, 0, 8 / 255.0f, 1}));
        until(kYearAt + 0.05);
        EXPECT_TRUE(shown("/Canvas/AgeGate/Confirm"));
        EXPECT_EQ(yearCaption.color, (Color{52 / 255.0f, 115 / 255.0f, 45 / 255.0f, 1}));
        EXPECT_TRUE(banners().empty()) << "no banner before the gate is answered";

        // Interstitials may already have been requested before the gate is answered, so the check
        // below is for one more than this count instead of a fixed number.
        size_t interstitialsBefore = interstitials().size();
        until(kConfirmAt + 0.05);
        Prefs& prefs = engine.service<Prefs>();
        EXPECT_EQ(prefs.getInt("SavedAge", 0), 13);
        EXPECT_EQ(prefs.getInt("AgedSaved", 0), 1);
        EXPECT_TRUE(world.log.contains("Check Age Indexxxxxxxxx13"));
        ASSERT_EQ(banners().size(), 1u);
        EXPECT_FALSE(banners()[0].childDirected);
        ASSERT_EQ(interstitials().size(), interstitialsBefore + 1);
        EXPECT_FALSE(interstitials().back().childDirected);

        // The change of scene is due at 10 s, 8 s after the confirm at 2 s; the checks stand at
        // 9.95 and 10.1 s.
        until(kConfirmAt + 7.95);
        EXPECT_EQ(engine.sceneName(), "Launch");
        until(kConfirmAt + 8.1);
        EXPECT_EQ(engine.sceneName(), "MainMenu");

        // The play button takes 3 s, so the hangar is due at 14 s and is checked at 13.95 and 14.1
        // s.
        until(kPlayAt + 2.95);
        EXPECT_EQ(engine.sceneName(), "MainMenu");
        until(kPlayAt + 3.1);
        EXPECT_EQ(engine.sceneName(), "SelectionMenu");

        until(kBuyAt + 0.05);
        EXPECT_EQ(world.component<Text>("/Canvas/Hangar/Money/Amount").text, " $" + std::to_string(kStartMoney - 20000));
        EXPECT_EQ(prefs.getInt("CarUnlock1", 1), 0);
        EXPECT_EQ(prefs.getInt("MoneyPrize", 0), kStartMoney - 20000);

        until(kLevelAt + 0.05);
        EXPECT_EQ(world.component<Text>("/Canvas/LevelList/Chosen/Caption").text, "Level 1");
        until(kLevelPlayAt + 2.1);
        ASSERT_EQ(engine.sceneName(), "GamePlay");
        // the hangar and the list wrote their choice as they were left, before this scene's awake
        EXPECT_EQ(prefs.getInt("CarNo", 0), 2);
        EXPECT_EQ(prefs.getInt("LevelNo", 0), 1);
        // Plane 2 appears as PlayerCar1, since the model names count one behind the plane numbers.
        EXPECT_TRUE(shown("/PlayerCar1"));
        EXPECT_FALSE(shown("/MainCar"));
        EXPECT_TRUE(shown("/Level1"));
        EXPECT_FALSE(shown("/Level2"));

        // Stops just before the recorded press on Menu, while the completion panel is still up and
        // its result has already been stored.
        until(backAt - 0.05);
        EXPECT_TRUE(shown("/Canvas/Complete")) << "level 1 landed";
        EXPECT_EQ(prefs.getInt("SavedLevel1", 0), 1);
        until(end);
        ASSERT_EQ(engine.sceneName(), "SelectionMenu");
        // The return to the list is the real proof of the stored result: finishing level 1 opens
        // level 2 and leaves level 3 locked.
        EXPECT_TRUE(shown("/Canvas/LevelList/Page1/Level2Unlocked"));
        EXPECT_FALSE(shown("/Canvas/LevelList/Page1/Level2Locked"));
        EXPECT_FALSE(shown("/Canvas/LevelList/Page1/Level3Unlocked"));
        // The menu scene has been loaded twice by now, so a music object surviving its scene would
        // show up here as a duplicate.
        EXPECT_EQ(engine.findAll<Music>().size(), 1u);
    }
    {
        // The second run from the same folder skips the gate.
        test::TestWorld world(config);
        Engine& engine = world.engine();
        setUpRun(engine);
        world.load(engine.buildOrder().front());
        world.frame();
        // The age stored in the first run is what keeps the gate closed.
        EXPECT_FALSE(world.get("/Canvas/AgeGate").activeSelf());
        while (engine.clock().unscaledTime < 5.95) world.frame();
        // Without the gate Launch moves on by itself after 6 s, so the checks stand just before
        // and just after that.
        EXPECT_EQ(engine.sceneName(), "Launch");
        while (engine.clock().unscaledTime < 6.1) world.frame();
        EXPECT_EQ(engine.sceneName(), "MainMenu");
    }
}

TEST_F(FirstRun, TheExecutablePlaysTheScript) {
    test::TempDir data;
    auto args = runnerArgs(data.path());
    // The run is given the script's length plus a second, so the program has carried out the last
    // press when it prints its stored values and the state of the level 2 button.
    args.insert(args.end(), {"--seconds", std::to_string(end), "--print-prefs", "--print-active",
                             "/Canvas/LevelList/Page1/Level2Unlocked"});
    auto [status, out] = test::runSkylane(args);
    ASSERT_EQ(status, 0) << out;
    // The line ends are part of the search text: without one, "CarNo=2" would also be found in
    // "CarNo=20".
    for (const char* line : {"[info] Check Age Indexxxxxxxxx13\n", "[info] Req Sent Press Okkkkkkkkkkkkkk\n",
                             "AgedSaved=1\n", "SavedAge=13\n", "CarUnlock1=0\n", "CarNo=2\n", "LevelNo=1\n",
                             "SavedLevel1=1\n", "/Canvas/LevelList/Page1/Level2Unlocked active\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
    EXPECT_EQ(out.find("[warning] runner: no active"), std::string::npos) << "every press found its button\n" << out;

    // the second run: the menu 6 s after start, without the gate
    auto [again, second] = test::runSkylane({"--headless", "--data-dir", data.path().string(), "--seconds", "6.1",
                                             "--log-time"});
    ASSERT_EQ(again, 0) << second;
    // The line must carry the menu's scene name, which shows that the menu was reached within the
    // 6.1 s given.
    EXPECT_NE(second.find("MainMenu [info] SoundFalse"), std::string::npos) << second;
    // The age line is logged when the gate is confirmed, so its absence shows that the gate was
    // not answered again.
    EXPECT_EQ(second.find("Check Age"), std::string::npos) << second;
}

}  // namespace
}  // namespace sky
