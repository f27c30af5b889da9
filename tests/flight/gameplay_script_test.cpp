// The committed input scripts that complete level 1 with MainCar, replayed through the skylane
// executable as a player's recorded inputs. SKYLANE_WRITE_SCRIPTS=1 records them again (after a
// change to the flight model or the level) from the reference autopilot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "tests/flight/gameplay_fixture.h"

namespace sky::test {
namespace {

// Runs the skylane executable from outside and judges it by its exit status and printed output,
// once for a full flight of level 1 and once for the object tree of level 2. The recording test is
// skipped unless its environment variable is set, and it writes the same file that the replay test
// feeds to --script. A new recording must therefore be made before the replay can check it. Each
// run gets a temporary data directory and its level on the command line, so progress saved
// elsewhere does not affect it.
const std::string kLevelOneScript = std::string(SKYLANE_SOURCE_DIR) + "/tests/data/level1_maincar.json";

TEST(GameplayScript, RecordedFlightOfTheAutopilot) {
    if (!std::getenv("SKYLANE_WRITE_SCRIPTS")) GTEST_SKIP() << "set SKYLANE_WRITE_SCRIPTS=1 to record the scripts again";
    GameplayWorld g;
    AutopilotOptions options;
    options.quitWhenDone = false;
    options.logEverySecond = false;
    options.recordFile = kLevelOneScript;
    Autopilot* pilot = startAutopilot(g.engine(), options);
    ASSERT_NE(pilot, nullptr);
    // The limit is tied to the fuel, with 30 to spare, so the flight has time to end by itself
    // before the wait gives up.
    ASSERT_TRUE(g.runUntil([&] { return pilot->ended(); }, g.fuel().temp + 30));
    EXPECT_TRUE(g.controller().levelComplete) << pilot->outcome();
}

TEST(GameplayScript, LevelOneWithMainCarEndsCompleted) {
    TempDir data;
    auto [status, out] = runSkylane({"--headless", "--data-dir", data.path().string(), "--pref", "LevelNo=1", "--pref",
                                     "CarNo=1", "--scene", "GamePlay", "--script", kLevelOneScript, "--seconds", "90",
                                     "--print-prefs"});
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Planee Stoppppppppppppppppp"), std::string::npos) << out;
    // The run starts without saved money, and the seven rings of level 1 at 500 each make 3500, so
    // a missed ring shows up here.
    EXPECT_NE(out.find("MoneyPrize=3500\n"), std::string::npos) << out;
    // The line compared below is 14 characters long with its newline. Shorter output would make
    // the start position wrap round and substr throw.
    ASSERT_GE(out.size(), 14u);
    EXPECT_EQ(out.substr(out.size() - 14), "SavedLevel1=1\n") << out;
}

}  // namespace
}  // namespace sky::test

namespace sky::test {
namespace {

TEST(GameplayRunner, PrintTreeListsEveryObjectWithItsHandlers) {
    TempDir data;
    auto [status, out] = runSkylane({"--headless", "--data-dir", data.path().string(), "--pref", "LevelNo=2", "--scene",
                                     "GamePlay", "--frames", "2", "--print-tree"});
    ASSERT_EQ(status, 0) << out;
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Rows of the tree begin with an object path; other output, such as log lines, is passed
        // over.
        if (line.empty() || line[0] != '/') continue;
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
        // getline gives no cell after a final tab, so an object without handlers would come out
        // one field short of six. The empty last field is added by hand.
        if (line.back() == '\t') fields.emplace_back();
        ASSERT_EQ(fields.size(), 6u) << line;
        rows[fields[0]] = fields;
    }
    using Row = std::vector<std::string>;
    EXPECT_EQ(rows["/Canvas/Complete/Next"], (Row{"/Canvas/Complete/Next", "inactive", "Untagged", "0", "Image,Button",
                                                  "LevelLoadManager.NextLevel @/GameSystems"}));
    EXPECT_EQ(rows["/Canvas/PausePanel/Menu"][5], "GameManager.MainMenuButton(\"Main\") @/GameSystems");
    EXPECT_EQ(rows["/Canvas/HUD/PauseButton"][5],
              "GameManager.Pause(true) @/GameSystems; ShowHide.SetActive(true) @/Canvas/PausePanel");
    EXPECT_EQ(rows["/Canvas/HUD/Brake"][5], "InputButton(\"Fire1\")") << "the virtual button it feeds";
    EXPECT_EQ(rows["/Level2"][1], "active");
    EXPECT_EQ(rows["/Level1"][1], "inactive");
    EXPECT_EQ(rows["/Level2/Destination/LandingZone"][2], "Box1");
    EXPECT_EQ(rows["/Level2/Destination/LandingZone"][3], "2");
    // A result of 0 means the list begins with these three components in this order; more may
    // follow.
    EXPECT_EQ(rows["/MainCar"][4].find("Rigidbody,AeroplaneController,AeroplaneUserControl4Axis"), 0u) << rows["/MainCar"][4];
    EXPECT_EQ(rows.count("/PlayerCar3/FrontWheel"), 1u);
}

}  // namespace
}  // namespace sky::test
