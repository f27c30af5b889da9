/*
 * Drives the SelectionMenu scene through its buttons, keys and pointer and checks what the player
 * sees and what reaches the saved preferences. HangarTest covers browsing, buying, rewards and the
 * way to the level list; ShowroomTest builds on it for the camera that circles the plane.
 * Preferences that shape the opening state must be set before the scene loads. The tests that loop
 * over purchases and drag directions build a fresh world for each case, so nothing saved or turned
 * in one leaks into the next.
 */
#include "progression/hangar.h"

#include <climits>

#include "platform/input/input.h"
#include "platform/render/components.h"
#include "platform/ui/layout.h"
#include "tests/shell/fixture.h"

namespace sky {
namespace {

// Planes are numbered 1 to 4, but the three for sale carry numbers one lower in the object names,
// preference keys and price fields: plane 2 is PlayerCar1, CarUnlock1 and BuyButton1.
class HangarTest : public test::ShellTest {
protected:
    // With money at 0 the preference is left unset, so the scene opens as on a first run. The
    // frame after loading lets the components start before a test looks at them.
    void open(int money = 0) {
        if (money) prefs().setInt("MoneyPrize", money);
        world.load("SelectionMenu");
        world.frame();
    }
    CarSelection& hangar() { return world.component<CarSelection>("/Hangar"); }
    std::string moneyLabel() { return world.component<Text>("/Canvas/Hangar/Money/Amount").text; }
    bool priceOn(int i) {
        auto& label = world.component<Text>("/Canvas/Hangar/Price" + std::to_string(i));
        return label.enabled();
    }
    // n must be 1 to 4, or the loop never ends. Next wraps, so going from 3 to 1 takes two
    // presses, 3 to 4 to 1. The level list must be closed, as it takes the button away.
    void showPlane(int n) {
        while (hangar().carSelected != n) world.press("/Canvas/Hangar/NextButton");
    }
    // What the player sees of plane n: model, lock, price, buy and select buttons.
    void expectShowing(int n, bool owned) {
        const char* models[] = {"/Planes/MainCar", "/Planes/PlayerCar1", "/Planes/PlayerCar2", "/Planes/PlayerCar3"};
        for (int m = 1; m <= 4; ++m) EXPECT_EQ(shown(models[m - 1]), m == n) << "model " << m;
        EXPECT_EQ(shown("/Canvas/Hangar/LockImage"), !owned);
        EXPECT_EQ(hangar().LockImage, !owned);
        EXPECT_EQ(shown("/Canvas/Hangar/SelectButton"), owned);
        for (int i = 1; i <= 3; ++i) {
            bool mine = n == i + 1;
            EXPECT_EQ(shown("/Canvas/Hangar/BuyButton" + std::to_string(i)), mine && !owned) << "buy " << i;
            EXPECT_EQ(priceOn(i), mine && !owned) << "price " << i;
        }
    }
};

TEST_F(HangarTest, OpensOnTheFreePlaneWithPricesAndMoney) {
    open(1200);
    expectShowing(1, true);
    EXPECT_EQ(moneyLabel(), " $1200");
    EXPECT_EQ(world.component<Text>("/Canvas/Hangar/Price1").text, "$20000");
    EXPECT_EQ(world.component<Text>("/Canvas/Hangar/Price2").text, "$35000");
    EXPECT_EQ(world.component<Text>("/Canvas/Hangar/Price3").text, "$50000");
    EXPECT_EQ(hangar().PlayerCar3Value, 50000);
    EXPECT_FALSE(shown("/Canvas/LevelList"));
    EXPECT_FALSE(shown("/Canvas/Hangar/NotEnoughMoney"));
    EXPECT_FALSE(shown("/Canvas/Hangar/MoneyReward"));
}

TEST_F(HangarTest, NextAndPreviousWrapAround) {
    prefs().setInt("CarUnlock2", 0);  // plane 3 bought earlier
    open();
    // The second walk starts where the first ended, on plane 2, so Previous gives 1 first and then
    // wraps to 4.
    const std::pair<const char*, std::vector<int>> walks[] = {
        {"Next", {2, 3, 4, 1, 2}},
        {"Previous", {1, 4, 3, 2, 1}},
    };
    for (const auto& [button, planes] : walks) {
        SCOPED_TRACE(button);
        for (int n : planes) {
            world.press(std::string("/Canvas/Hangar/") + button + "Button");
            EXPECT_EQ(hangar().carSelected, n);
            expectShowing(n, n == 1 || n == 3);
        }
    }
    hangar().SelectCar("next");  // shows the same plane again
    EXPECT_EQ(hangar().carSelected, 1);
    expectShowing(1, true);
}

// Each case reaches its plane, clears the log and presses Buy once. Money equal to the price is
// enough, 20000 - 20000 leaving 0; one dollar less, 49999 against 50000, changes neither the money
// nor the key.
TEST_F(HangarTest, BuyingAtTheExactPriceOrOneDollarShort) {
    struct Case {
        const char* name;
        int plane, money;
        bool bought;
    };
    for (const Case& c : {Case{"exactly 20000 for plane 2", 2, 20000, true}, Case{"exactly 50000 for plane 4", 4, 50000, true},
                          Case{"49999 for plane 4", 4, 49999, false}, Case{"0 for plane 3", 3, 0, false}}) {
        SCOPED_TRACE(c.name);
        test::TestWorld run;
        run.engine().service<Prefs>().setInt("MoneyPrize", c.money);
        run.load("SelectionMenu");
        run.frame();
        auto& h = run.component<CarSelection>("/Hangar");
        while (h.carSelected != c.plane) run.press("/Canvas/Hangar/NextButton");
        int i = c.plane - 1;
        std::string key = "CarUnlock" + std::to_string(i);
        run.log.clear();
        run.press("/Canvas/Hangar/BuyButton" + std::to_string(i));
        Prefs& prefs = run.engine().service<Prefs>();
        auto& label = run.component<Text>("/Canvas/Hangar/Money/Amount");
        if (c.bought) {
            // The default differs from the value looked for, so 0 can come back only if the
            // purchase wrote it.
            EXPECT_EQ(prefs.getInt(key, 1), 0);
            EXPECT_EQ(prefs.getInt("MoneyPrize", -1), 0);
            EXPECT_EQ(label.text, " $0");
            EXPECT_FALSE(h.LockImage);
            EXPECT_FALSE(run.get("/Canvas/Hangar/LockImage").activeSelf());
            EXPECT_FALSE(run.get("/Canvas/Hangar/BuyButton" + std::to_string(i)).activeSelf());
            EXPECT_TRUE(run.get("/Canvas/Hangar/SelectButton").activeSelf());
            EXPECT_TRUE(run.component<Text>("/Canvas/Hangar/Price" + std::to_string(i)).enabled())
                << "the price stays until the plane is shown again";
            EXPECT_TRUE(run.log.lines().empty());
            h.SelectCar("");
            EXPECT_FALSE(run.component<Text>("/Canvas/Hangar/Price" + std::to_string(i)).enabled());
        } else {
            EXPECT_EQ(run.log.texts(), std::vector<std::string>{"Insuficcient Moneyyyyyyyyyyyyyyyyy"});
            EXPECT_TRUE(h.LockImage);
            EXPECT_TRUE(run.get("/Canvas/Hangar/LockImage").activeSelf());
            EXPECT_TRUE(run.get("/Canvas/Hangar/NotEnoughMoney").activeSelf());
            run.runFor(1.95);
            EXPECT_TRUE(run.get("/Canvas/Hangar/NotEnoughMoney").activeSelf());
            run.runFor(0.1);
            EXPECT_FALSE(run.get("/Canvas/Hangar/NotEnoughMoney").activeSelf());
            EXPECT_EQ(prefs.getInt(key, 7), 7) << "nothing saved";
            EXPECT_EQ(prefs.getInt("MoneyPrize", -1), c.money);
            EXPECT_EQ(label.text, " $" + std::to_string(c.money));
        }
    }
}

// 0 is the mark of a bought plane. Key 1 holds 2 and leaves plane 2 locked; key 3 holds 0 and
// opens plane 4.
TEST_F(HangarTest, PurchaseKeysOtherThanZeroCountAsNotBought) {
    prefs().setInt("CarUnlock1", 2);
    prefs().setInt("CarUnlock3", 0);
    open();
    showPlane(2);
    expectShowing(2, false);
    showPlane(4);
    expectShowing(4, true);
}

TEST_F(HangarTest, SelectOpensTheLevelListOnlyForAnOwnedPlane) {
    open();
    world.press("/Canvas/Hangar/SelectButton");
    EXPECT_TRUE(shown("/Canvas/LevelList"));
    world.press("/Canvas/LevelList/BackButton");
    EXPECT_FALSE(shown("/Canvas/LevelList"));
    showPlane(2);
    // The methods are called directly, since the select button is hidden while a locked plane
    // shows.
    hangar().SelectionMenuActivate();
    hangar().SelectionButton();  // a locked plane hides the panel
    EXPECT_FALSE(shown("/Canvas/LevelList"));
}

TEST_F(HangarTest, LevelsButtonOpensTheListOnlyWhileAnOwnedPlaneShows) {
    open();
    world.press("/Canvas/Hangar/SelectButton/LevelsButton");
    EXPECT_TRUE(shown("/Canvas/LevelList"));
    EXPECT_FALSE(shown("/Canvas/Hangar"));
    world.press("/Canvas/LevelList/BackButton");
    EXPECT_FALSE(shown("/Canvas/LevelList"));
    EXPECT_TRUE(shown("/Canvas/Hangar"));
    showPlane(2);  // not bought: the way to the list goes with the select button
    // find() gives null for an object whose parent is switched off, whereas get() still reaches
    // switched-off objects, as other tests here rely on.
    EXPECT_EQ(world.find("/Canvas/Hangar/SelectButton/LevelsButton"), nullptr);
}

TEST_F(HangarTest, TheLevelListTakesAwayTheHangarsControlsAndShortcuts) {
    open();
    Input& input = world.engine().service<Input>();
    auto key = [&](const char* name) {
        input.pressKey(name);
        world.frame();
        input.releaseKey(name);
        world.frame();
    };
    key("right");
    EXPECT_EQ(hangar().carSelected, 2) << "the shortcut browses in the hangar";
    key("left");
    world.press("/Canvas/Hangar/SelectButton");
    ASSERT_TRUE(shown("/Canvas/LevelList"));
    for (const char* control : {"NextButton", "PreviousButton", "ZoomButton", "MoneyVideoButton", "BackButton"})
        EXPECT_EQ(world.find(std::string("/Canvas/Hangar/") + control), nullptr) << control;
    // The keys do not cancel out: if they still worked, the plane would go 1, 2, 1, 4 and the
    // check below would fail.
    for (const char* name : {"right", "left", "left", "return"}) key(name);
    EXPECT_EQ(hangar().carSelected, 1) << "the plane behind the list stays the one chosen";
    world.engine().loadScene("MainMenu");
    world.frame();
    EXPECT_EQ(prefs().getInt("CarNo", 0), 1);
}

TEST_F(HangarTest, BackFromTheLevelListGivesTheControlsBack) {
    open();
    world.press("/Canvas/Hangar/SelectButton");
    world.press("/Canvas/LevelList/BackButton");
    Input& input = world.engine().service<Input>();
    input.pressKey("right");
    world.frame();
    EXPECT_EQ(hangar().carSelected, 2);
}

TEST_F(HangarTest, MoneyNearTheTopStopsAtTheLimit) {
    open(INT_MAX - 500);
    hangar().Addmoney();
    world.runFor(2.1);
    // INT_MAX - 500 plus the reward of 1000 would pass the top of an int by 500; the sum is held
    // at INT_MAX.
    EXPECT_EQ(hangar().TotalMoney, INT_MAX);
    EXPECT_EQ(moneyLabel(), " $2147483647");
    EXPECT_EQ(prefs().getInt("MoneyPrize", 0), INT_MAX);
    // a price below zero, set after start, cannot push it past the top either
    showPlane(2);
    // Paying a price of -1000 would add 1000 to money that is already at the top, so a purchase
    // needs the same limit as a reward. The plane is still bought.
    hangar().PlayerCar1Value = -1000;
    world.press("/Canvas/Hangar/BuyButton1");
    EXPECT_EQ(hangar().TotalMoney, INT_MAX);
    EXPECT_EQ(prefs().getInt("CarUnlock1", 1), 0);
}

TEST_F(HangarTest, LeavingSavesThePlaneOnDisplayBoughtOrNot) {
    open();
    showPlane(3);
    world.engine().loadScene("MainMenu");
    world.frame();
    EXPECT_EQ(prefs().getInt("CarNo", 0), 3);
}

TEST_F(HangarTest, EachRewardPaysAThousandAfterTwoSeconds) {
    open(1200);
    hangar().Addmoney();
    EXPECT_TRUE(shown("/Canvas/Hangar/MoneyReward"));
    world.runFor(1.0);
    hangar().Addmoney();  // a second video within the first one's animation
    world.runFor(0.95);
    EXPECT_EQ(moneyLabel(), " $1200");
    world.runFor(0.1);
    EXPECT_EQ(moneyLabel(), " $2200");
    EXPECT_EQ(prefs().getInt("MoneyPrize", 0), 2200);
    EXPECT_FALSE(shown("/Canvas/Hangar/MoneyReward"));
    world.runFor(1.0);
    EXPECT_EQ(moneyLabel(), " $3200");
    EXPECT_EQ(prefs().getInt("MoneyPrize", 0), 3200);
}

// Right after a purchase the price stays up with the select button, beside the plane's card:
// what the hangar shows together does not overlap (on a 1280 x 720 screen).
TEST_F(HangarTest, APurchaseLeavesThePriceClearOfSelectAndTheCard) {
    device().setScreenSize(1280, 720);
    open(20000);
    showPlane(2);
    world.press("/Canvas/Hangar/BuyButton1");
    world.frame();
    ASSERT_TRUE(priceOn(1)) << "the price stays until the plane is shown again";
    ASSERT_TRUE(shown("/Canvas/Hangar/SelectButton"));
    // A parent must stand before its child in this list, because the check for nesting below looks
    // for the earlier name at the start of the later one.
    const std::vector<std::string> parts = {"Title", "PlaneName", "PlaneFigures", "Money", "MoneyReward", "LockImage",
                                            "Price1", "SelectButton", "SelectButton/LevelsButton", "PreviousButton",
                                            "NextButton", "MoneyVideoButton", "ZoomButton", "BackButton"};
    auto rectOf = [&](const std::string& part) { return *screenRect(world.get("/Canvas/Hangar/" + part), Vec2(1280, 720)); };
    for (size_t a = 0; a < parts.size(); ++a)
        for (size_t b = a + 1; b < parts.size(); ++b) {
            ScreenRect ra = rectOf(parts[a]), rb = rectOf(parts[b]);
            bool overlap = ra.min.x < rb.max.x && rb.min.x < ra.max.x && ra.min.y < rb.max.y && rb.min.y < ra.max.y;
            // rfind with position 0 is a starts-with test. The added slash matters:
            // "SelectButton/" begins "SelectButton/LevelsButton", but "Money/" does not begin
            // "MoneyReward", so those two must stay clear of each other.
            bool nested = parts[b].rfind(parts[a] + "/", 0) == 0;
            EXPECT_FALSE(overlap && !nested) << parts[a] << " and " << parts[b];
        }
}

class ShowroomTest : public HangarTest {
protected:
    Transform& camera() { return world.get("/Showroom Camera").transform(); }
    Input& input() { return world.engine().service<Input>(); }
    void pointer(Vec2 at, bool held) {
        input().setPointer(at, held);
        world.frame();
    }
};

TEST_F(ShowroomTest, DragsUnderElevenPixelsSidewaysDoNotOrbit) {
    open();
    auto& orbit = world.component<rotateCar>("/Showroom Camera");
    orbit.sensitivity = 2;
    pointer({600, 300}, true);
    Vec3 before = camera().position();
    pointer({605, 380}, true);  // 5 px sideways, 80 up: nothing
    // Exact equality also shows that the idle orbit rests while the pointer is held.
    EXPECT_EQ(camera().position(), before);
    EXPECT_EQ(orbit.mouseReference, Vec3(600, 300, 0));
    // The 5 px step did not move the reference, so this drag counts as 611 - 600 = 11 px and not
    // 6.
    pointer({611, 300}, true);  // 11 px: one step of 150 x frame time degrees
    EXPECT_EQ(orbit.mouseReference, Vec3(611, 300, 0));
    // 11 px times the sensitivity of 2. The turn itself does not grow with it: it is 150 / 60 =
    // 2.5 degrees for the frame, as in the next test, which leaves the sensitivity alone.
    EXPECT_EQ(orbit.rotation, Vec3(0, 22, 0));
    Vec3 target = world.get("/Showroom/Target").transform().position();
    Vec3 a = before - target, b = camera().position() - target;
    float degrees = glm::degrees(std::acos(glm::dot(glm::normalize(Vec3(a.x, 0, a.z)), glm::normalize(Vec3(b.x, 0, b.z)))));
    EXPECT_NEAR(degrees, 150.0f / 60, 0.01f);
    EXPECT_NEAR(glm::length(b), glm::length(a), 1e-3f);
}

// The signed angle, about +y, that the camera went round the target since `before`.
float turnedDegrees(Vec3 before, Vec3 after, Vec3 target) {
    Vec3 a = before - target, b = after - target;
    a.y = b.y = 0;
    // The y of the cross product gives the sign. From +z to +x, a = (0,0,1) and b = (1,0,0) give
    // cross y 1 and dot 0, so +90 degrees; the other way round gives -90. No normalising is
    // needed, as both terms scale alike.
    return glm::degrees(std::atan2(glm::cross(a, b).y, glm::dot(a, b)));
}

TEST_F(ShowroomTest, TheDragsDirectionDecidesTheTurnAndTheIdleOrbitKeepsIt) {
    struct Case {
        const char* name;
        float dragTo;      // from x = 600
        float dragSign;    // of the drag step
    };
    for (const Case& c : {Case{"rightwards", 611, 1}, Case{"leftwards", 589, -1}}) {
        SCOPED_TRACE(c.name);
        test::TestWorld run;
        run.load("SelectionMenu");
        run.frame();
        Input& input = run.engine().service<Input>();
        Transform& cam = run.get("/Showroom Camera").transform();
        Vec3 target = run.get("/Showroom/Target").transform().position();
        input.setPointer({600, 300}, true);
        run.frame();
        Vec3 before = cam.position();
        input.setPointer({c.dragTo, 300}, true);
        run.frame();
        EXPECT_NEAR(turnedDegrees(before, cam.position(), target), c.dragSign * 150.0f / 60, 0.01f);
        // let go: the slow orbit turns the same way as the last drag
        input.setPointer({c.dragTo, 300}, false);
        // Measured again from here, so the 2.5 degrees of the drag do not count with the 10 / 60 =
        // 0.167 degrees of one idle frame.
        before = cam.position();
        run.frame();
        EXPECT_NEAR(turnedDegrees(before, cam.position(), target), c.dragSign * 10.0f / 60, 0.01f);
    }
}

TEST_F(ShowroomTest, BeforeAnyDragTheIdleOrbitTurnsAboutUp) {
    open();
    Vec3 target = world.get("/Showroom/Target").transform().position();
    Vec3 before = camera().position();
    world.frame();
    EXPECT_NEAR(turnedDegrees(before, camera().position(), target), 10.0f / 60, 0.01f);
}

TEST_F(ShowroomTest, ADragWhoseOffsetsCancelTurnsNothing) {
    open();
    pointer({600, 300}, true);
    Vec3 before = camera().position();
    pointer({620, 280}, true);  // offsets +20 and -20: no axis to turn about
    Vec3 after = camera().position();
    // Normalising an axis of zero length would give NaN, and later turns could not bring the
    // position back from it. 20 px is past the 11 px that turned the camera before, so the
    // threshold is not what stops the turn.
    EXPECT_FALSE(std::isnan(after.x));
    EXPECT_EQ(after, before);
    pointer({620, 280}, false);
    // The idle orbit takes over here and keeps the last drag's direction, so it must not take up
    // the empty axis.
    EXPECT_FALSE(std::isnan(camera().position().x));
}

TEST_F(ShowroomTest, ZoomMovesTheFieldOfViewTowardsItsEnd) {
    open();
    auto& orbit = world.component<rotateCar>("/Showroom Camera");
    auto& lens = world.component<Camera>("/Showroom Camera");
    EXPECT_FALSE(orbit.zin || orbit.zout);
    world.runFrames(3);
    EXPECT_EQ(lens.fieldOfView, 60) << "no zoom before the first press";
    world.press("/Canvas/Hangar/ZoomButton");
    EXPECT_TRUE(orbit.zin);
    world.frame();
    // Each frame closes 1/60 of the remaining gap: 60 - 25 / 60 = 59.58.
    EXPECT_FLOAT_EQ(lens.fieldOfView, 60 + (35 - 60) * (1 / 60.0f)) << "one frame of lerp towards 35";
    world.runFor(5);
    // After some 300 frames the gap is 25 x (59/60)^300, about 0.16. It shrinks without reaching
    // zero, hence limits rather than an equality.
    EXPECT_LT(lens.fieldOfView, 37.5f);
    EXPECT_GT(lens.fieldOfView, 35);
    world.press("/Canvas/Hangar/ZoomButton");
    EXPECT_TRUE(orbit.zout);
    float from = lens.fieldOfView;
    world.frame();
    EXPECT_FLOAT_EQ(lens.fieldOfView, from + (60 - from) * (1 / 60.0f));
    world.runFor(8);
    EXPECT_GT(lens.fieldOfView, 59);
}

}  // namespace
}  // namespace sky
