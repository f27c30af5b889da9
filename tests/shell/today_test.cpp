// The device's date as a run fixes it: Device::parseDate and the runner's --today.
#include <gtest/gtest.h>

#include "platform/device/device.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

// The format is strict as well as the calendar: four, two and two digits with hyphens and nothing
// before or after them. Years run from 1 to 9999, and 29 February passes in 2024 but not in 2023.
TEST(Today, ParsesRealCalendarDaysOnly) {
    struct Case {
        const char* text;
        bool ok;
        int y, m, d;
    };
    const Case cases[] = {
        {"2024-06-15", true, 2024, 6, 15}, {"2024-02-29", true, 2024, 2, 29}, {"0001-01-01", true, 1, 1, 1},
        {"9999-12-31", true, 9999, 12, 31}, {"2023-02-29", false, 0, 0, 0}, {"2024-04-31", false, 0, 0, 0},
        {"2024-13-01", false, 0, 0, 0},     {"2024-00-10", false, 0, 0, 0}, {"0000-01-01", false, 0, 0, 0},
        {"2024-6-15", false, 0, 0, 0},      {"2024/06/15", false, 0, 0, 0}, {" 2024-06-15", false, 0, 0, 0},
        {"2024-06-15x", false, 0, 0, 0},    {"+024-06-15", false, 0, 0, 0}, {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto date = Device::parseDate(c.text);
        // Ends the test on a mismatch, so the fields below are read only when a date was expected
        // and returned.
        ASSERT_EQ(date.has_value(), c.ok);
        // A refused text has no fields; the zeros in its row are just filler.
        if (!date) continue;
        EXPECT_EQ(date->year, c.y);
        EXPECT_EQ(date->month, c.m);
        EXPECT_EQ(date->day, c.d);
        EXPECT_EQ(date->hour, 0);
    }
}

TEST(Today, TheRunnerFixesTheDateTheGateCountsFrom) {
    test::TempDir dir;
    test::writeFile(dir.path() / "gate.json", R"([
        {"at": 0.2, "dropdown": "/Canvas/AgeGate/Month", "value": 6},
        {"at": 0.2, "dropdown": "/Canvas/AgeGate/Day", "value": 16},
        {"at": 0.2, "dropdown": "/Canvas/AgeGate/Year", "value": 62},
        {"at": 0.5, "press": "/Canvas/AgeGate/Confirm"} ])");
    struct Case {
        const char* today;
        const char* age;
    };
    // The chosen birthday falls on 16 June, so moving the date by one day raises the saved age
    // from 12 to 13. The line end in the expected text keeps 12 from matching a longer number.
    for (const Case& c : {Case{"2024-06-15", "SavedAge=12\n"}, Case{"2024-06-16", "SavedAge=13\n"}}) {
        SCOPED_TRACE(c.today);
        // A new data folder for each run: an age saved by the first would keep the gate from
        // opening in the second.
        test::TempDir data;
        auto [status, out] = test::runSkylane({"--headless", "--data-dir", data.path().string(), "--scene", "Launch",
                                               "--today", c.today, "--script", (dir.path() / "gate.json").string(),
                                               "--seconds", "1", "--print-prefs"});
        ASSERT_EQ(status, 0) << out;
        EXPECT_NE(out.find(c.age), std::string::npos) << out;
    }
}

TEST(Today, TheRunnerRefusesWhatIsNoDate) {
    // The first is well formed but no real day, the second is no date at all, and the third
    // carries a time after a good date.
    for (const char* bad : {"2024-02-30", "tomorrow", "2024-06-15T00:00"}) {
        SCOPED_TRACE(bad);
        auto [status, out] = test::runSkylane({"--headless", "--today", bad, "--frames", "1"});
        EXPECT_EQ(status, 2);
        EXPECT_NE(out.find("--today needs a date YYYY-MM-DD"), std::string::npos) << out;
    }
    // The option as the last argument has no value to read; it must end with the same status as a
    // bad one.
    auto [status, out] = test::runSkylane({"--headless", "--today"});
    EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace sky
