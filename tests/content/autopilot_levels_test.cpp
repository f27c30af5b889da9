// The reference autopilot through the skylane executable: every level on every plane completes
// with every ring collected, at least a star and fuel left; the headless demo reports each game
// second and a summary; a recorded flight replays to the same end.
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_world.h"

namespace sky::test {
namespace {

// Sanitised builds fly ten times slower: there one plane a level keeps CI's time.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// With found false the other fields are only defaults, so a test should check found, or compare
// the outcome, before it trusts the numbers.
struct Summary {
    bool found = false;
    std::string outcome;
    int stars = 0, rings = 0, ringCount = 0;
    double fuelLeft = 0;
};

Summary summaryOf(const std::string& out) {
    // From "Level1 with MainCar: level complete, 3 stars, rings 7/7, fuel left 41.5 s" it takes
    // "level complete", 3, 7, 7 and 41.5. The outcome may itself contain commas; the lazy match
    // ends it where a star count follows.
    static const std::regex line(
        R"(autopilot: summary: Level\d+ with \w+: ([a-z ,]+?), (\d) stars?, rings (\d+)/(\d+), fuel left (-?[0-9.]+) s)");
    std::smatch m;
    Summary s;
    if (!std::regex_search(out, m, line)) return s;
    s.found = true;
    s.outcome = m[1];
    s.stars = std::stoi(m[2]);
    s.rings = std::stoi(m[3]);
    s.ringCount = std::stoi(m[4]);
    s.fuelLeft = std::stod(m[5]);
    return s;
}

// Each flight has its own data folder, so it starts without saved money or levels, and flights can
// run side by side. The folder lasts until the run has returned.
ProcessResult fly(int level, int car, std::vector<std::string> extra = {}) {
    TempDir data;
    std::vector<std::string> args = {"--headless", "--data-dir", data.path().string(), "--pref",
                                     "LevelNo=" + std::to_string(level), "--pref", "CarNo=" + std::to_string(car),
                                     "--scene", "GamePlay", "--autopilot", "--print-prefs"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runSkylane(args);
}

class EveryLevel : public ::testing::TestWithParam<int> {};

TEST_P(EveryLevel, TheAutopilotCompletesItOnEveryPlane) {
    int level = GetParam();
    const std::vector<std::string>& names = gameplayCast().planes;
    int planes = kSanitized ? 1 : int(names.size());
    std::vector<std::future<ProcessResult>> flights;
    // Planes are numbered from 1 but their names from 0, so car 1 is names[0] and flights[0].
    for (int car = 1; car <= planes; ++car)
        flights.push_back(std::async(std::launch::async, [level, car] { return fly(level, car); }));
    for (int car = 1; car <= planes; ++car) {
        // Results are taken in plane order, whichever flight ends first. If an assertion leaves
        // the test early, the futures from std::async still wait for their flights when they are
        // destroyed.
        ProcessResult r = flights[car - 1].get();
        std::string who = names[size_t(car - 1)] + " on level " + std::to_string(level);
        ASSERT_EQ(r.status, 0) << who << "\n" << r.out;
        Summary s = summaryOf(r.out);
        ASSERT_TRUE(s.found) << who << "\n" << r.out;
        EXPECT_EQ(s.outcome, "level complete") << who;
        EXPECT_GE(s.stars, 1) << who;
        EXPECT_GT(s.fuelLeft, 0) << who;
        EXPECT_EQ(s.ringCount, 7) << who;
        EXPECT_EQ(s.rings, 7) << who;
        EXPECT_NE(r.out.find("SavedLevel" + std::to_string(level) + "=1\n"), std::string::npos) << who;
        // The sum holds only because fly starts with an empty data folder: 7 times 500, with
        // nothing carried over.
        EXPECT_NE(r.out.find("MoneyPrize=3500\n"), std::string::npos) << who << ": 500 for each of the seven rings";
    }
}

// Range leaves out its end, so the 1 is added to include the last level: for five levels, Range(1,
// 6) gives 1 to 5.
INSTANTIATE_TEST_SUITE_P(Autopilot, EveryLevel, ::testing::Range(1, gameplayCast().levels + 1));

// The approach must not hinge on one frame's arithmetic: at any frame length level one lands
// straight in, well before a go-around's 165 s.
TEST(AutopilotFrameLength, LevelOneLandsWithinTwoAndAHalfMinutesAtEveryFrameLength) {
    const char* lengths[] = {"0.016", "0.0173", "0.02", "0.0219", "0.025", "0.0287", "0.03", "0.033"};
    std::vector<std::future<ProcessResult>> flights;
    // The 150 s limit lies below the time of a go-around, so a flight that needs a second approach
    // ends without a summary and fails.
    for (const char* dt : lengths)
        flights.push_back(std::async(std::launch::async, [dt] { return fly(1, 1, {"--frame-dt", dt, "--seconds", "150"}); }));
    for (size_t i = 0; i < flights.size(); ++i) {
        ProcessResult r = flights[i].get();
        std::string who = std::string("--frame-dt ") + lengths[i];
        ASSERT_EQ(r.status, 0) << who << "\n" << r.out;
        Summary s = summaryOf(r.out);
        ASSERT_TRUE(s.found) << who << ": not landed within 150 s\n" << r.out;
        EXPECT_EQ(s.outcome, "level complete") << who;
        EXPECT_NE(r.out.find("SavedLevel1=1\n"), std::string::npos) << who;
    }
}

TEST(AutopilotDemo, HeadlessDemoFliesLevelOneWithMainCarAndReportsEachSecond) {
    auto [status, out] = runSkylane({"--headless", "--demo"});
    ASSERT_EQ(status, 0) << out;
    Summary s = summaryOf(out);
    ASSERT_TRUE(s.found) << out;
    EXPECT_EQ(s.outcome, "level complete");
    EXPECT_NE(out.find("summary: Level1 with MainCar: level complete, 3 stars"), std::string::npos) << out;
    std::regex second(R"(autopilot: Level1, (\d+) s, \d+ km/h, Alt -?\d+m, fuel -?\d+ s, rings \d/7, )");
    // Starting from -1 makes the first report second 0. A gap or a repeated second then fails the
    // comparison in the loop.
    int lines = 0, last = -1;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), second); it != std::sregex_iterator(); ++it) {
        int t = std::stoi((*it)[1]);
        EXPECT_EQ(t, last + 1) << "one line a game second";
        // Set to the second just read even after a mismatch, so one gap is reported once and not
        // again for each later line.
        last = t;
        ++lines;
    }
    // Guards the loop above, which would pass with no matching lines at all.
    EXPECT_GT(lines, 30);
}

