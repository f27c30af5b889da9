/*
 * Runs the whole Ads service against a test server that counts requests, a scripted Java bridge,
 * and the engine's preferences and log. The main pass reverses the catalogue, groups it by slot,
 * moves each slot's saved pointer on and loads the chosen images; the back-screen pass lists
 * packages once, shuffles them and loads the first three images. A test fills in the catalogue
 * texts and bridge answers before load, then runs frames until the lists are ready. Where a pass
 * is meant to fail, the test waits for the other list and settles before checking that this one is
 * still not ready.
 */
#include "houseads/image_cache.h"
#include "tests/houseads/houseads_fixture.h"

namespace sky::test {
namespace {

// Processed from the end, this gives 13, 12, 11 for slot 1 and 22, 21 for slot 2. Groups of
// different length make the two pointers wrap in different passes.
std::vector<Promo> rotationCatalogue(HouseAdsWorld& w) {
    std::vector<Promo> promos;
    for (std::string id : {"21", "22", "11", "12", "13"})
        promos.push_back({id, w.store("com.other.app" + id), w.img("p" + id + ".png")});
    return promos;
}

TEST(AdsCatalogue, RotatesEachSlotThroughItsCandidatesAndPersistsThePointers) {
    HouseAdsWorld w;
    w.mainText = catalogue(rotationCatalogue(w));
    w.plainBack();
    w.load({{"isAd1", true}, {"isAd2", true}});
    Ads& ads = w.ads();
    ASSERT_TRUE(w.runUntil([&] { return ads.fronadReady(); }));
    // Checked before waiting for the back screen, because further frames would move the clock past
    // the time stored with the list.
    EXPECT_EQ(ads.frontAdLastUpate(), float(w.world.clock().time));
    ASSERT_TRUE(w.runUntilBothReady());
    // Both pointers go from 0 to 1, which is the second candidate of each slot: 12 and 21.
    EXPECT_EQ(ads.frontAdURL, (std::vector<std::string>{w.store("com.other.app12"), w.store("com.other.app21")}));
    EXPECT_EQ(ads.frontAdImgURL, (std::vector<std::string>{w.img("p12.png"), w.img("p21.png")}));
    EXPECT_EQ(w.prefs().getInt("Korva_ADSlot_0", -1), 1);
    EXPECT_EQ(w.prefs().getInt("Korva_ADSlot_1", -1), 1);

    ads.ResetMainBanners();
    // Readiness drops at once, without a frame in between, so the wait below cannot be satisfied
    // by the old list.
    EXPECT_FALSE(ads.fronadReady());
    ASSERT_TRUE(w.runUntil([&] { return ads.fronadReady(); }));
    // Slot 1 moves from 1 to 2 and shows 11; slot 2 has two candidates, so its 2 wraps to 0 and
    // shows 22.
    EXPECT_EQ(ads.frontAdURL, (std::vector<std::string>{w.store("com.other.app11"), w.store("com.other.app22")}));
    EXPECT_EQ(w.prefs().getInt("Korva_ADSlot_0", -1), 2);
    EXPECT_EQ(w.prefs().getInt("Korva_ADSlot_1", -1), 0);
    EXPECT_EQ(w.hits("/main.json"), 1);  // the stored catalogue is reused
    EXPECT_EQ(w.hits("/img/p11.png"), 1);
}

TEST(AdsCatalogue, SlotsOutOfOrderAfterReversalNeverBecomeReady) {
    HouseAdsWorld w;
    std::vector<Promo> promos;
    // Ascending file order turns into 22, 21, 12, 11, which starts with slot 2 where slot 1 is
    // due.
    for (std::string id : {"11", "12", "21", "22"}) promos.push_back({id, w.store("com.other.app" + id), w.img("p.png")});
    w.mainText = catalogue(promos);
    w.plainBack();
    w.load();
    ASSERT_TRUE(w.runUntil([&] { return w.ads().backReady(); }));
    w.settle();
    EXPECT_FALSE(w.ads().fronadReady());
    EXPECT_TRUE(w.ads().frontAdURL.empty());
    EXPECT_TRUE(w.world.log.contains("houseads: main catalogue: slot 2 out of order"));
}

TEST(AdsCatalogue, BrokenPromotionsEndTheMainPass) {
    // The first entry passes the reading step and fails only in the selection; the others are
    // refused while being read. The back-screen list still becomes ready each time, so a broken
    // main catalogue does not hold it up.
    const std::string broken[] = {
        R"({"slots":[{"slotid":"11","adurl":"a"}]})",                       // no imgurl
        R"({"slots":[{"slotid":"x1","adurl":"a","imgurl":"i"}]})",          // no slot digit
        R"({"slots":[{"slotid":"1","adurl":"a","imgurl":"i"}]})",           // too short
        R"({"slots":[{"slotid":"01","adurl":"a","imgurl":"i"}]})",          // slot 0
        R"({"slots":[{"slotid":11,"adurl":"a","imgurl":"i"}]})",            // not a string
        R"({"slots":[7]})",
    };
    for (const std::string& text : broken) {
        SCOPED_TRACE(text);
        HouseAdsWorld w;
        w.mainText = text;
        w.plainBack();
        w.load();
        ASSERT_TRUE(w.runUntil([&] { return w.ads().backReady(); }));
        w.settle();
        EXPECT_FALSE(w.ads().fronadReady());
    }
}

// Grouping reads only "slotid" and "adurl"; the selection reads "imgurl" and stops at the first
// entry without one, after the slots before it have had their pointers moved on.
TEST(AdsCatalogue, APromotionWithoutImgurlEndsThePassInTheSelection) {
    HouseAdsWorld w;
    // Reversed, this reads 12, 11, 21, so slot 1 is finished before slot 2's entry without imgurl
    // is reached.
    w.mainText = R"({"slots":[{"slotid":"21","adurl":"a21"},)"
                 R"({"slotid":"11","adurl":"a11","imgurl":"i11"},{"slotid":"12","adurl":"a12","imgurl":"i12"}]})";
    w.plainBack();
    // isAd2 is on so that a missing Korva_ADSlot_1 below proves the pass stopped, and not merely
    // that slot 2 is never saved.
    w.load({{"isAd1", true}, {"isAd2", true}});
    ASSERT_TRUE(w.runUntil([&] { return w.ads().backReady(); }));
    w.settle();
    EXPECT_FALSE(w.ads().fronadReady());
    EXPECT_EQ(w.prefs().getInt("Korva_ADSlot_0", -1), 1);  // slot 1: 12, 11 with pointer 0 + 1
    EXPECT_FALSE(w.prefs().all().contains("Korva_ADSlot_1"));
    EXPECT_TRUE(w.world.log.contains(R"(houseads: main catalogue: a promotion without "imgurl")"));
}

// Long catalogues are read whole: the 1 MiB body cap bounds the work, and the back-screen
// dedupe is linear, so no promotion is dropped to keep a pass short. Slot 2 stands first in the
// file (it is read last after the reversal) and the only back-screen entries not installed
// stand at the end.
TEST(AdsCatalogue, LongCataloguesAreReadWhole) {
    HouseAdsWorld w;
    auto folder = w.world.dataDir() / "catalogues";
    std::filesystem::create_directories(folder / "img");
    writeFile(folder / "img" / "b.png", HouseAdsWorld::imageFor("/b"));
    std::vector<Promo> main, back;
    // n has five digits and substr(4) keeps the last, so slotids run from "20" to "29" and repeat.
    // Repeated slotids are no fault: a pointer counts entries and does not look at the candidate
    // character.
    for (int slot : {2, 1})
        for (int i = 0; i < 600; ++i) {
            std::string n = std::to_string(10000 + i);
            main.push_back({std::to_string(slot) + n.substr(4), w.store("com.o.m" + std::to_string(slot) + n), "img/b.png"});
        }
    // Back-screen slotids may carry the digit 0, which ends a main pass. The image link is
    // relative and is found under the catalogue's own folder.
    for (int i = 0; i < 1000; ++i) {
        std::string n = std::to_string(10000 + i);  // one length, so no package name holds another
        back.push_back({"0" + n.substr(4), w.store((i < 997 ? "com.quillorn.b" : "com.o.b") + n), "img/b.png"});
    }
    // The bridge answers with one string of names, each followed by a comma. It covers the first
    // 997 packages, so only the last three remain free.
    w.java->packages["com.quillorn."] = [] {
        std::string answer;
        for (int i = 0; i < 997; ++i) answer += "com.quillorn.b" + std::to_string(10000 + i) + ",";
        return answer;
    }();
    writeFile(folder / "Main.json", catalogue(main));
    writeFile(folder / "Backpress.json", catalogue(back));
    // File links: each read is done at the next frame, so the frame count does not hang on a server.
    w.load({{"frontURL", houseads::fileLink(folder / "Main.json")}, {"bacURL", houseads::fileLink(folder / "Backpress.json")}});
    // The limit on frames turns a pass that never finishes into a failed check and not an endless
    // loop.
    int frames = 0;
    while (!(w.ads().fronadReady() && w.ads().backReady()) && frames < 30) {
        w.world.frame();
        ++frames;
    }
    EXPECT_LT(frames, 30);
    Ads& ads = w.ads();
    EXPECT_EQ(ads.MainRootNode->at("slots").size(), 1200u);
    EXPECT_EQ(ads.MainRootNode->at("slots")[0]["adurl"], w.store("com.o.m110599"));  // the file's last first
    // Slot 1 starts with 10599 after the reversal, and pointer 1 picks the next one, 10598. Slot 2
    // does the same, which shows that entries from the front of the file were reached too.
    EXPECT_EQ(ads.frontAdURL, (std::vector<std::string>{w.store("com.o.m110598"), w.store("com.o.m210598")}));
    EXPECT_EQ(ads.BackscreenRootNode->at("slots").size(), 1000u);
    std::vector<std::string> listed = ads.backAdBannerURL;  // shuffled
    std::sort(listed.begin(), listed.end());
    // Three free packages are enough for the back screen, so no re-run lets the installed ones in.
    EXPECT_EQ(listed, (std::vector<std::string>{w.store("com.o.b10997"), w.store("com.o.b10998"), w.store("com.o.b10999")}));
    EXPECT_EQ(ads.backAdTex.size(), 3u);
}

// Catalogue text reaches the log spelled out, so it cannot forge a line.
TEST(AdsCatalogue, CatalogueTextCannotForgeALogLine) {
    HouseAdsWorld w;
    // The character before the last is a line break and not a digit, so the slotid is refused and
    // quoted in the log, which is what this test needs.
    Json slots = Json::array({{{"slotid", "1\nhouseads: forged\nx"}, {"adurl", "a=b"}, {"imgurl", "i"}}});
    w.mainText = Json{{"slots", slots}}.dump();
    w.backText = w.mainText;
    w.load();
    // In these raw strings \n is a backslash and an n, the spelled-out form. The loop below then
    // looks for real line breaks in all the logged lines.
    const std::string lines[] = {R"(houseads: main catalogue: slotid "1\nhouseads: forged\nx" has no slot digit)",
                                 R"(houseads: back-screen catalogue: slotid "1\nhouseads: forged\nx" has no slot digit)"};
    EXPECT_TRUE(w.runUntil([&] { return w.world.log.contains(lines[0]) && w.world.log.contains(lines[1]); }));
    for (const std::string& line : w.world.log.texts()) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

// A catalogue without promotions is not a fault: the list becomes ready with no entries, whereas a
// broken entry leaves it not ready.
TEST(AdsCatalogue, EmptyOrMissingSlotsGiveAReadyEmptyMainList) {
    for (std::string text : {R"({"slots":[]})", R"({})"}) {
        HouseAdsWorld w;
        w.mainText = text;
        w.plainBack();
        w.load();
        ASSERT_TRUE(w.runUntil([&] { return w.ads().fronadReady(); })) << text;
        EXPECT_TRUE(w.ads().frontAdURL.empty());
    }
}

TEST(AdsCatalogue, ASlotOfInstalledAppsIsRerunWithoutTheFilter) {
    HouseAdsWorld w;
    w.java->packages["com.quillorn."] = "com.quillorn.a,com.quillorn.b,";
    w.mainText = catalogue({{"21", w.store("com.other.x"), w.img("x.png")},
                            {"11", w.store("com.quillorn.a"), w.img("a.png")},
                            {"12", w.store("com.quillorn.b"), w.img("b.png")},
                            {"13", w.store("com.xyz.xyz"), w.img("self.png")}});  // this app: never shown
    w.plainBack();
    w.load({{"isAd1", true}});
    ASSERT_TRUE(w.runUntilBothReady());
    // Processing order 13, 12, 11, 21; slot 1 gets back 12 and 11, pointer 1 picks 11.
    EXPECT_EQ(w.ads().frontAdURL, (std::vector<std::string>{w.store("com.quillorn.a"), w.store("com.other.x")}));
    // The re-run of slot 1 makes no second request for the catalogue.
    EXPECT_EQ(w.hits("/main.json"), 1);
    EXPECT_EQ(w.hits("/img/self.png"), 0);
}

TEST(AdsCatalogue, ASlotWithOnlyThisAppLeavesTheListNotReadyUnlessItIsTheLast) {
    HouseAdsWorld w;
    // Slot 1 is processed first and has only this app, which even a re-run without the installed
    // filter leaves out. Widgets find an entry by its position, so a gap here would move slot 2 to
    // position 1.
    w.mainText = catalogue({{"21", w.store("com.other.x"), w.img("x.png")},
                            {"11", w.store("com.xyz.xyz"), w.img("self.png")}});
    w.plainBack();
    w.load();
    ASSERT_TRUE(w.runUntil([&] { return w.ads().backReady(); }));
    w.settle();
    EXPECT_FALSE(w.ads().fronadReady());
    EXPECT_TRUE(w.world.log.contains("houseads: main catalogue: slot 1 has no promotion"));

    HouseAdsWorld last;
    // Now the slot without candidates comes last. Nothing follows it that could shift, and the
    // list is ready with one entry.
    last.mainText = catalogue({{"21", last.store("com.xyz.xyz"), last.img("self.png")},
                               {"11", last.store("com.other.x"), last.img("x.png")}});
    last.plainBack();
    last.load();
    ASSERT_TRUE(last.runUntil([&] { return last.ads().fronadReady(); }));
    EXPECT_EQ(last.ads().frontAdURL, std::vector<std::string>{last.store("com.other.x")});
}

// Slot 3 has two candidates; slot 1 has three with a saved pointer of 7.
TEST(AdsCatalogue, PointersWrapAndUnpersistedSlotsStayAtPositionOne) {
    HouseAdsWorld w;
    w.mainText = catalogue({{"31", w.store("com.o.31"), w.img("31.png")},
                            {"32", w.store("com.o.32"), w.img("32.png")},
                            {"21", w.store("com.o.21"), w.img("21.png")},
                            {"11", w.store("com.o.11"), w.img("11.png")},
                            {"12", w.store("com.o.12"), w.img("12.png")},
                            {"13", w.store("com.o.13"), w.img("13.png")}});
    w.plainBack();
    // Set before load, since the pass reads the saved pointer: 7 goes to 8, past the three
    // candidates, and wraps to 0, which is 13.
    w.prefs().setInt("Korva_ADSlot_0", 7);
    w.load({{"isAd1", true}, {"isAd3", false}});
    ASSERT_TRUE(w.runUntilBothReady());
    // Processing order: 13 12 11 | 21 | 32 31.
    EXPECT_EQ(w.ads().frontAdURL,
              (std::vector<std::string>{w.store("com.o.13"), w.store("com.o.21"), w.store("com.o.31")}));
    EXPECT_EQ(w.prefs().getInt("Korva_ADSlot_0", -1), 0);
    // Slot 3 is not saved, so each pass starts from 0 again, moves to 1 and picks 31 of 32, 31. If
    // its pointer were saved, the next pass would show 32.
    for (int pass = 0; pass < 2; ++pass) {
        w.ads().ResetMainBanners();
        ASSERT_TRUE(w.runUntil([&] { return w.ads().fronadReady(); }));
        EXPECT_EQ(w.ads().frontAdURL.back(), w.store("com.o.31"));
    }
    EXPECT_FALSE(w.prefs().all().contains("Korva_ADSlot_1"));
    EXPECT_FALSE(w.prefs().all().contains("Korva_ADSlot_2"));
}

TEST(AdsCatalogue, ResetBeforeReadyDoesNothing) {
    HouseAdsWorld w;
    w.mainText = catalogue({{"11", w.store("com.o.1"), w.img("1.png")}});
    w.plainBack();
    // The delay keeps the main catalogue on its way while the resets are called, so they meet
    // lists that are not ready.
    w.mainDelay = 0.3;
    w.load();
    w.world.frame();
    w.ads().ResetMainBanners();
    w.ads().ResetBackscreenBanners();
    ASSERT_TRUE(w.runUntilBothReady());
    w.settle();
    EXPECT_EQ(w.hits("/main.json"), 1);
    EXPECT_EQ(w.hits("/back.json"), 1);
    // A reset that started a second pass beside the first could add entries twice; one main and
    // three back-screen entries show that a single pass ran.
    EXPECT_EQ(w.ads().frontAdURL.size(), 1u);
    EXPECT_EQ(w.ads().frontBannerTex.size(), 1u);
    EXPECT_EQ(w.ads().backAdBannerURL.size(), 3u);
}

TEST(AdsCatalogue, BackScreenRerunsWithoutTheFilterAndKeepsEveryPackageOnce) {
    HouseAdsWorld w;
    // Three of the five packages are installed. That leaves two for the first listing, too few for
    // the three positions, and brings on the re-run.
    w.java->packages["com.doz."] = "com.doz.i1,com.doz.i2,com.doz.i3,";
    std::vector<std::string> packages = {"com.doz.i1", "com.o.f1", "com.doz.i2", "com.o.f2", "com.doz.i3"};
    std::vector<Promo> promos;
    for (size_t i = 0; i < packages.size(); ++i)
        promos.push_back({"0" + std::to_string(i), w.store(packages[i]), w.img("back" + std::to_string(i) + ".png")});
    // The link differs but contains com.o.f1, which is already listed, so it is dropped in both
    // runs.
    promos.push_back({"05", w.store("com.o.f1") + "&ref=again", w.img("dup.png")});  // same package again
    w.backText = catalogue(promos);
    // The scripted draws fix the shuffle. The first two, 4 and 3, cause the swaps given below; the
    // later ones leave their entries in place.
    w.world.engine().service<Device>().scriptRandom({4, 3, 2, 3, 4});
    w.load();
    ASSERT_TRUE(w.runUntilBothReady());
    Ads& ads = w.ads();
    ASSERT_EQ(ads.backAdBannerURL.size(), 5u);
    std::vector<std::string> sorted = ads.backAdBannerURL;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> expected;
    for (auto& p : packages) expected.push_back(w.store(p));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    // Before the shuffle: f1, f2 (first pass), then i1, i2, i3 (re-run). Swaps 0<->4, 1<->3.
    EXPECT_EQ(ads.backAdBannerURL,
              (std::vector<std::string>{w.store("com.doz.i3"), w.store("com.doz.i2"), w.store("com.doz.i1"),
                                        w.store("com.o.f2"), w.store("com.o.f1")}));
    for (size_t i = 0; i < 5; ++i) {  // the image links moved in step
        size_t original = size_t(std::find(packages.begin(), packages.end(), ads.backAdBannerURL[i].substr(20)) - packages.begin());
        EXPECT_EQ(ads.backAdURL[i], w.img("back" + std::to_string(original) + ".png"));
    }
    ASSERT_EQ(ads.backAdTex.size(), 3u);
    // The first position holds com.doz.i3, the fifth package, so its image is back4.png.
    EXPECT_EQ(HouseAdsWorld::colourOf(ads.backAdTex[0]), HouseAdsWorld::colourOf("/img/back4.png"));
    // back1.png belongs to com.o.f2, which the shuffle put in fourth place. It has a link in the
    // list but no texture.
    EXPECT_EQ(w.hits("/img/back1.png"), 0);  // only the first three are loaded
    EXPECT_EQ(w.hits("/img/dup.png"), 0);
    EXPECT_EQ(ads.GetAdURL(1, true), w.store("com.doz.i3"));
    // Positions run from 1 to the number of links, five here; one outside that range gives a blank
    // link.
    EXPECT_EQ(ads.GetAdURL(6, true), "");
    EXPECT_EQ(ads.GetAdURL(0, true), "");
}

TEST(AdsCatalogue, TooFewBackScreenPromotionsStopAtTheFirstMissingPosition) {
    HouseAdsWorld w;
    // Neither package is installed, so a re-run has nothing to add and the third position stays
    // missing.
    w.backText = catalogue({{"01", w.store("com.o.a"), w.img("a.png")}, {"02", w.store("com.o.b"), w.img("b.png")}});
    w.load();
    ASSERT_TRUE(w.runUntil([&] { return w.ads().fronadReady(); }));
    w.settle();
    EXPECT_FALSE(w.ads().backReady());
    // The two images that exist are loaded and kept although the list never becomes ready.
    EXPECT_EQ(w.ads().backAdTex.size(), 2u);
}

TEST(AdsCatalogue, BackScreenLinkWithoutEqualsSignEndsThePass) {
    HouseAdsWorld w;
    // The package is taken from what follows '=', so this link has none. The pass ends there, even
    // though two usable entries follow.
    w.backText = catalogue({{"01", "https://example.invalid/app", w.img("a.png")},
                            {"02", w.store("com.o.b"), w.img("b.png")},
                            {"03", w.store("com.o.c"), w.img("c.png")}});
    w.load();
    ASSERT_TRUE(w.runUntil([&] { return w.ads().fronadReady(); }));
    w.settle();
    EXPECT_FALSE(w.ads().backReady());
}

TEST(AdsInstalledApps, BridgeAnswersBecomeTheInstalledList) {
    struct Case {
        std::map<std::string, std::string> answers;
        std::vector<std::string> installed;
    } cases[] = {
        {{{"com.quillorn.", "com.quillorn.a,com.quillorn.b,"}, {"com.doz.", ""}}, {"com.quillorn.a", "com.quillorn.b"}},
        {{{"com.quillorn.", "com.quillorn.a,com.quillorn.b"}}, {"com.quillorn.a", "com.quillorn."}},
        {{{"com.quillorn.", "  com.quillorn.a , com.quillorn.b,\n"}, {"com.doz.", "com.doz.z,"}},
         {"com.quillorn.a", "com.quillorn.b", "com.doz.z"}},
        {{}, {}},
        {{{"com.quillorn.", " , ,"}}, {}},  // blank names would match every link
    };
    for (const Case& c : cases) {
        HouseAdsWorld w;
        w.java->packages = c.answers;
        w.load();
        // One frame after load is enough for the installed list, with no need to wait for a
        // catalogue.
        w.world.frame();
        EXPECT_EQ(w.ads().InstalledApps(), c.installed);
    }
}

TEST(AdsInstance, TheLastCreatedServiceIsTheInstanceAndEachDownloadsAgain) {
    HouseAdsWorld w;
    w.mainText = catalogue({{"11", w.store("com.o.1"), w.img("1.png")}});
    w.plainBack();
    EXPECT_EQ(Ads::Instance(w.world.engine()), nullptr);
    w.load();
    Ads* first = &w.ads();
    EXPECT_EQ(Ads::Instance(w.world.engine()), first);
    ASSERT_TRUE(w.runUntilBothReady());
    auto& second = w.world.engine().createObject("Second").addComponent<Ads>();
    // The links are set after the component exists but before a frame runs, which is in time for
    // its first download.
    second.frontURL = w.server.url("/main.json");
    second.bacURL = w.server.url("/back.json");
    // Creating the component already changes the instance; no frame is needed. The first service
    // stays in the scene with its own lists.
    EXPECT_EQ(Ads::Instance(w.world.engine()), &second);
    ASSERT_TRUE(w.runUntil([&] { return second.fronadReady() && second.backReady(); }));
    // Each service downloads the catalogue for itself, while images are shared through the files
    // on disk.
    EXPECT_EQ(w.hits("/main.json"), 2);
    EXPECT_EQ(w.hits("/img/1.png"), 1);  // the second one found the image on disk
}

TEST(AdsCatalogue, FuncReqFetchesAndLetsGo) {
    HouseAdsWorld w;
    w.load();
    // Called right after load, without waiting for either list, since the request does not depend
    // on them.
    w.ads().FuncReq(w.img("ping.png"));
    ASSERT_TRUE(w.runUntil([&] { return w.hits("/img/ping.png") == 1; }));
    w.settle();
    // No request may be left open, neither this one nor those of the two passes, once everything
    // has settled.
    EXPECT_EQ(w.world.engine().service<Web>().activeCount(), 0u);
}

}  // namespace
}  // namespace sky::test
