// Keyboard and gamepad onto the virtual names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/input/devices.h"
#include "platform/input/input.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

// the game's own table, as the window loads it
const ControlScheme& scheme() {
    // Loaded on the first call and then shared by the tests that use it, so the file is read once
    // per run.
    static const ControlScheme s = loadControlScheme(defaultAssetsDir());
    return s;
}

TEST(Keyboard, KeysFeedTheStickLeverAndBrake) {
    test::TestWorld world;
    Input& input = world.engine().service<Input>();
    KeyboardMapper keys(input, scheme());
    // each key, then a second of ticks: the stick's keys have reached where they go by then
    struct Step {
        const char* key;
        bool down;
        float h, v, vertical;
        bool brake;
    };
    const std::vector<Step> steps = {
        {"right", true, 1, 0, 0, false},  {"a", true, 0, 0, 0, false},       {"right", false, -1, 0, 0, false},
        {"a", false, 0, 0, 0, false},     {"w", true, 0, 1, 0, false},       {"down", true, 0, 0, 0, false},
        {"w", false, 0, -1, 0, false},    {"down", false, 0, 0, 0, false},   {"pageup", true, 0, 0, 1, false},
        {"pageup", false, 0, 0, 0, false}, {"f", true, 0, 0, -1, false},     {"f", false, 0, 0, 0, false},
        {"space", true, 0, 0, 0, true},   {"space", false, 0, 0, 0, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.key) + (s.down ? " down" : " up"));
        keys.key(s.key, s.down);
        EXPECT_FLOAT_EQ(input.getAxis("Vertical"), s.vertical) << "the throttle keys act at once";
        EXPECT_EQ(input.getButton("Fire1"), s.brake);
        for (int i = 0; i < 60; ++i) keys.tick(1.0f / 60);
        EXPECT_FLOAT_EQ(input.getAxis("H"), s.h);
        EXPECT_FLOAT_EQ(input.getAxis("V"), s.v);
    }
}

