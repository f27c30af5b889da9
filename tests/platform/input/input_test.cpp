// Holds by source: keyboard, pads and on-screen buttons feed the same names without one
// device's release lifting another's hold.
#include <gtest/gtest.h>

#include "platform/input/devices.h"
#include "platform/input/input.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

TEST(InputSources, AButtonIsHeldUntilItsLastSourceLetsGo) {
    test::TestWorld world;
    Input& input = world.engine().service<Input>();
    Input::Source keyboard = input.newSource(), pad = input.newSource();
    ASSERT_NE(keyboard, pad);

    // The calls record who holds the name; the went-down and went-up answers are read after
    // world.frame(), which turns a change of hold into an edge that lasts for one frame.
    input.pressButton("Fire1", keyboard);
    world.frame();
    EXPECT_TRUE(input.getButtonDown("Fire1"));
    input.pressButton("Fire1", pad);
    world.frame();
    // Two sources now hold Fire1, but the name went from up to down only once, on the keyboard's
    // press.
    EXPECT_FALSE(input.getButtonDown("Fire1")) << "already held: no second went-down";

    input.releaseButton("Fire1", keyboard);
    world.frame();
    EXPECT_TRUE(input.getButton("Fire1")) << "the pad still holds it";
    EXPECT_FALSE(input.getButtonUp("Fire1"));

    input.releaseButton("Fire1", keyboard);  // a second release from the same source changes nothing
    input.releaseButton("Fire1");            // nor one from a source that never pressed
    world.frame();
    EXPECT_TRUE(input.getButton("Fire1"));

    input.releaseButton("Fire1", pad);
    world.frame();
    EXPECT_FALSE(input.getButton("Fire1"));
    EXPECT_TRUE(input.getButtonUp("Fire1"));
    world.frame();
    EXPECT_FALSE(input.getButtonUp("Fire1"));

    // no source named: one default hold, as before
    input.pressButton("Fire1");
    // Holds are a set, not a count: two presses from the same source need one release. The check
    // below runs without a frame, so getButton follows the holds at once, unlike the edges.
    input.pressButton("Fire1");
    input.releaseButton("Fire1");
    EXPECT_FALSE(input.getButton("Fire1"));
}

TEST(InputSources, KeysAndReleasingASource) {
    test::TestWorld world;
    Input& input = world.engine().service<Input>();
    Input::Source a = input.newSource(), b = input.newSource();
    input.pressKey("escape", a);
    input.pressButton("Fire1", a);
    world.frame();
    EXPECT_TRUE(input.getKeyDown("escape"));
    input.pressKey("escape", b);
    world.frame();
    EXPECT_FALSE(input.getKeyDown("escape"));
    // Dropping b's hold leaves a's, so the key still reads as held straight away.
    input.releaseKey("escape", b);
    EXPECT_TRUE(input.getKey("escape"));

    // One call lifts both the key and the button that a held, and the button's release still shows
    // up as a normal went-up edge on the next frame.
    input.releaseSource(a);
    world.frame();
    EXPECT_FALSE(input.getKey("escape"));
    EXPECT_FALSE(input.getButton("Fire1"));
    EXPECT_TRUE(input.getButtonUp("Fire1"));
}

TEST(InputSources, ReleasingAButtonForAllSources) {
    test::TestWorld world;
    Input& input = world.engine().service<Input>();
    Input::Source a = input.newSource(), b = input.newSource();
    input.pressButton("Fire1", a);
    input.pressButton("Fire1", b);
    input.pressButton("Fire1");
    input.pressButton("Jump", a);
    world.frame();
    input.releaseButtonForAllSources("Fire1");
    input.releaseButtonForAllSources("Fire2");  // held by nobody: nothing happens
    world.frame();
    EXPECT_FALSE(input.getButton("Fire1"));
    EXPECT_TRUE(input.getButtonUp("Fire1"));
    EXPECT_FALSE(input.getButtonUp("Fire2"));
    EXPECT_TRUE(input.getButton("Jump")) << "other buttons keep their holds";
    // Source numbers are handed out in sequence, so getting b + 1 here shows that releasing for
    // all sources did not take a number for itself.
    EXPECT_EQ(input.newSource(), b + 1) << "no source used up";

    // If holds were counted, this release would push the count below zero and swallow the press
    // that follows.
    input.releaseButton("Fire1", b);  // a late release of a hold already gone changes nothing
    input.pressButton("Fire1", a);
    world.frame();
    EXPECT_TRUE(input.getButtonDown("Fire1")) << "the next press counts";
    EXPECT_FALSE(input.getButtonUp("Fire1"));
}

