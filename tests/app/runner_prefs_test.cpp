// Saved progress through the executable: what cannot be saved at exit is named on the way out,
// and a flight from the largest money saves the largest money.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>

#include "platform/storage/prefs.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

class RunnerPrefsTest : public ::testing::Test {
protected:
    test::TempDir data;
    std::filesystem::path file = data.path() / "prefs.sqlite3";
    std::vector<std::string> base() { return {"--headless", "--data-dir", data.path().string()}; }
    std::string fixture() { return std::string(SKYLANE_SOURCE_DIR) + "/tests/app/fixtures/runner.json"; }
};

TEST_F(RunnerPrefsTest, ALockedDatabaseAtExitPrintsWhatWasNotSaved) {
    {
        PrefsStore store;
        ASSERT_TRUE(store.open(file));
        store.setInt("SavedLevel1", 1);
    }
    // Another writer holds the lock for the whole run.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto args = base();
    for (const std::string& a : std::vector<std::string>{"--scene", fixture(), "--seconds", "1.5", "--pref",
                                                        "MoneyPrize=1500", "--pref", "CarNo=2"})
        args.push_back(a);
    test::ProcessResult r = test::runSkylane(args);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("[error] prefs: cannot save MoneyPrize = 1500 (database is locked); it is kept in memory "
                         "and tried again\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("[error] prefs: could not save CarNo = 2, MoneyPrize = 1500 before closing (database is "
                         "locked)\n"),
              std::string::npos)
        << r.out;
    PrefsStore store;
    ASSERT_TRUE(store.open(file));
    EXPECT_EQ(store.all(), (PrefsMap{{"SavedLevel1", 1}}));
}

// The rings of level 1 add nothing to money already at the top, and the landing saves the top.
TEST_F(RunnerPrefsTest, AFlightFromTheLargestMoneySavesTheLargestMoney) {
    auto args = base();
    for (const char* a : {"--scene", "GamePlay", "--pref", "LevelNo=1", "--pref", "CarNo=1", "--pref",
                          "MoneyPrize=2147483647", "--autopilot", "--seconds", "150", "--print-prefs"})
        args.push_back(a);
    test::ProcessResult r = test::runSkylane(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Planee Stoppppppppppppppppp"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nMoneyPrize=2147483647\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nSavedLevel1=1\n"), std::string::npos) << r.out;
    PrefsStore store;
    ASSERT_TRUE(store.open(file));
    EXPECT_EQ(store.getInt("MoneyPrize", 0), INT_MAX);
    EXPECT_EQ(store.getInt("SavedLevel1", 0), 1);
}

}  // namespace
}  // namespace sky
