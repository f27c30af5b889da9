// The pure steps of the house-ad passes, as tables: reading a promotion, grouping, selecting,
// and the back-screen listing with its dedupe.
#include <gtest/gtest.h>

#include "houseads/catalogue.h"
#include "houseads/image_cache.h"
#include "platform/storage/files.h"
#include "tests/houseads/houseads_fixture.h"

namespace sky::houseads {
namespace {

// Builds one catalogue entry. A null imgurl leaves the key out altogether, which is how the tests
// get a promotion without an image link.
Json promo(const std::string& slotid, const std::string& adurl, const char* imgurl = "i") {
    Json p = {{"slotid", slotid}, {"adurl", adurl}};
    if (imgurl) p["imgurl"] = imgurl;
    return p;
}

// The last character is the candidate and the one before it the slot digit; earlier ones are
// ignored. Characters are whole UTF-8 sequences: in "ab3" followed by a four-byte character the
// slot is 3, whereas stepping back a single byte would land inside that last character.
TEST(CatalogueSteps, SlotidIsReadByCharacters) {
    struct Case {
        std::string slotid;
        int slot;               // -1: refused
        std::string candidate;
    };
    // Some literals are split after an escape because a hex escape in C++ takes in all hex digits
    // that follow: \xA9 directly before 2b would be read as one number.
    const Case cases[] = {
        {"11", 1, "1"},
        {"1\xC3\xA9", 1, "\xC3\xA9"},               // 1é: slot 1, candidate é
        {"ab3\xF0\x9F\x98\x80", 3, "\xF0\x9F\x98\x80"},  // a four-byte last character
        {"x\xC3\xA9" "2b", 2, "b"},
        {"\xC3\xA9" "1", -1, ""},                    // é is not a digit
        {"1", -1, ""},
        {"\xC3\xA9", -1, ""},                        // one character, two bytes
        {"", -1, ""},
        {"x1", -1, ""},
        {"1x", 1, "x"},
        {"\xD9\xA3" "1", -1, ""},                    // an Arabic-Indic three is not a decimal digit here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slotid);
        std::string why;
        auto p = readPromotion(promo(c.slotid, "a"), why);
        if (c.slot < 0) {
            EXPECT_FALSE(p.has_value());
            // The message quotes the slotid in front of these words, so only its ending is
            // compared.
            EXPECT_TRUE(why.ends_with("has no slot digit")) << why;
            continue;
        }
        ASSERT_TRUE(p.has_value()) << why;
        EXPECT_EQ(p->slot, c.slot);
        EXPECT_EQ(p->candidate, c.candidate);
    }
}

TEST(CatalogueSteps, ReadingRefusesBrokenPromotions) {
    // A value of the wrong type counts as missing: the number 11 as slotid gives the same message
    // as no slotid at all.
    const std::pair<Json, const char*> cases[] = {
        {Json(7), "a promotion is not an object"},
        {Json{{"adurl", "a"}, {"imgurl", "i"}}, R"(a promotion without "slotid")"},
        {Json{{"slotid", "11"}, {"imgurl", "i"}}, R"(a promotion without "adurl")"},
        {Json{{"slotid", 11}, {"adurl", "a"}}, R"(a promotion without "slotid")"},
    };
    for (const auto& [entry, error] : cases) {
        std::string why;
        EXPECT_FALSE(readPromotion(entry, why).has_value()) << entry.dump();
        EXPECT_EQ(why, error);
    }
    std::string why;
    auto p = readPromotion(promo("11", "a", nullptr), why);
    ASSERT_TRUE(p.has_value());  // imgurl is the selection's to require
    EXPECT_FALSE(p->imgurl.has_value());
}

// Takes slotids in file order and returns the promotions in processing order, through
// reversedCatalogue and readMainPromotions. Each gets a link and an image name made from its id,
// so they can be told apart. A reading error is recorded as a test failure, and the empty list
// returned then lets the caller carry on.
std::vector<Promotion> reversedPromotions(const std::vector<std::string>& fileOrder) {
    Json slots = Json::array();
    for (const std::string& id : fileOrder) slots.push_back(promo(id, "market://details?id=com.o.app" + id, ("p" + id).c_str()));
    std::string why;
    auto entries = readMainPromotions(reversedCatalogue(Json{{"slots", slots}}), why);
    EXPECT_TRUE(entries.has_value()) << why;
    return entries.value_or(std::vector<Promotion>{});
}

TEST(CatalogueSteps, GroupingWantsSlotsInOrderAfterTheReversal) {
    struct Case {
        std::vector<std::string> fileOrder;
        std::vector<size_t> counts;  // candidates per slot; empty with an error
        const char* error;
    };
    // After the reversal the slot digits must start at 1 and then either repeat or go up by one.
    // 21, 22, 11, 12, 13 becomes 13, 12, 11, 22, 21 and gives groups of 3 and 2. 11, 12, 21, 22
    // begins with 22 and is refused at once, and 31, 11 jumps from slot 1 to slot 3.
    const Case cases[] = {
        {{"21", "22", "11", "12", "13"}, {3, 2}, ""},
        {{"11", "12", "21", "22"}, {}, "slot 2 out of order"},
        {{"31", "21", "11"}, {1, 1, 1}, ""},
        {{"31", "11"}, {}, "slot 3 out of order"},
        {{"11", "21", "12"}, {}, "slot 1 out of order"},  // slot 1 split in two runs
        {{}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.fileOrder));
        auto entries = reversedPromotions(c.fileOrder);
        std::string why;
        // Nothing counts as installed and no link holds the app's own id, so no candidate is
        // filtered out and the counts depend on the order alone.
        auto groups = groupPromotions(entries, "com.xyz.xyz", [](const Promotion&) { return false; }, why);
        if (*c.error) {
            EXPECT_FALSE(groups.has_value());
            EXPECT_EQ(why, c.error);
            continue;
        }
        ASSERT_TRUE(groups.has_value()) << why;
        std::vector<size_t> counts;
        for (const PkgInputs& g : *groups) counts.push_back(g.SlotIDs().size());
        EXPECT_EQ(counts, c.counts);
    }
}

TEST(CatalogueSteps, SelectionMovesEachPointerOnAndPersistsOnlySwitchedSlots) {
    struct Case {
        const char* name;
        std::map<std::string, int> saved;
        // Indexed by slot number less one, like the key suffix: Korva_ADSlot_0 belongs to slot 1.
        // Entries a case leaves out are false.
        bool persist[5];
        std::vector<std::string> chosen;                  // slotids
        std::vector<std::pair<std::string, int>> writes;
    };
    // A saved pointer, 0 if missing, goes up by one and falls back to 0 when it leaves the range
    // of candidates. Slot 1 has 13, 12, 11: 0 becomes 1 and picks 12, 1 becomes 2 and picks 11, 7
    // wraps to 0 and picks 13. Slot 2 has only 22, 21, so there 1 already wraps. A slot that is
    // switched off is chosen in the same way but yields no write.
    const Case cases[] = {
        {"fresh keys", {}, {true, true}, {"12", "21"}, {{"Korva_ADSlot_0", 1}, {"Korva_ADSlot_1", 1}}},
        {"second pass", {{"Korva_ADSlot_0", 1}, {"Korva_ADSlot_1", 1}}, {true, true}, {"11", "22"},
         {{"Korva_ADSlot_0", 2}, {"Korva_ADSlot_1", 0}}},
        {"a pointer past the candidates wraps", {{"Korva_ADSlot_0", 7}}, {true, false}, {"13", "21"},
         {{"Korva_ADSlot_0", 0}}},
        {"switches off", {}, {false, false}, {"12", "21"}, {}},
        {"a negative pointer", {{"Korva_ADSlot_1", -5}}, {false, true}, {"12", "22"}, {{"Korva_ADSlot_1", 0}}},
    };
    auto entries = reversedPromotions({"21", "22", "11", "12", "13"});  // processing order 13 12 11 22 21
    auto none = [](const Promotion&) { return false; };
    std::string why;
    auto groups = groupPromotions(entries, "com.xyz.xyz", none, why);
    ASSERT_TRUE(groups.has_value());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pointers come in through the lookup and new values go out in writes, so no preferences
        // store is needed and the cases can share one set of groups.
        MainSelection s = selectMain(
            entries, *groups, "com.xyz.xyz", none,
            [&](const std::string& key) { return c.saved.contains(key) ? c.saved.at(key) : 0; }, c.persist);
        std::vector<std::string> chosen;
        // chosen holds indexes into entries, in slot order, and not slot numbers.
        for (size_t i : s.chosen) chosen.push_back(entries[i].slotid);
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(s.writes, c.writes);
        EXPECT_EQ(s.fault, "");
    }
}

