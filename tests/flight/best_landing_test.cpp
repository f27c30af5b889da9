// The best landing of a level: this flight's touchdown is kept only when it scores better than
// the kept one, and the complete panel shows the best with a note when this one beat it.
#include <gtest/gtest.h>

#include <regex>

#include "flight/best_landing.h"
#include "tests/flight/gameplay_fixture.h"

namespace sky::test {
namespace {

TEST(BestLanding, ScoresSinkAndOffsetAndPrintsTenths) {
    // a metre a second of sink weighs as five metres off the centre line
    EXPECT_LT((Touchdown{1000, 0}).score(), (Touchdown{1001, 0}).score());
    EXPECT_LT((Touchdown{1000, 4999}).score(), (Touchdown{2000, 0}).score());
    EXPECT_LT((Touchdown{2000, 0}).score(), (Touchdown{1000, 5001}).score());
    EXPECT_EQ((Touchdown{1149, 850}).text(), "Best: 1.1 m/s, 0.9 m");
    EXPECT_EQ((Touchdown{1150, 0}).text(), "Best: 1.2 m/s, 0.0 m");
    EXPECT_EQ((Touchdown{12345, 22499}).text(), "Best: 12.3 m/s, 22.5 m");
}

struct Flown {
    std::string out;
    bool newBest = false;
    std::string best, report;
    int sink = -1, offset = -1;  // the keys after the flight
};

// Level 1's recorded flight through the game, on a data folder, with keys set before it.
Flown flyLevel1(const TempDir& data, std::vector<std::string> prefs = {}) {
    std::vector<std::string> args = {"--headless", "--data-dir", data.path().string(), "--ads", "nofill", "--pref",
                                     "LevelNo=1", "--pref", "CarNo=1", "--scene", "GamePlay", "--script",
                                     std::string(SKYLANE_SOURCE_DIR) + "/tests/data/level1_maincar.json", "--seconds",
                                     "100", "--print-prefs", "--print-texts", "--print-active", "/Canvas/Complete/NewBest"};
    for (const std::string& p : prefs) args.insert(args.end(), {"--pref", p});
    ProcessResult r = runSkylane(args);
    EXPECT_EQ(r.status, 0) << r.out;
    Flown f;
    f.out = r.out;
    std::smatch m;
    if (std::regex_search(r.out, m, std::regex(R"(\nBestSink1=(-?\d+)\n)"))) f.sink = std::stoi(m[1]);
    if (std::regex_search(r.out, m, std::regex(R"(\nBestOffset1=(-?\d+)\n)"))) f.offset = std::stoi(m[1]);
    if (std::regex_search(r.out, m, std::regex(R"(/Canvas/Complete/BestLanding: ([^\n]*)\n)"))) f.best = m[1];
    if (std::regex_search(r.out, m, std::regex(R"(/Canvas/Complete/LandingReport: Touchdown ([0-9.]+) m/s down, ([0-9.]+) m)")))
        f.report = "Best: " + std::string(m[1]) + " m/s, " + std::string(m[2]) + " m";
    f.newBest = r.out.find("/Canvas/Complete/NewBest active\n") != std::string::npos;
    return f;
}

TEST(BestLanding, IsKeptOnlyWhenBetter) {
    TempDir data;
    Flown first = flyLevel1(data);
    ASSERT_NE(first.out.find("SavedLevel1=1\n"), std::string::npos) << first.out;
    ASSERT_FALSE(first.report.empty()) << first.out;
    EXPECT_TRUE(first.newBest) << "the first landing of a level is its best";
    EXPECT_EQ(first.best, first.report) << "the panel shows this landing's figures as the best";
    ASSERT_GT(first.sink, 0);
    ASSERT_GE(first.offset, 0);
    Touchdown flown{first.sink, first.offset};

    Flown again = flyLevel1(data);
    EXPECT_FALSE(again.newBest) << "the same landing again does not beat itself";
    EXPECT_EQ(again.sink, first.sink);
    EXPECT_EQ(again.offset, first.offset);
    EXPECT_EQ(again.best, first.best);

    struct Case {
        const char* what;
        int sink, offset;  // kept before the flight
        bool better;
    };
    const Case cases[] = {
        {"a softer landing kept", 500, 100, false},
        {"the same sink, nearer the line", flown.sinkMm, flown.offsetMm > 0 ? flown.offsetMm - 1 : 0, false},
        {"a harder landing kept", 4000, 9000, true},
        {"the same sink, further off", flown.sinkMm, flown.offsetMm + 10, true},
        {"a damaged key", -5, 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir fresh;
        Flown f = flyLevel1(fresh, {"BestSink1=" + std::to_string(c.sink), "BestOffset1=" + std::to_string(c.offset)});
        EXPECT_EQ(f.newBest, c.better);
        Touchdown kept = c.better ? flown : Touchdown{c.sink, c.offset};
        EXPECT_EQ(f.sink, kept.sinkMm);
        EXPECT_EQ(f.offset, kept.offsetMm);
        EXPECT_EQ(f.best, kept.text());
    }
}

// A stop in the zone without a touchdown on a runway (put there, not landed) keeps nothing and
// shows the level's best, if it has one.
TEST(BestLanding, AStopWithoutATouchdownKeepsNothing) {
    for (bool keptBefore : {false, true}) {
        SCOPED_TRACE(keptBefore ? "with a best kept" : "with none");
        GameplayOptions options;
        if (keptBefore) options.prefs = {{"BestSink1", 1234}, {"BestOffset1", 560}};
        GameplayWorld g(options);
        g.coastInZone(0);
        ASSERT_TRUE(g.runUntil([&] { return g.shown("/Canvas/Complete"); }, 4));
        EXPECT_FALSE(g.shown("/Canvas/Complete/NewBest"));
        EXPECT_EQ(g.text("/Canvas/Complete/BestLanding"), keptBefore ? "Best: 1.2 m/s, 0.6 m" : "");
        EXPECT_EQ(g.prefs().getInt("BestSink1", -1), keptBefore ? 1234 : -1);
        EXPECT_EQ(g.prefs().getInt("BestOffset1", -1), keptBefore ? 560 : -1);
    }
}

}  // namespace
}  // namespace sky::test
