// Scripted input: timing of each action, and clicks that reach components after their start().
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/input/input.h"
#include "platform/ui/script.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

// Writes down the order in which its own start() and Click() run, so a test can tell which came
// first. It is registered under the name "Order", and the button in the JSON reaches Click()
// through the text "Order.Click".
class Order : public Component {
public:
    std::vector<std::string> seen;
    void start() override { seen.push_back("start"); }
    void Click() { seen.push_back("click"); }
};

TEST(InputScript, AClickOnTheFirstFrameComesAfterStart) {
    test::TestWorld world;
    world.engine().registry().add<Order>("Order").method("Click", &Order::Click);
    world.loadJson(R"({"objects":[{"name":"O","components":[{"type":"Order"}]},
        {"name":"Go","components":[{"type":"Button","onClick":[{"target":"@/O","call":"Order.Click"}]}]}]})");
    // The press is due at time 0 and the script is set before any frame has run, so it falls in
    // the same frame that first calls start() on the components. A click sent ahead of start()
    // would give {"click", "start"}.
    world.engine().service<InputScript>().setActions(parseInputScript(Json::parse(R"([{"at":0,"press":"/Go"}])")));
    world.frame();
    EXPECT_EQ(world.component<Order>("/O").seen, (std::vector<std::string>{"start", "click"}));
}

TEST(InputScript, KeysGoDownForOneFrameAndAxesHold) {
    test::TestWorld world;
    world.loadJson(R"({"objects":[]})");
    world.engine().service<InputScript>().setActions(parseInputScript(Json::parse(
        R"([{"at":0,"key":"escape"},{"at":0,"axis":"Vertical","value":1},{"at":0.05,"button":"Fire1","down":true}])")));
    auto& input = world.engine().service<Input>();
    world.frame();
    EXPECT_TRUE(input.getKeyDown("escape"));
    EXPECT_FLOAT_EQ(input.getAxis("Vertical"), 1.0f);
    world.frame();
    EXPECT_FALSE(input.getKeyDown("escape"));
    // Two frames of 1/60 s make 0.033 s, short of the 0.05 s this button waits for; three make
    // 3/60 = 0.05.
    EXPECT_FALSE(input.getButtonDown("Fire1"));
    world.frame();  // 0.05 s reached on the third frame
    EXPECT_TRUE(input.getButtonDown("Fire1"));
    world.frame();
    EXPECT_FALSE(input.getButtonDown("Fire1"));
    // getButtonDown tells of the frame of the press, getButton of the button being held.
    // "down":true holds it, and no later entry lets it go.
    EXPECT_TRUE(input.getButton("Fire1"));
}