TEST(CatalogueSteps, ListedPackagesFindsAnyListedPackageInALink) {
    struct Case {
        std::vector<std::string> listed;
        std::string link;
        bool found;
    };
    // Matching is a substring search over the whole link, not a comparison of package names: com.a
    // is found in a link to com.a.b, and "details" is found in the path. The longer com.a.bb is
    // not found in a link that ends in com.a.b.
    const Case cases[] = {
        {{"com.a.b"}, "market://details?id=com.a.b", true},
        {{"com.a.b"}, "market://details?id=com.a.c", false},
        {{"com.a"}, "market://details?id=com.a.b", true},   // a substring, as listed links are compared
        {{"com.a.bb"}, "market://details?id=com.a.b", false},
        {{"x", "com.a.b", "details"}, "market://details?id=q", true},
        {{""}, "anything", true},
        {{"abc"}, "ab", false},
        {{"abc"}, "abc", true},
        {{"bc"}, "abc", true},
        {{}, "market://details?id=com.a.b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link + " in " + ::testing::PrintToString(c.listed));
        ListedPackages packages;
        for (const std::string& p : c.listed) packages.add(p);
        EXPECT_EQ(packages.anyIn(c.link), c.found);
    }
}

TEST(CatalogueSteps, BackScreenListingDropsInstalledAndRepeatedPackages) {
    auto store = [](const std::string& p) { return "market://details?id=" + p; };
    struct Case {
        const char* name;
        std::vector<Json> slots;
        std::vector<std::string> listedBefore;
        bool checkAlreadyInstalled;
        std::vector<std::string> links;
        const char* fault;
    };
    // A first run skips installed packages and those already listed. With checkAlreadyInstalled
    // set, installed ones are let in, the links listed before still block repeats, and only the
    // additions are returned: com.quillorn.x comes back, com.b does not.
    const Case cases[] = {
        {"plain", {promo("01", store("com.a")), promo("02", store("com.b"))}, {}, false, {store("com.a"), store("com.b")}, ""},
        {"second promotion of a package", {promo("01", store("com.a")), promo("02", store("com.a"))}, {}, false,
         {store("com.a")}, ""},
        {"installed", {promo("01", store("com.quillorn.x")), promo("02", store("com.b"))}, {}, false, {store("com.b")}, ""},
        {"re-run keeps the installed, not the listed",
         {promo("01", store("com.quillorn.x")), promo("02", store("com.b"))}, {store("com.b")}, true,
         {store("com.quillorn.x")}, ""},
        {"a listed link without '='", {promo("01", "market://nothing"), promo("02", store("com.b"))}, {}, false,
         {"market://nothing"}, "store link without '=': market://nothing"},
        {"no imgurl", {promo("01", store("com.a")), promo("02", store("com.b"), nullptr)}, {}, false, {store("com.a")},
         R"(a promotion without "imgurl")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BackListing l = listBackScreen(Json{{"slots", c.slots}}, c.listedBefore, c.checkAlreadyInstalled,
                                       [](const std::string& adurl) { return adurl.find("com.quillorn.") != std::string::npos; });
        EXPECT_EQ(l.links, c.links);
        // A fault ends the listing but keeps what was gathered. A link without '=' is itself
        // already in by then, an entry without imgurl is not. Either way both lists must stay
        // equally long, because a link and its image are matched by position.
        EXPECT_EQ(l.images.size(), l.links.size());
        EXPECT_EQ(l.fault, c.fault);
    }
}

}  // namespace
}  // namespace sky::houseads

