// Money at both ends of a 32-bit value, for every way money changes: a sum stops at the limit
// instead of wrapping round, and what is saved is that stopped sum.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "ads/money_video_ad.h"
#include "progression/hangar.h"
#include "tests/flight/gameplay_fixture.h"

namespace sky::test {
namespace {

// Rings: the running total the level controller would bank; nothing is saved in flight.
int32_t afterRing(int32_t start) {
    GameplayWorld g({.prefs = {{"MoneyPrize", start}}});
    CollectingPoint& scorer = *g.plane()->getComponent<CollectingPoint>();
    g.plane()->transform().setPosition(g.ringPosition(0));
    g.world.runFor(0.5);
    EXPECT_EQ(scorer.score(), 1);
    EXPECT_EQ(g.text("/Canvas/HUD/Money"), "$500");
    EXPECT_EQ(g.prefs().getInt("MoneyPrize", 0), start) << "a ring saves nothing";
    return scorer.Money;
}

// A ring, then a stop in the landing zone: the completion saves the total.
int32_t afterLanding(int32_t start) {
    GameplayWorld g({.prefs = {{"MoneyPrize", start}}});
    g.plane()->transform().setPosition(g.ringPosition(0));
    g.world.runFor(0.5);
    g.coastInZone(1.0);
    EXPECT_TRUE(g.runUntil([&] { return g.controller().levelComplete; }, 5));
    return g.prefs().getInt("MoneyPrize", 0);
}

// The hangar with a video network that fills and a viewer who watches to the end.
struct Hangar {
    explicit Hangar(int32_t start) {
        world.engine().service<Prefs>().setInt("MoneyPrize", start);
        VideoNetwork& video = world.engine().service<VideoNetwork>();
        video.settings.viewer = VideoViewer::WatchToEnd;
        video.settings.duration = 3;
        video.initialize("1", false);
        world.load("SelectionMenu");
        world.runFor(1.5);  // the placement is ready
    }
    int32_t saved() { return world.engine().service<Prefs>().getInt("MoneyPrize", 0); }
    TestWorld world;
};

int32_t afterVideo(int32_t start) {
    Hangar h(start);
    h.world.press("/Canvas/Hangar/MoneyVideoButton");
    h.world.press("/Canvas/Hangar/VideoHint/WatchButton");
    h.world.runFor(3.1 + 2.1);  // the video, then the reward's animation
    EXPECT_TRUE(h.world.log.contains("Video completed - Offer a reward to the player"));
    return h.saved();
}

int32_t afterPurchase(int32_t start) {
    Hangar h(start);
    CarSelection& hangar = h.world.component<CarSelection>("/Hangar");
    while (hangar.carSelected != 4) h.world.press("/Canvas/Hangar/NextButton");
    h.world.press("/Canvas/Hangar/BuyButton3");
    EXPECT_EQ(h.world.engine().service<Prefs>().getInt("CarUnlock3", 1), start >= 50000 ? 0 : 1);
    return h.saved();
}

TEST(MoneyLimits, EverySumOfMoneyStopsAtThe32BitLimits) {
    struct Case {
        const char* way;
        std::function<int32_t(int32_t)> change;
        int32_t start, expected;
        const char* outcome;
    };
    const Case cases[] = {
        {"ring", afterRing, INT_MAX, INT_MAX, "stays at the top"},
        {"ring", afterRing, INT_MAX - 499, INT_MAX, "stops at the top"},
        {"ring", afterRing, INT_MIN, INT_MIN + 500, "adds 500 from the bottom"},
        {"level completed after a ring", afterLanding, INT_MAX, INT_MAX, "saves the top"},
        {"level completed after a ring", afterLanding, INT_MAX - 1, INT_MAX, "saves the top"},
        {"level completed after a ring", afterLanding, INT_MIN, INT_MIN + 500, "saves 500 over the bottom"},
        {"rewarded video", afterVideo, INT_MAX, INT_MAX, "saves the top"},
        {"rewarded video", afterVideo, INT_MAX - 999, INT_MAX, "stops at the top"},
        {"rewarded video", afterVideo, INT_MIN, INT_MIN + 1000, "adds 1000 from the bottom"},
        {"purchase of PlayerCar3", afterPurchase, INT_MAX, INT_MAX - 50000, "bought, the price taken"},
        {"purchase of PlayerCar3", afterPurchase, INT_MIN, INT_MIN, "refused for want of money, nothing saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.way) + " from " + std::to_string(c.start) + ": " + c.outcome);
        EXPECT_EQ(c.change(c.start), c.expected);
    }
}

}  // namespace
}  // namespace sky::test