// Runs each bad script through the parser and compares the whole message. The number in it is the
// entry's place in the list, counted from 0, so a fault after one good entry reads "action 1".
// 2147483648 is one past the largest int and 1e39 is past the largest float, about 3.4e38, while
// 1e38 would fit a float but not an option number. A frame length counts in first place alone:
// further down, the entry is read as an action and fails for want of "at".
TEST(InputScript, MalformedActionsNameTheirEntry) {
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"at":1})", "a script is a JSON list of actions"},
        {R"([{"press":"/A"}])", "action 0: \"at\" is a time in seconds"},
        {R"([{"at":1,"axis":"H"}])", "action 0: \"value\" is a number"},
        {R"([{"at":1,"press":"/A"},{"at":2,"button":"Fire1"}])", "action 1: \"down\" is true or false"},
        {R"([{"at":1,"pointer":[1]}])", "action 0: \"pointer\" is [x, y]"},
        {R"([{"at":1,"pointer":[1,2],"held":true},{"at":2,"pointer":[1,2],"held":"yes"}])", "action 1: \"held\" is true or false"},
        {R"([{"at":1,"jump":true}])", "action 0: expected press, axis, button, key, dropdown or pointer"},
        // Numbers beyond what they feed: an option number, a float axis, float pointer coordinates.
        {R"([{"at":1,"dropdown":"/D","value":1e38}])", "action 0: \"value\" is an option number, 0 to 2147483647: 1e+38"},
        {R"([{"at":1,"dropdown":"/D","value":2147483648}])", "action 0: \"value\" is an option number, 0 to 2147483647: 2147483648"},
        {R"([{"at":1,"dropdown":"/D","value":2.5}])", "action 0: \"value\" is an option number, 0 to 2147483647: 2.5"},
        {R"([{"at":1,"dropdown":"/D","value":-1}])", "action 0: \"value\" is an option number, 0 to 2147483647: -1"},
        {R"([{"at":1,"dropdown":"/D","value":"3"}])", "action 0: \"value\" is a number"},
        {R"([{"at":1,"axis":"H","value":1e39}])", "action 0: \"value\" is out of range: 1e+39"},
        {R"([{"at":1,"pointer":[1e39,2]}])", "action 0: \"pointer\" x is out of range: 1e+39"},
        {R"([{"at":1,"pointer":[1,-1e300]}])", "action 0: \"pointer\" y is out of range: -1e+300"},
        // a recording's frame length, first in the list
        {R"([{"frameDt":0},{"at":1,"press":"/A"}])", "action 0: \"frameDt\" is a frame length in seconds (0.0001 to 1)"},
        {R"([{"frameDt":"1/60"}])", "action 0: \"frameDt\" is a frame length in seconds (0.0001 to 1)"},
        {R"([{"at":1,"press":"/A"},{"frameDt":0.02}])", "action 1: \"at\" is a time in seconds"},
    };
    for (const Case& c : cases) {
        try {
            parseInputScript(Json::parse(c.json));
            // Reached when the parser takes the script without throwing; without this line such a
            // case would pass unnoticed.
            ADD_FAILURE() << c.json;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

// A recording opens with the frame length it was made at; a script without one reads as before.
TEST(InputScript, ARecordingsFrameLengthIsReadAndOlderScriptsHaveNone) {
    Json recorded = Json::parse(R"([{"frameDt":0.02},{"at":1,"press":"/A"}])");
    // Two entries give one action, as the frame length is a setting and is not played.
    EXPECT_EQ(parseInputScript(recorded).size(), 1u);
    EXPECT_EQ(inputScriptFrameDt(recorded), 0.02);
    Json older = Json::parse(R"([{"at":1,"press":"/A"}])");
    EXPECT_EQ(parseInputScript(older).size(), 1u);
    EXPECT_EQ(inputScriptFrameDt(older), std::nullopt);
}

TEST(InputScript, AFaultyFileNamesTheFileAndTheEntryAndOnlyRegularFilesAreRead) {
    test::TempDir dir;
    auto file = dir.path() / "s.json";
    test::writeFile(file, R"([{"at":0,"pointer":[1,2],"held":"yes"}])");
    // The first entry is valid and the second is not, so the expected message must carry both the
    // path and the place, action 1.
    auto huge = dir.path() / "huge.json";
    test::writeFile(huge, R"([{"at":0,"dropdown":"/D","value":2},{"at":1,"dropdown":"/D","value":1e38}])");
    auto fifo = dir.path() / "fifo.json";
    // A FIFO opened for reading normally blocks until something opens it for writing, so a loader
    // that opened it before looking at its type would hang here. ASSERT ends the test if it cannot
    // be made, as its case below needs it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {file, file.string() + ": action 0: \"held\" is true or false"},
        {huge, huge.string() + ": action 1: \"value\" is an option number, 0 to 2147483647: 1e+38"},
        {fifo, fifo.string() + ": not a regular file"},  // and no wait for a writer
        {dir.path(), dir.path().string() + ": not a regular file"},
        {dir.path() / "none.json", "cannot open " + (dir.path() / "none.json").string()},
    };
    for (const auto& [path, error] : cases) {
        try {
            loadInputScript(path);
            ADD_FAILURE() << path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), error);
        }
    }
}

}  // namespace
}  // namespace sky