namespace sky::test {
namespace {

// An image link into our own files from a catalogue on the web is refused with one line; the
// pass goes on with that position empty, and nothing of the local file reaches the cache.
TEST(AdsCatalogue, AFileImageLinkFromTheWebIsRefused) {
    // This world only supplies the local file and the link to it. Each link below gets a world of
    // its own, so the log counts start afresh.
    HouseAdsWorld w;
    writeFile(w.world.dataDir() / "secret.png", HouseAdsWorld::imageFor("/secret"));
    std::string local = houseads::fileLink(w.world.dataDir() / "secret.png");
    for (const std::string& link : {local, "FILE://" + local.substr(7)}) {
        SCOPED_TRACE(link);
        HouseAdsWorld w2;
        // After the reversal slot 1 comes first, so the refused link is index 0 of frontBannerTex
        // and fine.png index 1.
        w2.mainText = catalogue({{"21", w2.store("com.o.2"), w2.img("fine.png")}, {"11", w2.store("com.o.1"), link}});
        // With exactly three entries the refused link is among the three images loaded wherever
        // the shuffle puts it, which the log check below relies on.
        w2.backText = catalogue({{"01", w2.store("com.other.b1"), link},
                                 {"02", w2.store("com.other.b2"), w2.img("b2.png")},
                                 {"03", w2.store("com.other.b3"), w2.img("b3.png")}});
        w2.load();
        ASSERT_TRUE(w2.runUntilBothReady());
        Ads& ads = w2.ads();
        ASSERT_EQ(ads.frontBannerTex.size(), 2u);
        EXPECT_FALSE(ads.frontBannerTex[0]);
        EXPECT_TRUE(ads.frontBannerTex[1]);
        EXPECT_EQ(w2.world.log.count("houseads: main catalogue: a file link from the web is refused: " + link), 1u);
        EXPECT_EQ(w2.world.log.count("houseads: back-screen catalogue: a file link from the web is refused: " + link), 1u);
        for (const FileEntry& file : w2.world.engine().service<Files>().list())
            EXPECT_EQ(file.name.find("secret"), std::string::npos) << file.name;
    }
}

}  // namespace
}  // namespace sky::test
