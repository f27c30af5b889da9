/*
 * Feeds the house-ad loader endless, oversized, broken and misdirected answers and checks that a
 * pass still ends within a fixed time. addFaultRoutes puts the answers on the world's local server
 * and kFaults lists the same routes by name, so a new fault needs an entry in both. The first two
 * tests walk that list, using a fault once as the front catalogue and once as an image, while the
 * back catalogue stays good to show that it loads regardless. The last test serves a catalogue
 * that is balanced JSON but nested too deep.
 */
#include <chrono>

#include "platform/storage/files.h"
#include "tests/houseads/houseads_fixture.h"

namespace sky::test {
namespace {

// Hostile answers the local server can give, on routes under /fault/.
void addFaultRoutes(HouseAdsWorld& w) {
    LocalServer& s = w.server;
    // Static, so the handlers can use it without capturing it; 9 << 20 is 9437184 bytes.
    static const std::string big(9 << 20, '{');
    // The body has no stated length and grows by one byte per pause, so the transfer never
    // completes by itself; the loop stops when write or pause returns false.
    s.on("/fault/drip", [&s](auto& x) {
        x.head(200, "application/json", -1);
        while (x.write("{") && s.pause(1)) {
        }
    });
    s.on("/fault/silent", [&s](auto&) { s.pause(10); });
    // Declares 5000 bytes but sends at most 40 before the reset, so status and type look good and
    // the body breaks off.
    s.on("/fault/reset", [](auto& x) {
        x.head(200, "image/png", 5000);
        x.write(HouseAdsWorld::imageFor("/x").substr(0, 40));
        x.reset();
    });
    s.on("/fault/big-length", [](auto& x) { x.respond(200, big, "application/json"); });
    s.on("/fault/big-chunked", [](auto& x) {
        x.head(200, "application/json", -1);
        for (size_t at = 0; at < big.size() && x.write(std::string_view(big).substr(at, 256 * 1024)); at += 256 * 1024) {
        }
    });
    s.on("/fault/to-file", [](auto& x) { x.redirect("file:///etc/hostname"); });
    s.on("/fault/loop", [](auto& x) { x.redirect("/fault/loop"); });
    s.on("/fault/404", [](auto& x) { x.respond(404, ""); });
    s.on("/fault/500", [](auto& x) { x.respond(500, ""); });
    s.on("/fault/html", [](auto& x) {
        x.respond(200, "<!DOCTYPE html><html><body>Preview of Main.json</body></html>", "text/html");
    });
    s.on("/fault/truncated.png", [](auto& x) {
        std::string png = encodeImage(64, 64, 0x336699ff);
        x.respond(200, png.substr(0, png.size() / 2), "image/png");
    });
    s.on("/fault/huge.png", [](auto& x) {
        std::string png = encodeImage(1, 1, 0x336699ff);
        // A PNG holds its width big-endian in bytes 16 to 19, so these bytes read 0x7f7f7f7f, or
        // 2139062143, while the height stays 1.
        for (int i : {16, 17, 18, 19}) png[size_t(i)] = char(0x7f);  // width 2^31 - 1
        x.respond(200, png, "image/png");
    });
}

const char* kFaults[] = {"drip", "silent", "reset", "big-length", "big-chunked", "to-file",
                         "loop", "404",    "500",   "html",       "truncated.png", "huge.png"};

// The bound a fault must end within, real seconds, with the fixture's shortened limits.
constexpr double kBound = 4.5;

TEST(HouseAdsFaults, ABadMainCatalogueEndsThePassSilently) {
    for (const char* fault : kFaults) {
        SCOPED_TRACE(fault);
        HouseAdsWorld w;
        addFaultRoutes(w);
        w.plainBack();
        w.load({{"frontURL", w.server.url(std::string("/fault/") + fault)}});
        auto started = std::chrono::steady_clock::now();
        // The front must not become ready here, so the wait is for the back and for no request in
        // flight. It may last 6.5 s, longer than kBound, so a pass that ends late is reported with
        // its measured time.
        ASSERT_TRUE(w.runUntil([&] { return w.world.engine().service<Web>().activeCount() == 0 && w.ads().backReady(); }, kBound + 2));
        EXPECT_LE(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), kBound);
        // A few more frames let a late result show itself before the front state is checked.
        w.world.runFrames(5);
        EXPECT_FALSE(w.ads().fronadReady());
        EXPECT_TRUE(w.ads().frontAdURL.empty());
        EXPECT_FALSE(w.ads().MainRootNode.has_value());
        auto lines = w.world.log.texts();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("net: ", 0) == 0 || l.rfind("houseads: ", 0) == 0;
        }));
    }
}

// The catalogue lists slot 21 before 11, but positions are filled from its end: 11, with the bad
// image, becomes index 0 and 21 becomes index 1. The front still has to become ready, and the good
// image must load after the failed one.
TEST(HouseAdsFaults, ABadImageLeavesItsPositionEmptyAndNothingOnDisk) {
    for (const char* fault : kFaults) {
        SCOPED_TRACE(fault);
        HouseAdsWorld w;
        addFaultRoutes(w);
        w.plainBack();
        w.mainText = catalogue({{"21", w.store("com.o.2"), w.img("fine.png")},
                                {"11", w.store("com.o.1"), w.server.url(std::string("/fault/") + fault)}});
        w.load();
        auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(w.runUntilBothReady(kBound + 2));
        EXPECT_LE(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), kBound);
        Ads& ads = w.ads();
        ASSERT_EQ(ads.frontBannerTex.size(), 2u);
        EXPECT_FALSE(ads.frontBannerTex[0]);  // the failed position is filled, with no image
        EXPECT_EQ(HouseAdsWorld::colourOf(ads.frontBannerTex[1]), HouseAdsWorld::colourOf("/img/fine.png"));
        EXPECT_EQ(ads.GetAdURL(1, false), w.store("com.o.1"));
        // Only whole, decodable images reach the cache folder; no temporaries stay.
        for (const FileEntry& file : w.world.engine().service<Files>().list()) EXPECT_NE(file.name[0], '.') << file.name;
        EXPECT_EQ(w.world.engine().service<Files>().list().size(), 4u);  // fine.png + 3 back images
    }
}

TEST(HouseAdsFaults, ACatalogueNestedTooDeepIsRefused) {
    HouseAdsWorld w;
    // With the outer object and the slots array this is 5002 levels deep, far beyond the limit of
    // 64.
    w.mainText = R"({"slots":[)" + std::string(5000, '[') + std::string(5000, ']') + "]}";
    w.plainBack();
    w.load();
    ASSERT_TRUE(w.runUntil([&] { return w.ads().backReady(); }));
    w.settle();
    EXPECT_FALSE(w.ads().fronadReady());
    EXPECT_TRUE(w.world.log.contains("houseads: main catalogue " + w.server.url("/main.json") +
                                     ": JSON nested deeper than 64 levels"));
}

}  // namespace
}  // namespace sky::test
