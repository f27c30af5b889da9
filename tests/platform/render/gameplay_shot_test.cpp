// GamePlay in the real window under Xvfb: level 1's approach, too fast, with the throttle hint
// still up, so both hint lines and both of the lever's arrows are drawn at once, each readable
// in its own place. SKYLANE_SHOT_DIR keeps the picture.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/game_engine.h"
#include "flight/aeroplane_user_control_4axis.h"
#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/host/window.h"
#include "platform/net/image.h"
#include "platform/physics/rigidbody.h"
#include "platform/storage/prefs.h"
#include "platform/ui/layout.h"
#include "tests/platform/render/display.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

// Once the scene has started, puts the plane 900 units short of the landing zone, 80 up, gliding
// along the runway at 95 units a second with the throttle closed, so nothing but the game's own
// hint rules decide what shows.
class OnApproach : public Service {
public:
    explicit OnApproach(Engine& engine) : Service(engine) {}
    void beforeUpdate() override {
        if (placed_ || engine().clock().frameCount < 3) return;
        GameObject* plane = engine().findWithTag("Plane");
        GameObject* zone = engine().findWithTag("Box1");
        if (!plane || !zone) return;
        placed_ = true;
        Rigidbody& body = *plane->getComponent<Rigidbody>();
        body.setKinematic(false);
        Vec3 along = zone->transform().forward();
        along.y = 0;
        along = glm::normalize(along);
        plane->transform().setPosition(zone->transform().position() - along * 900.0f + Vec3(0, 80, 0));
        plane->transform().setRotation(glm::quatLookAtLH(along, Vec3(0, 1, 0)));
        body.setVelocity(along * 95.0f);
        body.setAngularVelocity(Vec3(0));
    }

private:
    bool placed_ = false;
};

struct Rgb {
    int r, g, b;
};

TEST(GameplayShot, ApproachShowsBothHintsEachInItsOwnPlace) {
    auto& display = test::VirtualDisplay::shared();
    if (!display.ready()) GTEST_SKIP() << display.whyNot();
    test::TempDir dir;
    auto png = dir.path() / "shot.png";
    auto rects = dir.path() / "rects.txt";
    const std::vector<std::string> paths = {"/Canvas/HUD/Hints/SlowDown", "/Canvas/HUD/Hints/ThrottleUp",
                                            "/Canvas/HUD/ThrottleArrows/Down", "/Canvas/HUD/ThrottleArrows/Up"};
    int rc = display.runChild([&] {
        EngineConfig config;
        config.dataDir = dir.path() / "data";
        config.headless = false;
        auto owned = makeGameEngine(config);
        Engine& engine = *owned;
        engine.service<Prefs>().setInt("LevelNo", 1);
        engine.service<Prefs>().setInt("CarNo", 1);
        engine.loadSceneNow("GamePlay");
        engine.service<OnApproach>();
        WindowOptions options;
        options.frameCap = 0;
        options.vsync = false;
        options.audio = false;
        options.screenshot = png;
        options.fixedFrameDt = 1.0 / 60;  // the same flight on every run
        int n = 0;
        int result = runWindowed(engine, options, [&] { return n++ < 90; });
        std::ofstream out(rects);
        for (const std::string& path : paths) {
            GameObject* o = engine.find(path);
            auto r = o ? screenRect(*o, Vec2(1280, 720)) : std::nullopt;
            if (r) out << r->min.x << " " << r->min.y << " " << r->max.x << " " << r->max.y << "\n";
            else out << "hidden\n";
        }
        return result;
    });
    ASSERT_EQ(rc, 0) << "the window build failed (see its log above)";
    if (const char* keep = std::getenv("SKYLANE_SHOT_DIR"); keep && *keep)
        std::filesystem::copy_file(png, std::filesystem::path(keep) / "ApproachShowsBothHintsEachInItsOwnPlace.png",
                                   std::filesystem::copy_options::overwrite_existing);
    std::ifstream in(png, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::string error;
    TexturePtr image = decodeImage(bytes, &error);
    ASSERT_TRUE(image) << error;
    auto at = [&](int x, int y) {
        const uint8_t* p = &image->rgba[(size_t(image->height - 1 - y) * size_t(image->width) + size_t(x)) * 4];
        return Rgb{p[0], p[1], p[2]};
    };
    auto orange = [](Rgb c) { return c.r > 200 && c.g > 90 && c.g < 160 && c.b < 110; };
    auto white = [](Rgb c) { return std::min({c.r, c.g, c.b}) > 225; };
    auto yellow = [](Rgb c) { return c.r > 220 && c.g > 190 && c.b < 110; };

    std::ifstream rin(rects);
    std::vector<ScreenRect> r;
    for (std::string line; std::getline(rin, line);) {
        ASSERT_NE(line, "hidden") << paths[r.size()] << " is not shown";
        ScreenRect s;
        std::sscanf(line.c_str(), "%f %f %f %f", &s.min.x, &s.min.y, &s.max.x, &s.max.y);
        r.push_back(s);
    }
    ASSERT_EQ(r.size(), paths.size());
    // each hint's own colour fills its own place, and not the other's
    auto count = [&](const ScreenRect& s, const std::function<bool(Rgb)>& is) {
        int n = 0;
        for (int y = int(s.min.y); y < int(s.max.y); ++y)
            for (int x = int(s.min.x); x < int(s.max.x); ++x) n += is(at(x, y));
        return n;
    };
    EXPECT_GT(count(r[0], orange), 400) << "the slow-down line";
    EXPECT_GT(count(r[1], white), 400) << "the throttle line";
    EXPECT_LT(count(r[1], orange), 20) << "no orange over the throttle line";
    EXPECT_GT(count(r[2], orange), 40) << "the down arrow";
    EXPECT_GT(count(r[3], yellow), 40) << "the up arrow";
    EXPECT_LT(count(r[3], orange), 10) << "no orange over the up arrow";
}

}  // namespace
}  // namespace sky
