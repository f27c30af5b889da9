// The pointer on the UI, headless: buttons click on a release inside them, the on-screen stick,
// lever and brake button feed the virtual input, shortcuts and dropdowns.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/host/presentation.h"
#include "platform/render/register.h"
#include "platform/ui/controls.h"
#include "platform/ui/layout.h"
#include "platform/ui/pointer.h"
#include "platform/ui/ui.h"
#include "platform/ui/widgets.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

// Receives the events the test scenes send. Scene JSON names its methods as "ClickCounter.Hit" and
// "ClickCounter.Choose", and the tests read the result back from the component on /Target.
class ClickCounter : public Component {
public:
    int hits = 0;
    // Keeps the order and any repeats, so a test can compare the whole history of choices and
    // notice a report that came twice or not at all.
    std::vector<int> chosen;
    void Hit() { ++hits; }
    void Choose(int value) { chosen.push_back(value); }
};

// 1280 x 720 reference; the button spans x 540..740, y 310..410 on a 1280 x 720 screen.
const char* kScene = R"({ "scene": "PointerTest", "objects": [
  { "name": "Target", "components": [ { "type": "ClickCounter" } ] },
  { "name": "Canvas", "components": [ { "type": "Canvas", "referenceResolution": [1280, 720] } ], "children": [
    { "name": "Play", "rect": { "anchor": [0.5, 0.5], "size": [200, 100] },
      "components": [ { "type": "Image" },
                      { "type": "Button", "onClick": [ { "target": "@/Target", "call": "ClickCounter.Hit" } ] } ],
      "children": [ { "name": "Icon", "rect": { "anchor": [0.5, 0.5], "size": [40, 40] }, "components": [ { "type": "Image" } ] },
                    { "name": "Label", "components": [ { "type": "Text", "text": "Play" } ] } ] },
    { "name": "Stick", "rect": { "anchor": [0, 0], "pivot": [0.5, 0.5], "pos": [150, 150], "size": [200, 200] },
      "components": [ { "type": "Image" }, { "type": "Joystick", "deadZone": 0.1 } ] },
    { "name": "Lever", "rect": { "anchor": [1, 0], "pivot": [0.5, 0.5], "pos": [-100, 150], "size": [80, 240] },
      "components": [ { "type": "Image" }, { "type": "ThrottleLever" } ] },
    { "name": "Brake", "rect": { "anchor": [1, 0], "pivot": [0.5, 0.5], "pos": [-250, 100], "size": [100, 100] },
      "components": [ { "type": "Image" }, { "type": "InputButton" } ] }
  ] } ] })";

class PointerTest : public ::testing::Test {
protected:
    // Scenes refer to component types and methods by name, so the names are registered here,
    // before a test body calls load().
    PointerTest() {
        registerRender(world.engine().registry());
        world.engine().registry().add<ClickCounter>("ClickCounter").method("Hit", &ClickCounter::Hit).method("Choose", &ClickCounter::Choose);
        // Same size as the reference resolution in kScene, so the canvas scale is 1 and scene
        // units can be read as pixels. A test that wants another scale sets the size again before
        // load().
        world.engine().service<Device>().setScreenSize(1280, 720);
        attachPresentation(world.engine());
    }

    // Runs one frame after loading, so a test starts with a scene that has already been through an
    // update. Tests that loop over cases call it again for each case and rely on the click count
    // starting from zero.
    void load(const std::string& json = kScene) {
        world.loadJson(json);
        world.frame();
    }
    // moves the pointer and runs one frame
    void at(Vec2 p, bool held) {
        // Input is set first and then consumed by the frame, so one call is one step of a gesture.
        // A press and release that must fall into the same frame cannot be written with this
        // helper; those tests call Input directly.
        input().setPointer(p, held);
        world.frame();
    }
    Input& input() { return world.engine().service<Input>(); }
    // Looks the component up on each call instead of keeping a reference, so it stays correct
    // after load() has replaced the scene.
    int hits() { return world.component<ClickCounter>("/Target").hits; }

    // Googletest builds a new fixture for each test, so engine, input and screen size do not carry
    // over from one test to the next.
    test::TestWorld world;
};

TEST_F(PointerTest, ButtonClicksOnceOnReleaseInside) {
    load();
    at({640, 360}, true);
    EXPECT_EQ(hits(), 0) << "a press alone is no click";
    at({640, 360}, false);
    EXPECT_EQ(hits(), 1);
    // Idle frames with the pointer up: the release must be used up by the frame that saw it, not
    // counted again.
    world.runFrames(5);
    EXPECT_EQ(hits(), 1);
}

