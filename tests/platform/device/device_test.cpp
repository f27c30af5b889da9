// Device services: which links may be opened, and the values tests can fix.
#include "platform/device/device.h"

#include <gtest/gtest.h>

#include "tests/support/test_world.h"

namespace sky {
namespace {

// Checks two sides of the Device service. Links are tried one by one, and both the return value
// and the log line must agree on whether each was opened. The other test fixes the date, the
// screen and the random numbers, then reads them back through the same calls a game would use.
TEST(Device, OnlyPlainWebAndStoreLinksAreOpened) {
    struct Case {
        // A std::string can hold the case with a zero byte. Its length is given as 22, 20
        // characters of link plus the zero and the x, as a plain literal would stop at the zero.
        std::string url;
        bool opened;
    } cases[] = {
        {"https://example.com/app?id=1", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"market://details?id=com.quillorn.plane", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"-https://example.com", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n--help", false},
        {std::string("https://example.com/\0x", 22), false},
        {"", false},
        {"https://" + std::string(5000, 'a'), false},
    };
    test::TestWorld world;
    Device& device = world.engine().service<Device>();
    for (const Case& c : cases) {
        // Cleared for each case, so a line from an earlier link cannot satisfy this one's check.
        world.log.clear();
        EXPECT_EQ(device.openURL(c.url), c.opened) << c.url;
        if (c.opened) EXPECT_TRUE(world.log.contains("device: open URL " + c.url)) << c.url;
        else EXPECT_TRUE(world.log.contains("device: refused to open a link that is not http, https or market"));
    }
    EXPECT_EQ(device.openedURLs().size(), 4u);
}

TEST(Device, TestsFixTheDateTheScreenAndTheRandomNumbers) {
    test::TestWorld world;
    Device& device = world.engine().service<Device>();
    device.setNow(LocalDateTime{2026, 12, 23, 8, 30, 0});
    EXPECT_EQ(device.now().year, 2026);
    EXPECT_EQ(device.now().day, 23);
    device.setScreenSize(1080, 2340);
    EXPECT_EQ(device.safeArea().width, 1080);  // the whole screen unless set
    device.setSafeArea({0, 80, 1080, 2200});
    EXPECT_EQ(device.safeArea().height, 2200);
    // The numbers are used up in this order. The upper bound is excluded, so for 0 to 10 the -3
    // becomes 0 and the 99 becomes 9.
    device.scriptRandom({7, -3, 99});
    EXPECT_EQ(device.randomRange(0, 10), 7);
    EXPECT_EQ(device.randomRange(0, 10), 0);  // clamped into the range
    EXPECT_EQ(device.randomRange(0, 10), 9);
    EXPECT_EQ(device.randomRange(5, 5), 5);   // empty range: its minimum
    for (int i = 0; i < 100; ++i) {
        int v = device.randomRange(2, 4);
        EXPECT_TRUE(v == 2 || v == 3);
    }
}

}  // namespace
}  // namespace sky
