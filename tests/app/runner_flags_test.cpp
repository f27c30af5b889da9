// Numbers given to the runner's time flags: only values that let a run end are taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/runner.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

std::string fixture(const std::string& name) { return std::string(SKYLANE_SOURCE_DIR) + "/tests/app/fixtures/" + name; }

// Starts the executable once for each row, with the row's flags after a common set. An accepted
// row must exit with 0, a refused one with 2.
TEST(RunnerFlagsTest, TimeFlagsTakeOnlyValuesThatLetTheRunEnd) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // nullptr: accepted
    };
    const char* seconds = "--seconds needs a number of seconds (0 to 1000000)";
    const char* frameDt = "--frame-dt needs a frame length in seconds (0.0001 to 1)";
    // NaN fails every ordered comparison, so a check that only asks whether a value is too small
    // or too large would let it through. The value 1e300 is finite but far over the limit, while 0
    // and 0.0001 sit exactly on the lower bounds and must be accepted.
    const Case cases[] = {
        {{"--seconds", "nan"}, seconds},
        {{"--seconds", "-nan"}, seconds},
        {{"--seconds", "inf"}, seconds},
        {{"--seconds", "1e300"}, seconds},
        {{"--seconds", "-1"}, seconds},
        {{"--seconds", "0"}, nullptr},
        {{"--seconds", "0.05"}, nullptr},
        {{"--frame-dt", "1e-300", "--frames", "1"}, frameDt},
        {{"--frame-dt", "nan", "--frames", "1"}, frameDt},
        {{"--frame-dt", "inf", "--frames", "1"}, frameDt},
        {{"--frame-dt", "0", "--frames", "1"}, frameDt},
        {{"--frame-dt", "2", "--frames", "1"}, frameDt},
        {{"--frame-dt", "0.0001", "--frames", "1"}, nullptr},
    };
    test::TempDir data;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = {"--headless", "--data-dir", data.path().string(), "--scene", fixture("runner.json")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = test::runSkylane(args);
        if (!c.error) {
            EXPECT_EQ(r.status, 0) << r.out;
            continue;
        }
        EXPECT_EQ(r.status, 2);
        // The message has to open the output, directly followed by the usage text, so nothing may
        // be printed before it.
        EXPECT_TRUE(r.out.starts_with(std::string(c.error) + "\nusage: skylane")) << r.out;
    }
}

TEST(RunnerFlagsTest, PrintPrefsKeepsEachKeyOnOneLine) {
    test::TempDir data;
    // The first key holds a real line break and the second a single backslash. They must come out
    // as a backslash with an n, and as two backslashes, which keeps the two cases distinct.
    auto r = test::runSkylane({"--headless", "--data-dir", data.path().string(), "--scene",
                               fixture("runner.json"), "--frames", "1",
                               "--pref", "two\nlines=3", "--pref", "back\\slash=4", "--print-prefs"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "two\\nlines=3"), lines.end()) << r.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "back\\\\slash=4"), lines.end()) << r.out;
    // An unescaped break would leave this line standing alone, looking like a pref of its own.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "lines=3"), lines.end()) << r.out;
}

}  // namespace
}  // namespace sky
