#include "platform/device/device.h"
#include "tests/houseads/houseads_fixture.h"

namespace sky::test {
namespace {

// n is the place in the list passed to load, counted from 1, and not the widget's Slot_Number:
// Slot1 may well show position 2.
RawImage& image(HouseAdsWorld& w, int n) { return w.world.component<RawImage>("/Canvas/Slot" + std::to_string(n)); }
Call& call(HouseAdsWorld& w, int n) { return w.world.component<Call>("/Canvas/Slot" + std::to_string(n)); }

// When a list and its images arrive within one frame, a slot's refresh request takes it down
// once more on the next frame, so it is up again only on the frame after that.
void settleSlots(HouseAdsWorld& w) { w.world.runFrames(2); }

// The catalogue is processed from its end, so slot 2 stands first here to give the order 12, 11,
// 22, 21. Without saved pointers a pass moves each one from 0 to 1 and picks 11 and 21.
std::vector<Promo> twoSlots(HouseAdsWorld& w) {
    return {{"21", w.store("com.o.21"), w.img("21.png")},
            {"22", w.store("com.o.22"), w.img("22.png")},
            {"11", w.store("com.o.11"), w.img("11.png")},
            {"12", w.store("com.o.12"), w.img("12.png")}};
}

TEST(Call, StaysInvisibleUntilItsListIsReadyThenShowsItsPosition) {
    HouseAdsWorld w;
    w.mainText = catalogue(twoSlots(w));
    w.plainBack();
    w.load({{"isAd1", true}, {"isAd2", true}}, {{2, false}, {1, true}, {5, false}});
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(image(w, n).color, (Color{0, 0, 0, 0}));
    w.world.press("/Canvas/Slot1");  // not ready: nothing opens
    EXPECT_TRUE(w.world.engine().service<Device>().openedURLs().empty());

    ASSERT_TRUE(w.runUntilBothReady());
    settleSlots(w);
    // Slot 2 of the main list: processing order 22, 21 with pointer 1 -> "21".
    EXPECT_TRUE(call(w, 1).isShown());
    EXPECT_EQ(image(w, 1).color, (Color{1, 1, 1, 1}));
    EXPECT_EQ(image(w, 1).texture, w.ads().GetAdTexture(2, false));
    EXPECT_EQ(HouseAdsWorld::colourOf(image(w, 1).texture), HouseAdsWorld::colourOf("/img/21.png"));
    EXPECT_EQ(image(w, 2).texture, w.ads().GetAdTexture(1, true));
    // Past the end of the list: blank, and a tap does nothing.
    EXPECT_FALSE(call(w, 3).isShown());
    EXPECT_EQ(image(w, 3).color, (Color{0, 0, 0, 0}));
    EXPECT_FALSE(image(w, 3).texture);

    w.world.press("/Canvas/Slot1");
    w.world.press("/Canvas/Slot3");
    w.world.press("/Canvas/Slot2");
    EXPECT_EQ(w.world.engine().service<Device>().openedURLs(),
              (std::vector<std::string>{w.store("com.o.21"), w.ads().GetAdURL(1, true)}));
}

TEST(Call, KeepsTheOldImageUntilTheResetPassCompletesThenShowsTheNextPromotion) {
    HouseAdsWorld w;
    w.mainText = catalogue(twoSlots(w));
    w.plainBack();
    w.load({{"isAd1", true}}, {{1, false}});
    ASSERT_TRUE(w.runUntilBothReady());
    settleSlots(w);
    TexturePtr before = image(w, 1).texture;
    EXPECT_EQ(HouseAdsWorld::colourOf(before), HouseAdsWorld::colourOf("/img/11.png"));  // 12, 11: pointer 1

    w.ads().ResetMainBanners();
    w.world.frame();
    EXPECT_EQ(image(w, 1).texture, before);
    ASSERT_TRUE(w.runUntil([&] { return w.ads().fronadReady(); }));
    w.world.runFrames(2);
    EXPECT_EQ(HouseAdsWorld::colourOf(image(w, 1).texture), HouseAdsWorld::colourOf("/img/12.png"));
}

TEST(Call, AWidgetCreatedAfterTheListIsReadyShowsAtOnce) {
    HouseAdsWorld w;
    w.mainText = catalogue(twoSlots(w));
    w.plainBack();
    w.load();
    ASSERT_TRUE(w.runUntilBothReady());
    auto& object = w.world.engine().createObject("Late");
    auto& raw = object.addComponent<RawImage>();
    // The fields keep their defaults, which the checks below take to mean position 1 of the main
    // list.
    object.addComponent<Call>();
    w.world.frame();  // start
    EXPECT_EQ(raw.texture, w.ads().GetAdTexture(1, false));
    EXPECT_EQ(raw.color, (Color{1, 1, 1, 1}));
}

TEST(Call, AnExcludedPositionShowsItsEmptyPlaceholder) {
    HouseAdsWorld w;
    w.mainText = catalogue(twoSlots(w));
    w.plainBack();
    w.load({{"includedScreenIDs", {2}}}, {{1, false}});
    ASSERT_TRUE(w.runUntilBothReady());
    settleSlots(w);
    EXPECT_TRUE(call(w, 1).isShown());
    EXPECT_EQ(image(w, 1).texture->width, 0);
    EXPECT_EQ(image(w, 1).color, (Color{1, 1, 1, 1}));
}

// With the game clock stopped the refresh time keeps equalling the list's: the widget reloads
// every frame, and shows the same image throughout.
TEST(Call, WithTheClockStoppedItReloadsEveryFrameWithoutChange) {
    HouseAdsWorld w;
    w.mainText = catalogue(twoSlots(w));
    w.plainBack();
    w.load({}, {{1, false}});
    w.world.clock().timeScale = 0;
    ASSERT_TRUE(w.runUntilBothReady());
    settleSlots(w);
    TexturePtr shown = image(w, 1).texture;
    ASSERT_TRUE(shown);
    for (int i = 0; i < 3; ++i) {
        w.world.frame();
        EXPECT_FALSE(call(w, 1).isShown());  // sent back to loading by the refresh check ...
        EXPECT_EQ(image(w, 1).texture, shown);  // ... after loading the same image again
    }
}

// The slot prefab binds its button to FncBtnPress; the widget adds no handler of its own.
TEST(Call, ThePrefabsButtonOpensOneLinkPerPress) {
    HouseAdsWorld w;
    w.mainText = catalogue(twoSlots(w));
    w.plainBack();
    // Built as Json because the server's URLs are known only at run time. The scene itself binds
    // no onClick, so a press can work only through the prefab.
    Json scene = {{"scene", "Shop"},
                  {"objects",
                   {{{"name", "HouseAds"},
                     {"components", {{{"type", "Ads"}, {"frontURL", w.server.url("/main.json")}, {"bacURL", w.server.url("/back.json")}}}}},
                    {{"name", "Canvas"},
                     {"components", {{{"type", "Canvas"}}}},
                     {"children", {{{"name", "Main1"}, {"prefab", "houseads/slot.json"}}}}}}}};
    w.world.loadJson(scene.dump());
    ASSERT_TRUE(w.runUntilBothReady());
    w.world.press("/Canvas/Main1");
    // A second handler on the button would already put two links here after one press.
    EXPECT_EQ(w.world.engine().service<Device>().openedURLs(), std::vector<std::string>{w.ads().GetAdURL(1, false)});
    w.world.press("/Canvas/Main1");
    EXPECT_EQ(w.world.engine().service<Device>().openedURLs().size(), 2u);
}

TEST(Call, WithoutAServiceItStaysInvisible) {
    HouseAdsWorld w;
    // The scene has no Ads object. The button is bound by hand, so the press below really reaches
    // FncBtnPress and shows that it copes without a list.
    w.world.loadJson(R"({"scene":"NoAds","objects":[{"name":"Slot","components":[
        {"type":"RawImage"},{"type":"Button","onClick":[{"target":"@/Slot","call":"Call.FncBtnPress"}]},
        {"type":"Call","Slot_Number":1}]}]})");
    w.world.runFrames(3);
    EXPECT_FALSE(w.world.component<Call>("/Slot").isShown());
    EXPECT_EQ(w.world.component<RawImage>("/Slot").color, (Color{0, 0, 0, 0}));
    w.world.press("/Slot");
    EXPECT_TRUE(w.world.engine().service<Device>().openedURLs().empty());
}

}  // namespace
}  // namespace sky::test
