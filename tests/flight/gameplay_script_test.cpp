// The committed input scripts that complete level 1 with MainCar, replayed through the skylane
// executable as a player's recorded inputs. SKYLANE_WRITE_SCRIPTS=1 records them again (after a
// change to the flight model or the level) from the test pilot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/flight/gameplay_fixture.h"

namespace sky::test {
namespace {

const std::string kLevelOneScript = std::string(SKYLANE_SOURCE_DIR) + "/tests/data/level1_maincar.json";

TEST(GameplayScript, RecordedFlightOfTheTestPilot) {
    if (!std::getenv("SKYLANE_WRITE_SCRIPTS")) GTEST_SKIP() << "set SKYLANE_WRITE_SCRIPTS=1 to record the scripts again";
    GameplayWorld g;
    GameplayPilot& pilot = g.pilot();
    pilot.record = true;
    ASSERT_TRUE(g.runUntil([&] { return g.controller().levelComplete; }, 200));
    pilot.write(kLevelOneScript);
}

TEST(GameplayScript, LevelOneWithMainCarEndsCompleted) {
    TempDir data;
    auto [status, out] = runSkylane({"--headless", "--data-dir", data.path().string(), "--pref", "LevelNo=1", "--pref",
                                     "CarNo=1", "--scene", "GamePlay", "--script", kLevelOneScript, "--print-prefs"});
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Planee Stoppppppppppppppppp"), std::string::npos) << out;
    EXPECT_NE(out.find("MoneyPrize=3500\n"), std::string::npos) << out;
    ASSERT_GE(out.size(), 14u);
    EXPECT_EQ(out.substr(out.size() - 14), "SavedLevel1=1\n") << out;
}

}  // namespace
}  // namespace sky::test