TEST_F(PointerTest, PressPathsDecideTheClick) {
    struct Case {
        const char* name;
        // One entry per frame: where the pointer is and whether it is held.
        std::vector<std::pair<Vec2, bool>> path;
        int clicks;
    };
    // With the button spanning 540..740 by 310..410, the edge point is one pixel inside the top
    // right corner and the outside point is 60 pixels past the right side. The Icon child covers
    // 620..660 by 340..380, so a press at the inside point lands on the child too and still has to
    // reach the button.
    const Vec2 inside{640, 360}, edge{739, 409}, outside{800, 360};
    const std::vector<Case> cases = {
        {"leaves before release", {{inside, true}, {outside, true}, {outside, false}}, 0},
        {"leaves and comes back", {{inside, true}, {outside, true}, {inside, true}, {inside, false}}, 1},
        {"pressed outside, released inside", {{outside, true}, {inside, true}, {inside, false}}, 0},
        {"release on the last pixel inside", {{inside, true}, {edge, false}}, 1},
        {"press on the child image bubbles up", {{{640, 365}, true}, {{640, 365}, false}}, 1},
        {"two taps", {{inside, true}, {inside, false}, {inside, true}, {inside, false}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A reload per case puts the counter back to zero, so the expected clicks are absolute
        // numbers rather than differences.
        load();
        for (auto [p, held] : c.path) at(p, held);
        EXPECT_EQ(hits(), c.clicks);
    }
}

TEST_F(PointerTest, DisabledHiddenOrCoveredButtonsDoNotClick) {
    load();
    auto& button = world.component<Button>("/Canvas/Play");
    button.interactable = false;
    at({640, 360}, true);
    at({640, 360}, false);
    EXPECT_EQ(hits(), 0) << "not interactable";

    // Made interactable again so that being hidden is the one thing left that can stop the click.
    button.interactable = true;
    world.get("/Canvas/Play").setActive(false);
    at({640, 360}, true);
    at({640, 360}, false);
    EXPECT_EQ(hits(), 0) << "hidden";

    world.get("/Canvas/Play").setActive(true);
    // Created after the scene's own children of the canvas, so it comes last among them and is
    // drawn over the button.
    GameObject& panel = world.engine().createObject("Panel", &world.get("/Canvas"));
    // Anchors from (0,0) to (1,1) with zero extra size stretch the panel over the whole canvas, so
    // it covers the button at (640, 360).
    panel.rect() = RectLayout{{0, 0, 1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}};
    panel.addComponent<Image>();
    at({640, 360}, true);
    at({640, 360}, false);
    EXPECT_EQ(hits(), 0) << "a panel drawn above takes the press";
}

TEST_F(PointerTest, ButtonHiddenWhileHeldDoesNotClick) {
    load();
    at({640, 360}, true);
    world.get("/Canvas/Play").setActive(false);
    at({640, 360}, false);
    // The button is shown again and given one more frame, so a click that was merely postponed
    // while it was hidden would show up in the count.
    world.get("/Canvas/Play").setActive(true);
    world.frame();
    EXPECT_EQ(hits(), 0);
}

TEST_F(PointerTest, StickReadsFullRightAndRecentres) {
    load();
    const Vec2 centre{150, 150};
    // Pressing the exact centre takes hold of the stick with no deflection, which separates
    // grabbing it from moving it.
    at(centre, true);
    EXPECT_FLOAT_EQ(input().getAxis("H"), 0);
    // The stick is 200 wide, so its half size is 100 and an offset of 100 pixels is a deflection
    // of 100 / 100 = 1.
    at(centre + Vec2(100, 0), true);
    EXPECT_FLOAT_EQ(input().getAxis("H"), 1);
    EXPECT_FLOAT_EQ(input().getAxis("V"), 0);
    // The pointer is now at x 550, well outside the stick's 50..250. The stick keeps following the
    // pointer that pressed it, and the value is limited to 1 instead of reaching 4.
    at(centre + Vec2(400, 0), true);
    EXPECT_FLOAT_EQ(input().getAxis("H"), 1) << "dragging past the rim stays at full";
    at(centre + Vec2(400, 0), false);
    EXPECT_FLOAT_EQ(input().getAxis("H"), 0);
    EXPECT_FLOAT_EQ(input().getAxis("V"), 0);
}

// Deflection is the offset divided by 100, with a dead zone of 0.1 and the rest stretched back to
// 0..1. So 9 pixels give 0.09 and read 0, exactly 10 still reads 0, and 55 gives (0.55 - 0.1) /
// 0.9 = 0.5. The corner (100, 100) has length 1.414 and is cut back to the unit circle, about
// 0.707 on both axes.
TEST_F(PointerTest, StickDeadZoneAndCircle) {
    load();
    const Vec2 centre{150, 150};
    struct Case {
        Vec2 offset;  // pixels from the centre (half size is 100)
        float h, v;
    };
    // One over the square root of two: the share of each axis when a full deflection points at 45
    // degrees.
    const float diagonal = 0.70711f;
    for (const Case& c : std::vector<Case>{{{9, 0}, 0, 0},
                                           {{0, -10}, 0, 0},
                                           {{0, 55}, 0, 0.5f},
                                           {{0, -100}, 0, -1},
                                           {{100, 100}, diagonal, diagonal},
                                           {{-100, 0}, -1, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.offset.x << "," << c.offset.y);
        // Each case presses at the centre, drags to the offset and lets go at the end, so the next
        // case begins with a new press on a recentred stick.
        at(centre, true);
        at(centre + c.offset, true);
        EXPECT_NEAR(input().getAxis("H"), c.h, 1e-4);
        EXPECT_NEAR(input().getAxis("V"), c.v, 1e-4);
        at(centre + c.offset, false);
    }
}

TEST_F(PointerTest, LeverAndBrakeButton) {
    load();
    // Both are anchored to the bottom right corner: the lever's centre is at 1280 - 100 = 1180,
    // the brake's at 1280 - 250 = 1030.
    const Vec2 lever{1180, 150}, brake{1030, 100};
    at(lever, true);
    // The lever is 240 high, so 120 pixels up is the full half height and reads 1; 60 pixels down
    // reads -60 / 120 = -0.5. Positive y is up.
    at(lever + Vec2(0, 120), true);
    EXPECT_FLOAT_EQ(input().getAxis("Vertical"), 1);
    at(lever + Vec2(0, -60), true);
    EXPECT_FLOAT_EQ(input().getAxis("Vertical"), -0.5f);
    at(lever + Vec2(0, -60), false);
    EXPECT_FLOAT_EQ(input().getAxis("Vertical"), 0) << "springs back";

    input().setPointer(brake, true);
    world.frame();
    EXPECT_TRUE(input().getButtonDown("Fire1")) << "down in the frame of the press";
    EXPECT_TRUE(input().getButton("Fire1"));
    // A second frame with no new input. The press is no longer fresh, so getButtonDown ends while
    // getButton goes on for as long as the pointer rests there.
    world.frame();
    EXPECT_FALSE(input().getButtonDown("Fire1"));
    EXPECT_TRUE(input().getButton("Fire1"));
    at(brake, false);
    EXPECT_FALSE(input().getButton("Fire1"));
}

TEST_F(PointerTest, HidingAHeldControlLetsGo) {
    load();
    at({150, 150}, true);
    at({250, 150}, true);
    ASSERT_FLOAT_EQ(input().getAxis("H"), 1);
    // The axis is read straight after this call with no frame between, so hiding the stick has to
    // let it go at once rather than at the next pointer update.
    world.get("/Canvas/Stick").setActive(false);
    EXPECT_FLOAT_EQ(input().getAxis("H"), 0);
    // The pointer is still down from dragging the stick. It has to come up first, so that the next
    // call is a new press that begins on the brake.
    at({1030, 100}, false);
    at({1030, 100}, true);
    world.get("/Canvas/Brake").setActive(false);
    EXPECT_FALSE(input().getButton("Fire1"));
}

TEST_F(PointerTest, CanvasScalesToTheScreen) {
    // Set before load(), so the scene's first frame already runs at twice the reference size, a
    // scale of 2.
    world.engine().service<Device>().setScreenSize(2560, 1440);
    load();
    // At scale 2 the button spans 1080..1480 by 620..820, so the point that was its centre on the
    // smaller screen now misses it.
    at({640, 360}, true);
    at({640, 360}, false);
    EXPECT_EQ(hits(), 0) << "the button moved to the middle of the larger screen";
    at({1280, 720}, true);
    at({1280, 720}, false);
    EXPECT_EQ(hits(), 1);
    // The stick's centre moves from 150 to 300 and its half size grows from 100 to 200, so full
    // right is at x 500.
    at({300, 300}, true);
    at({500, 300}, true);
    EXPECT_FLOAT_EQ(input().getAxis("H"), 1) << "the stick is twice as large";
}

// Checks the layout arithmetic alone, without pointer or scene file: screenRect is handed the
// screen size directly, so one canvas can be measured against several screens.
TEST(Layout, AnchorsPivotAndStretch) {
    test::TestWorld world;
    GameObject& canvasObject = world.engine().createObject("Canvas");
    canvasObject.addComponent<Canvas>().referenceResolution = Vec2(1280, 720);
    struct Case {
        const char* name;
        // The values are the anchors as min x, min y, max x, max y, then pivot, position and size.
        // On an axis where the anchors differ, size is added to the stretched length: the bottom
        // strip is 1280 - 40 = 1240 wide, from 20 to 1260.
        RectLayout rect;
        Vec2 screen;
        ScreenRect expected;
    };
    // Positions scale along with sizes: on the double-size screen an offset of 10 moves the centre
    // from 1280 to 1300, and the width of 200 becomes 400, giving 1100..1500. On the wider screen
    // the width ratio is 2 and the height ratio 1; the expected scale is their geometric mean,
    // 1.4142, so 100 becomes 141.42.
    const std::vector<Case> cases = {
        {"centre", {{0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100}}, {1280, 720}, {{540, 310}, {740, 410}}},
        {"top right corner, pivot on it", {{1, 1, 1, 1}, {1, 1}, {-10, -10}, {90, 90}}, {1280, 720}, {{1180, 620}, {1270, 710}}},
        {"stretched across the bottom", {{0, 0, 1, 0}, {0.5f, 0}, {0, 20}, {-40, 50}}, {1280, 720}, {{20, 20}, {1260, 70}}},
        {"full screen", {{0, 0, 1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}}, {1280, 720}, {{0, 0}, {1280, 720}}},
        {"double-size screen", {{0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f}, {10, 0}, {200, 100}}, {2560, 1440}, {{1100, 620}, {1500, 820}}},
        {"wider screen keeps proportion", {{0, 0, 0, 0}, {0, 0}, {0, 0}, {100, 100}}, {1280 * 2, 720}, {{0, 0}, {141.42f, 141.42f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The objects pile up under the same canvas from case to case. Their rects depend on the
        // parent and the screen, not on siblings, so earlier ones do not disturb later ones.
        GameObject& o = world.engine().createObject(c.name, &canvasObject);
        o.rect() = c.rect;
        auto r = screenRect(o, c.screen);
        // Has to stop the test on failure, because the lines below read through the optional.
        ASSERT_TRUE(r.has_value());
        EXPECT_NEAR(r->min.x, c.expected.min.x, 0.01);
        EXPECT_NEAR(r->min.y, c.expected.min.y, 0.01);
        EXPECT_NEAR(r->max.x, c.expected.max.x, 0.01);
        EXPECT_NEAR(r->max.y, c.expected.max.y, 0.01);
    }
    // Has no canvas above it, so there is nothing to lay it out against and the result is empty
    // rather than a zero rectangle.
    GameObject& loose = world.engine().createObject("NotUi");
    EXPECT_FALSE(screenRect(loose, {1280, 720}).has_value());
}

// GearUp and GearDown sit in the same place and share one key, written "G" in one and "g" in the
// other, so matching must ignore case. GearDown starts inactive and has no onClick, so its clicks
// never add to the hit count.
const char* kShortcutScene = R"({ "scene": "Shortcuts", "objects": [
  { "name": "Target", "components": [ { "type": "ClickCounter" } ] },
  { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
    { "name": "GearUp", "rect": { "anchor": [0.2, 0.2], "size": [80, 80] },
      "components": [ { "type": "Image" }, { "type": "Button", "key": "G", "onClick": [
        { "target": "@/Target", "call": "ClickCounter.Hit" } ] } ] },
    { "name": "GearDown", "active": false, "rect": { "anchor": [0.2, 0.2], "size": [80, 80] },
      "components": [ { "type": "Image" }, { "type": "Button", "key": "g" } ] },
    { "name": "Confirm", "rect": { "anchor": [0.8, 0.2], "size": [80, 80] },
      "components": [ { "type": "Image" }, { "type": "Button", "key": "Enter", "onClick": [
        { "target": "@/Target", "call": "ClickCounter.Hit" } ] } ] }
  ] } ] })";

TEST_F(PointerTest, KeyboardShortcutsClickActiveInteractableButtons) {
    load(kShortcutScene);
    auto& up = world.component<Button>("/Canvas/GearUp");
    auto& down = world.component<Button>("/Canvas/GearDown");
    int downClicks = 0;
    // Runs on the same click as the scene's onClick entry and swaps the two buttons while the key
    // press is still being handled. That is the hard moment: GearDown becomes active and answers
    // to the very key that is down.
    up.listeners.push_back([&] {
        world.get("/Canvas/GearUp").setActive(false);
        world.get("/Canvas/GearDown").setActive(true);
    });
    down.listeners.push_back([&] { ++downClicks; });

    input().pressKey("g");
    world.frame();
    EXPECT_EQ(hits(), 1);
    EXPECT_EQ(downClicks, 0) << "the button shown by this press waits for the next one";
    input().releaseKey("g");
    world.frame();
    EXPECT_EQ(downClicks, 0) << "holding or releasing is no press";

    input().pressKey("g");
    world.frame();
    EXPECT_EQ(downClicks, 1);

    down.interactable = false;
    // The key is still held from the press before, so it must be released to make a new press.
    // Both calls come before one frame, and the press has to count even so.
    input().releaseKey("g");
    input().pressKey("g");
    world.frame();
    EXPECT_EQ(downClicks, 1) << "not interactable";

    // GearUp is hidden by now and GearDown counts elsewhere, so the step from 1 to 2 can come from
    // Confirm alone. Its key is written "Enter" in the scene and arrives here as "return".
    input().pressKey("return");
    world.frame();
    EXPECT_EQ(hits(), 2) << "Enter confirms";
}

// The options are labels, while the value is an index from zero: picking "3" reports 2 to Choose
// and puts "3" into the Caption child.
const char* kDropdownScene = R"({ "scene": "Dropdowns", "objects": [
  { "name": "Target", "components": [ { "type": "ClickCounter" } ] },
  { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
    { "name": "Day", "rect": { "anchor": [0.5, 0.8], "size": [200, 40] },
      "components": [ { "type": "Image" }, { "type": "Dropdown", "options": ["1", "2", "3"],
                      "onValueChanged": [ { "target": "@/Target", "call": "ClickCounter.Choose" } ] } ],
      "children": [ { "name": "Caption", "components": [ { "type": "Text" } ] } ] }
  ] } ] })";

