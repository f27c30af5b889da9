// The test-flight scene through the skylane executable, driven by a --script timeline.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/test_world.h"

namespace sky::test {
namespace {

// Plays a recorded take-off through the executable for 14 seconds and reads the final altitude
// from the HUD text it prints.
TEST(TestFlightRunner, ScriptedTakeOffEndsAboveThirty) {
    TempDir data;
    auto [status, out] = runSkylane({"--headless", "--data-dir", data.path().string(), "--scene", "TestFlight",
                                     "--script", std::string(SKYLANE_SOURCE_DIR) + "/tests/flight/fixtures/takeoff_script.json",
                                     "--seconds", "14", "--print-texts"});
    ASSERT_EQ(status, 0) << out;
    std::smatch m;
    // The sign is optional in the pattern, so a plane below zero fails on its height, not on a
    // missing match.
    ASSERT_TRUE(std::regex_search(out, m, std::regex("/MainCar/HUD/AltitudeText: Alt (-?[0-9]+)m\n"))) << out;
    EXPECT_GT(std::stoi(m[1]), 30) << out;
}

}  // namespace
}  // namespace sky::test