// The stick's keys move it gradually: a tap is a nudge, half a second held is full deflection,
// and let go it comes back in a quarter of a second; the throttle keys still act at once.
TEST(Keyboard, StickKeysRampInAndOut) {
    const float dt = 1.0f / 60;
    struct Case {
        const char* name;
        std::vector<std::pair<float, bool>> presses;  // seconds of ticks (at 1/60) before a press or release of "left"
        float after;                                  // then this many seconds of ticks
        float h;                                      // where the stick is
    };
    const std::vector<Case> cases = {
        {"a tap between two frames nudges it", {{0, true}, {0, false}}, dt, -dt / 0.5f},
        {"a tenth of a second held: a fifth", {{0, true}}, 0.1f, -0.2f},
        {"a quarter second: half way", {{0, true}}, 0.25f, -0.5f},
        {"half a second: full", {{0, true}}, 0.5f, -1},
        {"held longer stays at full", {{0, true}}, 1.5f, -1},
        {"let go after full, 0.15 s: 0.6 of the way back", {{0, true}, {0.5f, false}}, 0.15f, -0.4f},
        {"let go after full, a quarter second: centred", {{0, true}, {0.5f, false}}, 0.25f, 0},
        {"a tap's nudge is gone by the next frames", {{0, true}, {0, false}}, 0.1f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestWorld world;
        Input& input = world.engine().service<Input>();
        KeyboardMapper keys(input, scheme());
        auto ticks = [&](float seconds) {
            for (int i = 0, n = int(std::lround(seconds / dt)); i < n; ++i) keys.tick(dt);
        };
        for (auto [wait, down] : c.presses) {
            ticks(wait);
            keys.key("left", down);
        }
        ticks(c.after);
        EXPECT_NEAR(input.getAxis("H"), c.h, 1e-4);
    }

    test::TestWorld world;
    Input& input = world.engine().service<Input>();
    KeyboardMapper keys(input, scheme());
    // across from one side to the other: back to centre at the out rate, then out at the in rate
    keys.key("left", true);
    for (int i = 0; i < 30; ++i) keys.tick(dt);
    keys.key("left", false);
    keys.key("right", true);
    for (int i = 0; i < 30; ++i) keys.tick(dt);  // a quarter second back, a quarter out
    EXPECT_NEAR(input.getAxis("H"), 0.5f, 1e-4);
    // a stalled frame moves it no more than a short one would
    for (int i = 0; i < 30; ++i) keys.tick(dt);
    keys.key("right", false);
    keys.tick(5);
    EXPECT_NEAR(input.getAxis("H"), 1 - KeyboardMapper::kMaxTick / 0.25f, 1e-4);
    // the window losing focus centres the stick at once: no ticks come in the background
    keys.key("up", true);
    keys.tick(0.2f);
    ASSERT_GT(input.getAxis("V"), 0);
    keys.releaseAll();
    EXPECT_FLOAT_EQ(input.getAxis("V"), 0);
    EXPECT_FLOAT_EQ(input.getAxis("H"), 0);
    // a resting keyboard leaves the stick to others
    input.setAxis("H", 0.3f);
    keys.tick(dt);
    EXPECT_FLOAT_EQ(input.getAxis("H"), 0.3f);
}

// A tap (down and up between two ticks) nudges the stick by the same step whatever the frame
// rate, and a tick that cannot move it (no time passed) keeps it for the next.
TEST(Keyboard, ATapIsTheSameNudgeAtAnyFrameRate) {
    const float step = KeyboardMapper::kTapSeconds / 0.5f;
    struct Case {
        const char* name;
        std::vector<float> ticks;  // seconds of each tick after the tap
    };
    const std::vector<Case> cases = {
        {"60 frames a second", {1.0f / 60}},
        {"10 frames a second", {0.1f}},
        {"240 frames a second", {1.0f / 240}},
        {"a tick of no time first", {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestWorld world;
        Input& input = world.engine().service<Input>();
        KeyboardMapper keys(input, scheme());
        keys.key("left", true);
        keys.key("left", false);
        for (float t : c.ticks) keys.tick(t);
        EXPECT_NEAR(input.getAxis("H"), -step, 1e-5);
    }
}

// The keyboard writes a ramped axis only while its own last value stands there: another device
// that moves the axis has it, a key held takes it on from where that device left it, and a
// keyboard at rest leaves it alone until one of its keys goes down or up.
TEST(Keyboard, TakesTurnsWithTheOtherDevicesOnTheStick) {
    const float dt = 1.0f / 60;
    struct Case {
        const char* name;
        std::function<void(KeyboardMapper&, Input&, std::function<void(float)>)> act;
        float h;
    };
    const std::vector<Case> cases = {
        {"a finger moves it while the let-go stick comes back",
         [](KeyboardMapper& keys, Input& in, auto ticks) {
             keys.key("left", true);
             ticks(0.5f);
             keys.key("left", false);
             ticks(1.0f / 60);
             in.setAxis("H", 0.8f);
             ticks(0.5f);
         },
         0.8f},
        {"a pad centres it under a key held at full: the key builds again",
         [](KeyboardMapper& keys, Input& in, auto ticks) {
             keys.key("left", true);
             ticks(1);
             in.setAxis("H", 0);
             ticks(0.25f);
         },
         -0.5f},
        {"a key pressed after another device moved it goes on from there",
         [](KeyboardMapper& keys, Input& in, auto ticks) {
             in.setAxis("H", -0.3f);
             ticks(0.1f);
             keys.key("left", true);
             ticks(0.1f);
         },
         -0.5f},
        {"let go after another device moved it, it comes back from there",
         [](KeyboardMapper& keys, Input& in, auto ticks) {
             keys.key("left", true);
             ticks(0.5f);
             in.setAxis("H", 0.5f);
             keys.key("left", false);
             ticks(0.05f);
         },
         0.3f},
        {"focus lost after another device moved it leaves its value",
         [](KeyboardMapper& keys, Input& in, auto ticks) {
             keys.key("left", true);
             ticks(0.5f);
             in.setAxis("H", 0.5f);
             keys.releaseAll();
             ticks(0.1f);
         },
         0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestWorld world;
        Input& input = world.engine().service<Input>();
        KeyboardMapper keys(input, scheme());
        auto ticks = [&](float seconds) {
            for (int i = 0, n = int(std::lround(seconds / dt)); i < n; ++i) keys.tick(dt);
        };
        c.act(keys, input, ticks);
        EXPECT_NEAR(input.getAxis("H"), c.h, 1e-4);
    }
}

// In the engine, the keyboard's ramp moves with the frame's input step by the unscaled frame
// time, a stalled frame no further than a short one.
TEST(Keyboard, TheEngineFrameTicksTheRamp) {
    test::TestWorld world;
    Input& input = world.engine().service<Input>();
    KeyboardMapper& keys = world.engine().service<InputDevices>().keyboard();
    keys.key("left", true);
    world.runFor(0.1);
    EXPECT_NEAR(input.getAxis("H"), -0.2f, 1e-4) << "a tenth of a second builds a fifth of the stick";
    world.engine().clock().timeScale = 0;
    world.runFor(0.1);
    EXPECT_NEAR(input.getAxis("H"), -0.4f, 1e-4) << "the keys still move the stick while game time stands";
    world.engine().clock().timeScale = 1;
    world.frameDt = 5;
    world.frame();
    EXPECT_NEAR(input.getAxis("H"), -0.4f - KeyboardMapper::kMaxTick / 0.5f, 1e-4);
}

TEST(Keyboard, KeysReachTheGameByNameAndLetGoOnFocusLoss) {
    test::TestWorld world;
    Input& input = world.engine().service<Input>();
    KeyboardMapper keys(input, scheme());
    keys.key("escape", true);
    keys.key("escape", true);  // auto-repeat is not a new press
    world.frame();
    // The press is read after a frame has run, unlike the held state checked below.
    EXPECT_TRUE(input.getKeyDown("escape"));
    keys.key("left", true);
    keys.key("space", true);
    // Stands in for the key-up events that do not come once focus is lost: "escape", "left" and
    // "space" are all still down here.
    keys.releaseAll();
    EXPECT_FALSE(input.getKey("escape"));
    EXPECT_FLOAT_EQ(input.getAxis("H"), 0);
    EXPECT_FALSE(input.getButton("Fire1"));
}

TEST(Gamepad, DeadZoneAndExpoCurve) {
    struct Case {
        float raw, shaped;
    };
    // Values within 0.15 of the centre give 0, and the rest is stretched back to the full range:
    // (0.575 - 0.15) / 0.85 = 0.5. Half of that plus half of its cube gives 0.3125. Input beyond 1
    // is held at 1, and negative input mirrors positive.
    for (Case c : std::vector<Case>{{0, 0}, {0.15f, 0}, {-0.1f, 0}, {1, 1}, {-1, -1}, {2, 1},
                                    // half-way past the dead zone: 0.5 * 0.5 + 0.5 * 0.125
                                    {0.575f, 0.3125f}, {-0.575f, -0.3125f}}) {
        SCOPED_TRACE(c.raw);
        EXPECT_NEAR(GamepadMapper::shape(c.raw), c.shaped, 1e-5);
    }
    EXPECT_LT(GamepadMapper::shape(0.3f), 0.3f * 0.5f) << "small moves stay gentle";
}

TEST(Gamepad, SticksTriggersAndButtons) {
    test::TestWorld world;
    Input& input = world.engine().service<Input>();
    GamepadMapper pad(input, scheme());
    pad.axis(PadAxis::LeftX, 1);
    pad.axis(PadAxis::LeftY, 1);  // pulled towards the player: the pad reports +y
    EXPECT_FLOAT_EQ(input.getAxis("H"), 1);
    // The sign is turned over on the way in, so pulling the stick back matches the "down" key.
    EXPECT_FLOAT_EQ(input.getAxis("V"), -1);
    pad.axis(PadAxis::RightTrigger, 1);
    EXPECT_FLOAT_EQ(input.getAxis("Vertical"), 1);
    pad.axis(PadAxis::LeftTrigger, 1);
    // Both triggers feed one axis in opposite directions, so 1 and -1 cancel to 0.
    EXPECT_FLOAT_EQ(input.getAxis("Vertical"), 0);
    pad.button(PadButton::A, true);
    EXPECT_TRUE(input.getButton("Fire1"));
    pad.button(PadButton::B, true);
    world.frame();
    EXPECT_TRUE(input.getKeyDown("escape")) << "B is the back key";

    // a resting pad does not overwrite what another device set
    input.setAxis("H", 0.4f);
    // The stick already stood at 1, so this report changes nothing and must not write the axis
    // again. The 0.4 set directly on Input therefore stays.
    pad.axis(PadAxis::LeftX, 1);
    EXPECT_FLOAT_EQ(input.getAxis("H"), 0.4f);

    // The stick still holds V at -1 and A is still down. No further reports will come from the
    // pad, so both must be let go here.
    pad.disconnected();
    EXPECT_FLOAT_EQ(input.getAxis("V"), 0);
    EXPECT_FALSE(input.getButton("Fire1"));
}

TEST(ControlSchemeFile, BrokenTablesNameTheEntryAtFault) {
    struct Case {
        const char* json;
        const char* error;  // the start of it
    };
    for (Case c : {Case{"[1]", "the file: "}, Case{"{", "not JSON"},
                   Case{R"({"keyboard": {"axes": {}}})", "keyboard.axes: a list"},
                   Case{R"({"keyboard": {"axes": [{"positive": ["a"]}]}})", "keyboard.axes[0]: needs an \"axis\""},
                   Case{R"({"keyboard": {"axes": [{"axis": "H", "positive": "a"}]}})", "keyboard.axes[0]: \"positive\""},
                   Case{R"({"keyboard": {"buttons": [{"key": "space"}]}})", "keyboard.buttons[0]: needs a \"key\" and a \"button\""},
                   Case{R"({"keyboard": {"axes": [{"axis": "H", "rampIn": -1}]}})", "keyboard.axes[0]: \"rampIn\" is seconds"},
                   Case{R"({"keyboard": {"axes": [{"axis": "H", "rampOut": "fast"}]}})", "keyboard.axes[0]: \"rampOut\" is seconds"},
                   Case{R"({"gamepad": {"axes": [{"axis": "H", "positive": "rightX"}]}})", "gamepad.axes[0]: no pad control \"rightX\""},
                   Case{R"({"gamepad": {"buttons": [{"pad": "z", "key": "p"}]}})", "gamepad.buttons[0]: no pad button \"z\""},
                   Case{R"({"gamepad": {"buttons": [{"pad": "a"}]}})", "gamepad.buttons[0]: needs a \"button\" or a \"key\""}}) {
        std::string error;
        EXPECT_FALSE(parseControlScheme(c.json, error)) << c.json;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.json << " gave: " << error;
    }
    std::string error;
    EXPECT_TRUE(parseControlScheme("{}", error)) << "an empty table maps nothing: " << error;
}

TEST(ControlSchemeFile, TheTableDecidesWhatKeysAndPadsFeed) {
    std::string error;
    // Names an axis the game's table need not have, moves the brake to "b" and turns the left
    // trigger into a positive direction. The pad's b feeds a button and a key at once.
    auto custom = parseControlScheme(R"({
      "keyboard": { "axes": [ { "axis": "Roll", "positive": ["l"], "negative": ["j"] } ],
                    "buttons": [ { "key": "b", "button": "Fire1" } ] },
      "gamepad": { "axes": [ { "axis": "Roll", "positive": "leftTrigger" } ],
                   "buttons": [ { "pad": "b", "button": "Fire2", "key": "escape" } ] } })", error);
    // The scheme is dereferenced below, so the test has to end here if parsing failed.
    ASSERT_TRUE(custom) << error;
    test::TestWorld world;
    Input& input = world.engine().service<Input>();
    KeyboardMapper keys(input, *custom);
    keys.key("j", true);
    EXPECT_FLOAT_EQ(input.getAxis("Roll"), -1);
    keys.key("space", true);
    world.frame();
    EXPECT_FALSE(input.getButton("Fire1")) << "space is no longer the brake";
    EXPECT_TRUE(input.getKey("space")) << "keys still reach Input by name";
    keys.key("b", true);
    world.frame();
    EXPECT_TRUE(input.getButton("Fire1"));
    GamepadMapper pad(input, *custom);
    pad.axis(PadAxis::LeftTrigger, 1);
    // "j" is still held and had put Roll at -1. The pad's value replaces it and is not added to
    // it, so the axis reads 1 and not 0.
    EXPECT_FLOAT_EQ(input.getAxis("Roll"), 1);
    pad.button(PadButton::B, true);
    world.frame();
    EXPECT_TRUE(input.getButton("Fire2"));
    EXPECT_TRUE(input.getKey("escape"));
    // Letting go of the pad button must release the virtual button it had pressed.
    pad.button(PadButton::B, false);
    world.frame();
    EXPECT_FALSE(input.getButton("Fire2"));
}

TEST(ControlSchemeFile, AMissingTableLogsOnceAndMapsNothing) {
    test::TempDir dir;
    // The capture must exist before the load, or the message would be missed.
    LogCapture log;
    // A missing file gives back an empty scheme instead of an exception, so input simply maps
    // nothing.
    ControlScheme none = loadControlScheme(dir.path());
    EXPECT_TRUE(none.keyAxes.empty() && none.keyButtons.empty() && none.padAxes.empty() && none.padButtons.empty());
    auto texts = log.texts();
    // Ends the test unless there is exactly one line, as the next check reads the first entry.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("input: the control scheme", 0), 0u) << texts[0];
}

// What stands in the table's place is named in the one line; a FIFO is refused, not waited on.
TEST(ControlSchemeFile, AnUnfitTableIsOneLineSayingWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {"missing", "is missing; keys and pads map nothing"},
        {"fifo", "is unreadable: not a regular file; keys and pads map nothing"},
        {"folder", "is unreadable: not a regular file; keys and pads map nothing"},
        {"broken", "is broken: "},
    };
    for (auto [kind, line] : cases) {
        SCOPED_TRACE(kind);
        test::TempDir dir;
        auto path = dir.path() / "input" / "controls.json";
        std::filesystem::create_directories(path.parent_path());
        if (std::string(kind) == "fifo") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        if (std::string(kind) == "folder") std::filesystem::create_directory(path);
        if (std::string(kind) == "broken") test::writeFile(path, "{ not json");
        LogCapture log;
        loadControlScheme(dir.path());
        auto texts = log.texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].rfind("input: the control scheme " + path.string() + " " + line, 0), 0u) << texts[0];
    }
}

}  // namespace
}  // namespace sky