TEST_F(PointerTest, DropdownOpensAListAndReportsTheChoice) {
    load(kDropdownScene);
    auto& pointer = world.engine().service<UiPointer>();
    auto& dropdown = world.component<Dropdown>("/Canvas/Day");
    const Vec2 caption{640, 576};  // the dropdown spans y 556..596
    at(caption, true);
    at(caption, false);
    ASSERT_EQ(pointer.openDropdown(), &dropdown);
    // Rows are 40 high and start at the dropdown's lower edge, 556. Option 0 spans 516..556,
    // option 1 476..516 and option 2 436..476, so the top of the third is 556 - 80.
    auto third = pointer.optionRect(2);
    ASSERT_TRUE(third.has_value());
    EXPECT_NEAR(third->max.y, 556 - 80, 0.01) << "options hang below, one caption high each";
    at(third->center(), true);
    at(third->center(), false);
    EXPECT_EQ(pointer.openDropdown(), nullptr);
    EXPECT_EQ(dropdown.value, 2);
    // Comparing the whole vector also shows that the choice was reported once, and that opening
    // the list reported nothing.
    EXPECT_EQ(world.component<ClickCounter>("/Target").chosen, std::vector<int>{2});
    EXPECT_EQ(world.component<Text>("/Canvas/Day/Caption").text, "3");

    at(caption, true);
    at(caption, false);
    // Far from both the dropdown and its list. The list closes and the value stays as it was
    // chosen before.
    at({100, 100}, true);
    at({100, 100}, false);
    EXPECT_EQ(pointer.openDropdown(), nullptr) << "a press elsewhere closes the list";
    EXPECT_EQ(dropdown.value, 2);
}

}  // namespace
}  // namespace sky