TEST(LandingReport, TheCompletePanelShowsTheTouchdownUnderTheStars) {
    ProcessResult r = fly(3, 2, {"--print-texts"});
    ASSERT_EQ(summaryOf(r.out).outcome, "level complete") << r.out;
    std::smatch m;
    // The pattern allows no minus sign, so the second number is a plain distance and one upper
    // limit covers both sides of the centre line.
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(/Canvas/Complete/LandingReport: Touchdown ([0-9.]+) m/s down, ([0-9.]+) m from the centre line\n)")))
        << r.out;
    EXPECT_GT(std::stod(m[1]), 0);
    EXPECT_LT(std::stod(m[1]), 8) << "a landing, not a fall";
    // Half of the runway's 45 m, as the distance is measured from its middle.
    EXPECT_LT(std::stod(m[2]), 22.5) << "on the runway, 45 m wide";
}

// A recording keeps the frame length it was flown at: replayed without --frame-dt it flies at
// that one; replayed at another, the runner says so.
TEST(AutopilotRecording, ARecordedFlightReplaysToTheSameLanding) {
    struct Case {
        const char* name;
        std::vector<std::string> recordAt, replayAt;
        // When false, only the runner's notice is checked and not how the replay ends.
        bool sameLanding;
    };
    const Case cases[] = {
        {"the default frame", {}, {}, true},
        {"recorded at 50 frames a second", {"--frame-dt", "0.02"}, {}, true},
        {"replayed at another frame length", {"--frame-dt", "0.02"}, {"--frame-dt", "0.0166666667"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string script = (dir.path() / "flight.json").string();
        std::vector<std::string> record = {"--record", script};
        record.insert(record.end(), c.recordAt.begin(), c.recordAt.end());
        ProcessResult flown = fly(5, 3, record);
        ASSERT_EQ(summaryOf(flown.out).outcome, "level complete") << flown.out;

        // The replay gets a new data folder, so the money and the saved level checked below must
        // come from the replay and not from the recorded flight.
        TempDir data;
        std::vector<std::string> args = {"--headless", "--data-dir", data.path().string(), "--pref", "LevelNo=5", "--pref",
                                         "CarNo=3", "--scene", "GamePlay", "--script", script, "--seconds", "900",
                                         "--print-prefs"};
        args.insert(args.end(), c.replayAt.begin(), c.replayAt.end());
        auto [status, out] = runSkylane(args);
        ASSERT_EQ(status, 0) << out;
        bool told = out.find("was recorded at --frame-dt 0.020000; played at 0.016667, it flies differently") != std::string::npos;
        // In the second case the missing notice shows that the replay took 0.02 from the
        // recording. In the third, 0.0166666667 was asked for and is printed as 0.016667.
        EXPECT_EQ(told, !c.sameLanding) << out;
        if (!c.sameLanding) continue;
        EXPECT_NE(out.find("Planee Stoppppppppppppppppp"), std::string::npos) << out;
        EXPECT_NE(out.find("SavedLevel5=1\n"), std::string::npos) << out;
        EXPECT_NE(out.find("MoneyPrize=3500\n"), std::string::npos) << out;
    }
}

TEST(AutopilotRunner, RecordWithoutTheAutopilotIsRefused) {
    auto [status, out] = runSkylane({"--headless", "--record", "x.json"});
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("--record needs --autopilot"), std::string::npos) << out;
}

}  // namespace
}  // namespace sky::test
