/*
 * Loads a scene built from the shipped house-ad prefabs, waits for both the main and the
 * back-screen list, then checks what the three slots show and open. registerHouseads comes before
 * loadJson, since the scene names component types such as Call. Control runs from the lists to the
 * widgets, and from a button press to the links recorded by the device.
 */
#include "houseads/load_jar_class.h"
#include "platform/device/device.h"
#include "platform/storage/files.h"
#include "tests/houseads/houseads_fixture.h"

namespace sky::test {
namespace {

// The shipped prefabs and catalogue pair show real promotions from the assets, no network.
TEST(HouseAdsAssets, ShippedCataloguesFillTheSlotsFromFiles) {
    TestWorld world;
    registerHouseads(world.engine().registry());
    world.loadJson(R"({"scene":"Shop","objects":[
        {"name":"HouseAds","prefab":"houseads/house_ads.json"},
        {"name":"Canvas","components":[{"type":"Canvas"}],"children":[
          {"name":"Main1","prefab":"houseads/slot.json"},
          {"name":"Main3","prefab":"houseads/slot.json","overrides":{"":{"components":[{"type":"Call","Slot_Number":3}]}}},
          {"name":"Back2","prefab":"houseads/slot.json","overrides":{"":{"components":[{"type":"Call","Slot_Number":2,"isBackAd":true}]}}}
        ]}]})");
    Ads& ads = world.component<Ads>("/HouseAds");
    ASSERT_TRUE(runUntil(world.engine(), [&] { return ads.fronadReady() && ads.backReady(); }));
    // A ready list is not yet an image on screen; the widgets get two frames to take it over.
    world.runFrames(2);

    EXPECT_EQ(ads.frontAdURL, (std::vector<std::string>{"market://details?id=com.quillorn.cargopilot",
                                                        "market://details?id=com.doz.heliops",
                                                        "market://details?id=com.doz.nightflight"}));
    EXPECT_EQ(ads.backAdBannerURL.size(), 5u);
    for (const char* slot : {"/Canvas/Main1", "/Canvas/Main3", "/Canvas/Back2"}) {
        auto& image = world.component<RawImage>(slot);
        ASSERT_TRUE(image.texture) << slot;
        EXPECT_EQ(image.texture->width, 256) << slot;
        EXPECT_EQ(image.color, (Color{1, 1, 1, 1})) << slot;
    }
    EXPECT_EQ(world.component<Call>("/Canvas/Main3").Slot_Number, 3);
    // Positions count from one, so Slot_Number 3 opens the third link of frontAdURL, the
    // nightflight one.
    world.press("/Canvas/Main3");
    EXPECT_EQ(world.engine().service<Device>().openedURLs(),
              std::vector<std::string>{"market://details?id=com.doz.nightflight"});
    EXPECT_TRUE(world.engine().service<Files>().exists("nightflight_1.png"));
    // The default of -1 tells a missing key from a saved pointer; the first pass moved this one
    // from 0 to 1.
    EXPECT_EQ(world.engine().service<Prefs>().getInt("Korva_ADSlot_0", -1), 1);
}

}  // namespace
}  // namespace sky::test