namespace sky {
namespace {

TEST_F(PointerTest, PointerTakenAwayWhileHeldNeverClicks) {
    load();
    at({640, 360}, true);
    input().cancelPointer();  // the window lost focus with the button down
    world.frame();
    EXPECT_FALSE(input().pointerHeld());
    // The release arrives over the button where the press began, the case most easily mistaken for
    // a click. The cancelled press must already be forgotten by then.
    at({640, 360}, false);
    world.runFrames(2);
    EXPECT_EQ(hits(), 0) << "a cancelled press is no click, even back where it began";
    // The router keeps no button as pressed, so a later release has nothing to complete.
    EXPECT_EQ(world.engine().service<UiPointer>().pressedButton(), nullptr);

    // the brake button lets go too
    at({1030, 100}, true);
    ASSERT_TRUE(input().getButton("Fire1"));
    // For a control that is held rather than clicked, cancelling must end the hold: Fire1 would
    // otherwise stay on with nobody touching the screen.
    input().cancelPointer();
    world.frame();
    EXPECT_FALSE(input().getButton("Fire1"));

    // and a fresh tap afterwards works as ever
    at({640, 360}, true);
    at({640, 360}, false);
    EXPECT_EQ(hits(), 1);
}

// Thirty-two days on a 720-row screen, and a list near the bottom edge that opens upwards; an OK
// button answers Enter.
std::string longDropdownScene() {
    std::string days;
    // Builds the quoted list "1", "2" up to "32", with a comma before each entry but the first.
    // Labels run one ahead of indices, so option 31 is the day "32".
    for (int d = 1; d <= 32; ++d) days += (d > 1 ? ", \"" : "\"") + std::to_string(d) + "\"";
    // The raw string is broken off twice to insert the days, which gives Day and Low the same
    // options. Ok listens to "return", the key that also confirms a choice in an open list.
    return R"({ "scene": "LongDropdowns", "objects": [
  { "name": "Target", "components": [ { "type": "ClickCounter" } ] },
  { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
    { "name": "Day", "rect": { "anchor": [0.5, 0.8], "size": [200, 40] },
      "components": [ { "type": "Image" }, { "type": "Dropdown", "options": [)" + days + R"(],
                      "onValueChanged": [ { "target": "@/Target", "call": "ClickCounter.Choose" } ] } ],
      "children": [ { "name": "Caption", "components": [ { "type": "Text" } ] } ] },
    { "name": "Low", "rect": { "anchor": [0.5, 0.1], "size": [200, 40] },
      "components": [ { "type": "Image" }, { "type": "Dropdown", "options": [)" + days + R"(] } ] },
    { "name": "Ok", "rect": { "anchor": [0.1, 0.1], "size": [100, 40] },
      "components": [ { "type": "Image" }, { "type": "Button", "key": "return",
                      "onClick": [ { "target": "@/Target", "call": "ClickCounter.Hit" } ] } ] }
  ] } ] })";
}