TEST(InputSources, KeyboardPadsAndTheirUnplugging) {
    test::TestWorld world;
    Input& input = world.engine().service<Input>();
    // Both mappers feed the same Input, so the checks below show how their holds and axes combine.
    // No frame runs in this test; getButton, getKey and getAxis answer at once.
    KeyboardMapper keys(input);
    GamepadMapper pads(input);

    keys.key("space", true);
    pads.button(7, PadButton::A, true);
    keys.key("space", false);
    EXPECT_TRUE(input.getButton("Fire1")) << "the pad's A still brakes";
    pads.button(7, PadButton::B, true);
    keys.key("escape", true);
    // Unplugging lifts what pad 7 held, and with space already released nothing holds Fire1 any
    // more. The keyboard's escape is a hold of its own and must survive.
    pads.disconnected(7);
    EXPECT_FALSE(input.getButton("Fire1"));
    EXPECT_TRUE(input.getKey("escape")) << "the key is still down";
    keys.key("escape", false);

    // two pads: the one pushed further steers; unplugging the other leaves it in charge
    pads.axis(1, PadAxis::LeftX, 1);
    // The size of the push decides, not its sign: 1 beats 0.5, so H stays at 1 until pad 1 goes.
    // Then pad 2's value counts, passed through shape().
    pads.axis(2, PadAxis::LeftX, -0.5f);
    EXPECT_FLOAT_EQ(input.getAxis("H"), 1);
    pads.disconnected(1);
    EXPECT_FLOAT_EQ(input.getAxis("H"), GamepadMapper::shape(-0.5f));
    pads.axis(2, PadAxis::RightTrigger, 1);
    // A reading this small on pad 3 must not take Vertical from pad 2's trigger, and removing pad
    // 3 must not reset the axes pad 2 still drives.
    pads.axis(3, PadAxis::LeftY, 0.05f);  // a resting pad
    EXPECT_FLOAT_EQ(input.getAxis("Vertical"), 1);
    pads.disconnected(3);
    EXPECT_FLOAT_EQ(input.getAxis("H"), GamepadMapper::shape(-0.5f));
    EXPECT_FLOAT_EQ(input.getAxis("Vertical"), 1);
}

TEST(InputSources, PadsInTheBackgroundKeepWhereTheirSticksRest) {
    test::TestWorld world;
    Input& input = world.engine().service<Input>();
    GamepadMapper pads(input);
    pads.axis(4, PadAxis::LeftTrigger, 1);
    pads.axis(4, PadAxis::LeftX, 1);
    pads.button(4, PadButton::A, true);
    EXPECT_FLOAT_EQ(input.getAxis("Vertical"), -1);

    // Suspending zeroes the axes and lifts the button in Input, but the mapper remembers the last
    // stick and trigger readings so that resume() can put them back.
    pads.suspend();
    EXPECT_FLOAT_EQ(input.getAxis("H"), 0);
    EXPECT_FLOAT_EQ(input.getAxis("Vertical"), 0);
    EXPECT_FALSE(input.getButton("Fire1"));
    pads.resume();
    EXPECT_FLOAT_EQ(input.getAxis("H"), 1) << "the stick never moved, so no event will say so";
    // The triggers pull Vertical in opposite directions: right gives 1, the remembered left gives
    // -1, and together they make 0. A forgotten left trigger would give 1.
    pads.axis(4, PadAxis::RightTrigger, 1);
    EXPECT_FLOAT_EQ(input.getAxis("Vertical"), 0) << "the left trigger is still down";
}

}  // namespace
}  // namespace sky
