/*
 * Checks the preferences service as an engine hands it out, with each test world standing for one
 * run of the game. A world built over the data folder of an earlier one must see the earlier
 * values, while two worlds built with no configuration must not see each other's.
 */
#include <gtest/gtest.h>

#include "platform/storage/prefs.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {
namespace fs = std::filesystem;

EngineConfig withData(const fs::path& dir) {
    EngineConfig config;
    config.dataDir = dir;
    return config;
}

TEST(PrefsServiceTest, ValuesReachTheNextRunThroughTheDataFolder) {
    test::TempDir data;
    {
        test::TestWorld world(withData(data.path()));
        auto& prefs = world.engine().service<Prefs>();
        EXPECT_EQ(prefs.getInt("MoneyPrize", 0), 0);
        prefs.setInt("MoneyPrize", 2500);
        prefs.setInt("SavedLevel3", 1);
    }
    // The first world is destroyed by now, so the values can only come from the folder.
    test::TestWorld next(withData(data.path()));
    EXPECT_EQ(next.engine().service<Prefs>().all(), (PrefsMap{{"MoneyPrize", 2500}, {"SavedLevel3", 1}}));
    // Beside the house-ad cache, never in it: the cache's age sweep must not reach progress.
    EXPECT_TRUE(fs::is_regular_file(data.path() / "prefs.sqlite3"));
    EXPECT_EQ(next.engine().service<Prefs>().store().path(), data.path() / "prefs.sqlite3");
    EXPECT_TRUE(next.log.lines().empty());
}

TEST(PrefsServiceTest, EachEngineHasItsOwnStore) {
    test::TestWorld first;
    test::TestWorld second;
    first.engine().service<Prefs>().setInt("CarNo", 4);
    EXPECT_EQ(second.engine().service<Prefs>().getInt("CarNo", 0), 0);
    EXPECT_EQ(&first.engine().service<Prefs>(), &first.engine().service<Prefs>());
}

}  // namespace
}  // namespace sky