TEST_F(PointerTest, LongDropdownListScrollsByWheelDragAndKeys) {
    load(longDropdownScene());
    auto& pointer = world.engine().service<UiPointer>();
    auto& day = world.component<Dropdown>("/Canvas/Day");
    const Vec2 caption{640, 576};  // spans y 556..596
    // An ASSERT inside a lambda leaves the lambda and not the test, so after a failure here the
    // steps that follow still run and may fail as well.
    auto open = [&] {
        at(caption, true);
        at(caption, false);
        ASSERT_EQ(pointer.openDropdown(), &day);
    };
    // Asks for the row's place at the moment of the tap, since scrolling moves the rows. An option
    // scrolled out of view has no rect, so a test must bring it into view first.
    auto tap = [&](size_t option) {
        auto r = pointer.optionRect(option);
        ASSERT_TRUE(r.has_value()) << "option " << option << " is not shown";
        at(r->center(), true);
        at(r->center(), false);
    };
    // The release is left for the next frame to see. In a run of calls that frame receives the
    // release together with the next press, and each press still counts as a step.
    auto key = [&](const char* name) {
        input().pressKey(name);
        world.frame();
        input().releaseKey(name);
    };

    open();
    EXPECT_EQ(pointer.visibleOptionCount(), kMaxListRows);
    EXPECT_EQ(pointer.firstVisibleOption(), 0u);
    ASSERT_TRUE(pointer.optionRect(7).has_value());
    // Eight rows of 40 below 556 end at 236, so the limit on rows is what keeps a list of 32 on a
    // 720-row screen.
    EXPECT_GE(pointer.optionRect(7)->min.y, 0.0f) << "the rows shown stay on screen";
    EXPECT_FALSE(pointer.optionRect(8).has_value()) << "the rest waits below";

    // the wheel turned towards the user brings later days; far enough, the last one
    input().scrollWheel(-1);
    world.frame();
    EXPECT_EQ(pointer.firstVisibleOption(), 3u);
    // One notch moves three rows. Ten more before a single frame add up to 3 + 30 = 33, which is
    // cut to 32 - 8 = 24, the first row when the last option is at the bottom.
    for (int i = 0; i < 10; ++i) input().scrollWheel(-1);
    world.frame();
    EXPECT_EQ(pointer.firstVisibleOption(), 24u) << "stops with the last day in the bottom row";
    tap(31);
    EXPECT_EQ(day.value, 31);
    EXPECT_EQ(world.component<Text>("/Canvas/Day/Caption").text, "32");

    // reopened, the chosen day is in view; a drag scrolls and chooses nothing
    open();
    EXPECT_EQ(pointer.firstVisibleOption(), 24u);
    // With 24 at the top, option 30 is the seventh row. Its centre is taken before the drag and
    // serves as the fixed starting point for the offsets below.
    Vec2 row = pointer.optionRect(30)->center();
    at(row, true);
    at(row + Vec2(0, -3 * 40), true);  // three rows down: earlier days come into view
    EXPECT_EQ(pointer.firstVisibleOption(), 21u);
    // 1000 pixels are 25 rows of 40, one more than the 24 there are to scroll back, so the list
    // stops at the first option. The pointer is off the screen by now and the drag still follows
    // it.
    at(row + Vec2(0, -1000), true);
    EXPECT_EQ(pointer.firstVisibleOption(), 0u);
    at(row + Vec2(0, -1000), false);
    EXPECT_EQ(pointer.openDropdown(), &day) << "the list stays open after a drag";
    EXPECT_EQ(day.value, 31);
    tap(4);
    EXPECT_EQ(day.value, 4);

    // the keys walk the highlight, scrolling to keep it shown; Enter chooses and clicks no button
    open();
    size_t first = pointer.firstVisibleOption();
    // The highlight starts on the chosen option 4, so eight steps down reach 12. Keeping 12 in the
    // bottom of eight rows puts 12 - 7 = 5 at the top.
    for (int i = 0; i < 8; ++i) key("down");
    EXPECT_EQ(pointer.highlightedOption(), 12);
    EXPECT_EQ(pointer.firstVisibleOption(), 5u) << "from " << first;
    key("up");
    key("return");
    EXPECT_EQ(pointer.openDropdown(), nullptr);
    EXPECT_EQ(day.value, 11);
    EXPECT_EQ(hits(), 0) << "Enter went to the list";
    // The same key as before, now with the list closed. The count going from 0 to 1 shows that the
    // Ok button was working all along and that the list had taken the earlier press.
    key("return");
    EXPECT_EQ(hits(), 1) << "with the list closed, Enter is the button's again";
    // Three choices in order; the drag and the reopenings have left no entry.
    EXPECT_EQ(world.component<ClickCounter>("/Target").chosen, (std::vector<int>{31, 4, 11}));

    // near the bottom edge the list opens upwards, the first option at the top
    at({640, 72}, true);
    at({640, 72}, false);
    ASSERT_EQ(pointer.openDropdown(), &world.component<Dropdown>("/Canvas/Low"));
    // Low spans y 52..92, leaving room for one row of 40 below it. The list stands on its upper
    // edge instead: eight rows from 92 reach 92 + 320 = 412, with option 0 at the top and option 1
    // directly beneath, so it still reads downwards.
    auto top = pointer.optionRect(0), next = pointer.optionRect(1);
    ASSERT_TRUE(top && next);
    EXPECT_NEAR(top->max.y, 92 + 8 * 40, 0.01);
    EXPECT_NEAR(next->max.y, top->min.y, 0.01);
    EXPECT_LE(top->max.y, 720.0f);
}

TEST_F(PointerTest, HiddenDropdownClosesItsList) {
    load(kDropdownScene);
    auto& pointer = world.engine().service<UiPointer>();
    const Vec2 caption{640, 576};
    at(caption, true);
    at(caption, false);
    ASSERT_NE(pointer.openDropdown(), nullptr);
    // The list is asked for right after this, with no frame run, so hiding the dropdown must
    // already count as closing it.
    world.get("/Canvas/Day").setActive(false);
    EXPECT_EQ(pointer.openDropdown(), nullptr) << "nothing draws the list of a hidden dropdown";
    // One frame passes while hidden and another once shown again, so a list that was merely
    // suppressed would have its chance to return.
    world.frame();
    world.get("/Canvas/Day").setActive(true);
    world.frame();
    EXPECT_EQ(pointer.openDropdown(), nullptr) << "shown again, it is closed";
}

}  // namespace
}  // namespace sky

namespace sky {
namespace {

// Two thumbs at once: the pointer (mouse or first finger) and further fingers, each control
// following the finger that went down on it.
class TwoFingers : public PointerTest {
protected:
    // Records the touch and runs no frame, unlike at(). That lets a test put several fingers down,
    // or press and lift one, before a single world.frame().
    void finger(long long id, Vec2 p, bool held) { input().setTouch(id, p, held); }
    float axis(const char* name) { return input().getAxis(name); }
};

// Points on the 1280 x 720 layout with known readings: kStickRight is 100 pixels from the stick's
// centre and gives H = 1, kLeverTop is 120 above the lever's middle and gives Vertical = 1, and
// the two centres give 0.
const Vec2 kStickRight{250, 150}, kStickCentre{150, 150}, kLeverTop{1180, 270}, kLeverMiddle{1180, 150};
const Vec2 kBrake{1030, 100}, kPlay{640, 360};

TEST_F(TwoFingers, StickAndLeverHeldTogetherEachFollowsItsOwnFinger) {
    load();
    input().setPointer(kStickRight, true);
    finger(7, kLeverTop, true);
    world.frame();
    EXPECT_FLOAT_EQ(axis("H"), 1);
    EXPECT_FLOAT_EQ(axis("Vertical"), 1);

    // the second finger slides down the lever; the stick does not move with it
    finger(7, kLeverMiddle, true);
    world.frame();
    EXPECT_FLOAT_EQ(axis("Vertical"), 0);
    EXPECT_FLOAT_EQ(axis("H"), 1);

    // the first finger lifts: only the stick recentres
    finger(7, kLeverTop, true);
    // The lever's finger has just gone back to the top, so after this frame the two axes must
    // differ: H at 0 and Vertical at 1. Mixing up the two contacts would show in either value.
    input().setPointer(kStickRight, false);
    world.frame();
    EXPECT_FLOAT_EQ(axis("H"), 0);
    EXPECT_FLOAT_EQ(axis("Vertical"), 1);
    EXPECT_TRUE(world.component<ThrottleLever>("/Canvas/Lever").held());

    finger(7, kLeverTop, false);
    world.frame();
    EXPECT_FLOAT_EQ(axis("Vertical"), 0);
    // A lifted finger is dropped from the map once a frame has handled it.
    EXPECT_TRUE(input().touches().empty());
}

TEST_F(TwoFingers, AControlHeldByOneFingerIgnoresAnother) {
    load();
    input().setPointer(kStickRight, true);
    world.frame();
    // The centre would read H = 0, so if the second finger took over the stick, the axis would
    // show it at once.
    finger(3, kStickCentre, true);  // lands on the stick already held
    world.frame();
    EXPECT_FLOAT_EQ(axis("H"), 1) << "the stick stays with the first finger";
    finger(3, kStickCentre, false);
    world.frame();
    EXPECT_FLOAT_EQ(axis("H"), 1) << "lifting the other finger lets nothing go";
    EXPECT_TRUE(world.component<Joystick>("/Canvas/Stick").held());
}

TEST_F(TwoFingers, SecondFingerPressesAndClicksButtons) {
    struct Case {
        const char* name;
        bool liftBetweenFrames;  // down and up before the next frame: a quick tap
    };
    for (Case c : {Case{"held over a frame", false}, Case{"tap between frames", true}}) {
        SCOPED_TRACE(c.name);
        load();
        input().setPointer(kStickRight, true);
        world.frame();
        finger(9, kPlay, true);
        // Without this frame the press and the release both wait for the next one, and the click
        // must come out the same.
        if (!c.liftBetweenFrames) world.frame();
        finger(9, kPlay, false);
        world.frame();
        EXPECT_EQ(hits(), 1);
        EXPECT_FLOAT_EQ(axis("H"), 1);
        input().setPointer(kStickRight, false);
        world.frame();
    }
    // the brake button holds "Fire1" while the second finger rests on it
    load();
    // The stick stays held throughout, so the last check can show that letting go of the brake
    // leaves the other contact alone.
    input().setPointer(kStickRight, true);
    finger(4, kBrake, true);
    world.frame();
    EXPECT_TRUE(input().getButton("Fire1"));
    finger(4, kBrake, false);
    world.frame();
    EXPECT_FALSE(input().getButton("Fire1"));
    EXPECT_FLOAT_EQ(axis("H"), 1);
}

// A press and its release that both arrive before the next frame (a quick click, a slow frame)
// are one click, from the mouse and from every finger; the brake button goes down in that frame.
// Several in one frame are replayed in order, each release where it came up, and a loss of focus
// after them takes only what is still held.
TEST_F(TwoFingers, PressAndReleaseWithinOneFrameIsOneClick) {
    struct Case {
        const char* name;
        std::function<void(Input&)> before;  // over frames of its own, before the burst
        std::function<void(Input&)> burst;   // all between two frames
        int clicks;
        bool brakeDown;  // "Fire1" went down in the burst's frame
        bool held;       // the pointer or finger is still down after the burst
    };
    // The returned callable copies its position and state, so it can be stored in the case table
    // and run later, after these arguments are gone.
    auto mouse = [](Vec2 p, bool held) { return [=](Input& in) { in.setPointer(p, held); }; };
    // Runs the first and then the second on the same Input with no frame between. The order
    // matters, as a release before a press is a different gesture; longer bursts are made by
    // nesting.
    auto both = [](auto a, auto b) { return [=](Input& in) { a(in); b(in); }; };
    auto nothing = [](Input&) {};
    auto tap = [&](long long id, Vec2 p) {
        return [=](Input& in) {
            in.setTouch(id, p, true);
            in.setTouch(id, p, false);
        };
    };
    auto click = [&](Vec2 p) { return both(mouse(p, true), mouse(p, false)); };
    auto cancel = [](Input& in) { in.cancelPointer(); };
    // 60 pixels to the right of the button's edge at 740, where no control lies.
    const Vec2 beside{800, 360};
    // A click needs press and release both on the button, paired in the order they came. In "mouse
    // let go and pressed again" the earlier press meets the first release for 1 click, and the
    // second press is still down, so held is true. Contacts are paired separately: a mouse click
    // and a finger tap in one frame make 2.
    const std::vector<Case> cases = {
        {"mouse on a button", nothing, both(mouse(kPlay, true), mouse(kPlay, false)), 1, false, false},
        {"mouse slid off the button", nothing, both(mouse(kPlay, true), mouse(beside, false)), 0, false, false},
        {"mouse pressed beside, let go on it", nothing, both(mouse(beside, true), mouse(kPlay, false)), 0, false, false},
        {"mouse let go and pressed again", mouse(kPlay, true), both(mouse(kPlay, false), mouse(kPlay, true)), 1, false, true},
        {"mouse let go on the button, then moved off", mouse(kPlay, true), both(mouse(kPlay, false), mouse(beside, false)),
         1, false, false},
        {"mouse on the brake", nothing, both(mouse(kBrake, true), mouse(kBrake, false)), 0, true, false},
        {"finger on a button", nothing, tap(3, kPlay), 1, false, false},
        {"finger on a button, the stick held", mouse(kStickRight, true), tap(3, kPlay), 1, false, true},
        {"two fingers on a button", nothing, both(tap(3, kPlay), tap(4, kPlay)), 2, false, false},
        {"finger lifted and down again, same id",
         [](Input& in) { in.setTouch(3, kPlay, true); },
         both([](Input& in) { in.setTouch(3, kPlay, false); }, [](Input& in) { in.setTouch(3, kPlay, true); }), 1,
         false, true},
        {"finger on the brake, the stick held", mouse(kStickRight, true), tap(3, kBrake), 0, true, true},
        {"mouse and a finger together", nothing, both(tap(3, kPlay), both(mouse(kPlay, true), mouse(kPlay, false))), 2,
         false, false},
        {"mouse clicked, then pressed again", nothing, both(both(mouse(kPlay, true), mouse(kPlay, false)), mouse(kPlay, true)),
         1, false, true},
        {"mouse clicked twice", nothing, both(click(kPlay), click(kPlay)), 2, false, false},
        {"mouse clicked on the button, then beside it", nothing, both(click(kPlay), click(beside)), 1, false, false},
        {"mouse clicked beside, then on the button", nothing, both(click(beside), click(kPlay)), 1, false, false},
        {"finger tapped twice, same id", nothing, both(tap(3, kPlay), tap(3, kPlay)), 2, false, false},
        {"finger tapped on the button, then beside it", nothing, both(tap(3, kPlay), tap(3, beside)), 1, false, false},
        {"finger tapped, then down again, same id", nothing,
         both(tap(3, kPlay), [](Input& in) { in.setTouch(3, kPlay, true); }), 1, false, true},
        // a click completed before the window lost focus still counts; the loss takes what is held
        {"mouse clicked, then focus lost", nothing, both(click(kPlay), cancel), 1, false, false},
        {"mouse let go on the button, then focus lost", mouse(kPlay, true), both(mouse(kPlay, false), cancel), 1, false,
         false},
        {"mouse clicked and pressed again, then focus lost", nothing, both(both(click(kPlay), mouse(kPlay, true)), cancel),
         1, false, false},
        {"finger tapped, then focus lost", mouse(kStickRight, true), both(tap(3, kPlay), cancel), 1, false, false},
        {"finger held, let go on the button, then focus lost", [](Input& in) { in.setTouch(3, kPlay, true); },
         both([](Input& in) { in.setTouch(3, kPlay, false); }, cancel), 1, false, false},
        {"mouse held on the button, focus lost", mouse(kPlay, true), cancel, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load();
        c.before(input());
        // Gives the preparation a frame of its own, so a press made there is already held when the
        // burst arrives.
        world.frame();
        c.burst(input());
        world.frame();
        EXPECT_EQ(hits(), c.clicks);
        // For a brake tap this is true while getButton is false in the same frame: the press is
        // still reported, although its release has been handled too.
        EXPECT_EQ(input().getButtonDown("Fire1"), c.brakeDown);
        EXPECT_FALSE(input().getButton("Fire1")) << "a tap holds nothing afterwards";
        bool held = input().pointerHeld();
        // A contact may be the pointer or a finger, so the map is searched as well; an entry
        // counts only while its flag says it is down.
        for (const auto& [id, t] : input().touches()) held = held || t.held;
        EXPECT_EQ(held, c.held);
        world.runFrames(2);
        EXPECT_EQ(hits(), c.clicks) << "no click comes later";
        // let everything go before the next case
        input().setPointer(kStickCentre, false);
        // Cases that end with a finger on the button may click here. The counts have been checked
        // already and the next load() starts over, so that click disturbs nothing. The pointer is
        // let go over the stick, away from the button.
        finger(3, kPlay, false);
        world.frame();
    }
}

TEST_F(TwoFingers, TakenAwayEveryFingerLetsGoWithoutAClick) {
    load();
    input().setPointer(kStickRight, true);
    finger(1, kLeverTop, true);
    finger(2, kPlay, true);
    world.frame();
    // One call ends the fingers' contacts as well as the pointer's: the stick, the lever and the
    // button press were held by three different ones.
    input().cancelPointer();
    world.frame();
    EXPECT_FLOAT_EQ(axis("H"), 0);
    EXPECT_FLOAT_EQ(axis("Vertical"), 0);
    finger(2, kPlay, false);  // a lift arriving after the loss is no click
    world.frame();
    EXPECT_EQ(hits(), 0);
    // The late lift must not leave an entry behind for a finger the input had already given up.
    EXPECT_TRUE(input().touches().empty());
}

}  // namespace
}  // namespace sky

namespace sky {
namespace {

// A widget of the test's own: one table entry, and the pointer router serves it like the
// built-in controls.
class Dial : public Component {
public:
    int presses = 0, releases = 0;
    // Offset from the widget's centre in half sizes, not pixels, as handed to the drag callback.
    Vec2 last{0};
};

TEST_F(PointerTest, AWidgetAddedToTheTableTakesThePointer) {
    // The entry's finder is findWidget<Dial>, which is why the callbacks may cast the Component
    // they receive to Dial.
    addWidgetType(world.engine(), {"Dial", findWidget<Dial>, nullptr, true, true,
                   [](Component& c) { ++static_cast<Dial&>(c).presses; },
                   [](Component& c, Vec2 offset) { static_cast<Dial&>(c).last = offset; },
                   [](Component& c) { ++static_cast<Dial&>(c).releases; }});
    // The widget table serves the pointer, while this registry lets the scene create a component
    // from the name "Dial". Both are needed before load().
    world.engine().registry().add<Dial>("Dial");
    load(R"({ "scene": "DialTest", "objects": [
      { "name": "Canvas", "components": [ { "type": "Canvas", "referenceResolution": [1280, 720] } ], "children": [
        { "name": "Dial", "rect": { "anchor": [0.5, 0.5], "size": [200, 200] }, "components": [ { "type": "Dial" } ] } ] } ] })");
    Dial& dial = world.component<Dial>("/Canvas/Dial");
    // The dial spans 540..740 by 260..460, so this press is on its right edge, 100 pixels or one
    // half size from the centre. The offset is already delivered in the frame of the press.
    at({740, 360}, true);
    EXPECT_EQ(dial.presses, 1);
    EXPECT_EQ(dial.last, Vec2(1, 0));
    at({640, 460}, true);
    EXPECT_EQ(dial.last, Vec2(0, 1));
    at({640, 460}, false);
    EXPECT_EQ(dial.releases, 1);
    // a finger beside it reaches nothing
    at({100, 700}, true);
    at({100, 700}, false);
    EXPECT_EQ(dial.presses, 1);
    // the kind is this engine's: another engine's table has the built-in widgets only
    Engine other;
    // Counts matching entries instead of merely finding one, so that a duplicate left by adding
    // the same name twice would be noticed.
    auto named = [](const Engine& e, std::string_view name) {
        const auto& t = widgetTypes(e);
        return std::count_if(t.begin(), t.end(), [&](const WidgetType& w) { return w.name == name; });
    };
    EXPECT_EQ(named(world.engine(), "Dial"), 1);
    EXPECT_EQ(named(other, "Dial"), 0);
    EXPECT_EQ(named(other, "Joystick"), 1);
    // added again, it replaces the entry rather than adding a second
    addWidgetType(world.engine(), {"Dial", findWidget<Dial>, nullptr, false, false, nullptr, nullptr, nullptr});
    EXPECT_EQ(named(world.engine(), "Dial"), 1);
    // The replaced entry still makes exactly one more than the built-in widgets; a second entry
    // for the same name would make it two.
    EXPECT_EQ(widgetTypes(world.engine()).size(), widgetTypes(other).size() + 1);
}

}  // namespace
}  // namespace sky
