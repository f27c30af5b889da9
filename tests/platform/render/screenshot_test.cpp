// The real window under Xvfb (Mesa llvmpipe): the test-flight scene and a UI fixture are drawn,
// written with --screenshot's PNG path, and checked pixel by pixel where each thing must be.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "app/game_engine.h"
#include "flight/register.h"
#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/net/image.h"
#include "platform/physics/register.h"
#include "platform/render/register.h"
#include "platform/render/components.h"
#include "platform/render/renderer.h"
#include "platform/host/window.h"
#include "tests/platform/render/display.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

struct Rgb {
    int r, g, b;
};

struct Shot {
    TexturePtr image;
    Rgb at(Vec2 screenPoint) const {  // origin bottom left, as the pointer and the UI
        int x = std::clamp(int(screenPoint.x), 0, image->width - 1);
        int y = std::clamp(image->height - 1 - int(screenPoint.y), 0, image->height - 1);
        const uint8_t* p = &image->rgba[(size_t(y) * size_t(image->width) + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }
};

std::ostream& operator<<(std::ostream& out, Rgb c) { return out << "rgb(" << c.r << "," << c.g << "," << c.b << ")"; }

// An engine for the window build, with its data in `dataDir` (and its assets in `assetsDir`
// when one is given).
std::unique_ptr<Engine> windowEngine(const std::filesystem::path& dataDir, const std::filesystem::path& assetsDir = {}) {
    EngineConfig config;
    config.dataDir = dataDir;
    config.assetsDir = assetsDir;
    config.headless = false;
    return makeGameEngine(config);
}

// Runs the window build in a child on the virtual display; the child writes the PNG and, one
// per line, the screen positions of `points` (world space) as the final frame saw them.
class WindowShot : public ::testing::Test {
protected:
    void SetUp() override {
        auto& display = test::VirtualDisplay::shared();
        if (!display.ready()) GTEST_SKIP() << display.whyNot();
    }

    Shot take(const std::function<void(Engine&)>& setUp, int frames, const std::vector<Vec3>& points,
              std::vector<std::optional<Vec2>>& projected) {
        auto png = dir.path() / "shot.png";
        auto txt = dir.path() / "points.txt";
        int rc = test::VirtualDisplay::shared().runChild([&] {
            auto owned = windowEngine(dir.path() / "data", assetsDir);
            Engine& engine = *owned;
            engine.service<Device>().setNow(LocalDateTime{2026, 6, 1, 12, 0, 0});
            try {
                setUp(engine);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "set-up failed: %s\n", e.what());
                return 10;
            }
            WindowOptions options;
            options.frameCap = 0;
            options.vsync = false;
            options.audio = false;
            options.screenshot = png;
            int n = 0;
            int rc = runWindowed(engine, options, [&] { return n++ < frames; });
            std::ofstream out(txt);
            for (Vec3 p : points) {
                auto s = worldToScreen(engine, p, Vec2(1280, 720));
                if (s) out << s->x << " " << s->y << "\n";
                else out << "none\n";
            }
            return rc;
        });
        EXPECT_EQ(rc, 0) << "the window build failed (see its log above)";
        // SKYLANE_SHOT_DIR keeps the pictures for looking at
        if (const char* keep = std::getenv("SKYLANE_SHOT_DIR"); keep && *keep && std::filesystem::exists(png)) {
            auto name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".png";
            std::filesystem::copy_file(png, std::filesystem::path(keep) / name, std::filesystem::copy_options::overwrite_existing);
        }
        std::ifstream in(png, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        Shot shot;
        std::string error;
        shot.image = decodeImage(bytes, &error);
        EXPECT_TRUE(shot.image) << "no screenshot: " << error;
        std::ifstream pts(txt);
        std::string line;
        while (std::getline(pts, line)) {
            if (line == "none") projected.push_back(std::nullopt);
            else {
                float x = 0, y = 0;
                std::sscanf(line.c_str(), "%f %f", &x, &y);
                projected.push_back(Vec2(x, y));
            }
        }
        return shot;
    }

    test::TempDir dir;
    std::filesystem::path assetsDir;  // empty: the game's own
};

bool bluish(Rgb c) { return c.b > c.r + 25 && c.b > 120; }
bool greenish(Rgb c) { return c.g > c.r + 10 && c.g > c.b + 10; }
bool grey(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) < 20 && c.r > 25 && c.r < 150; }
bool whitish(Rgb c) { return std::min({c.r, c.g, c.b}) > 150; }

TEST_F(WindowShot, TestFlightShowsSkyTerrainRunwayAndPlane) {
    std::vector<std::optional<Vec2>> at;
    // the plane's right wing, the runway ahead of it, grass beside the runway
    Shot shot = take([](Engine& e) { e.loadSceneNow("TestFlight"); }, 20,
                     {Vec3(4, 2.0f, 0.3f), Vec3(0, 0, 60), Vec3(60, 0, 60)}, at);
    ASSERT_TRUE(shot.image);
    ASSERT_EQ(shot.image->width, 1280);
    ASSERT_EQ(shot.image->height, 720);
    ASSERT_EQ(at.size(), 3u);
    ASSERT_TRUE(at[0] && at[1] && at[2]) << "the camera looks at the plane";

    Rgb sky = shot.at({640, 700});
    EXPECT_TRUE(bluish(sky)) << "sky at the top: " << sky;
    Rgb plane = shot.at(*at[0]);
    EXPECT_TRUE(whitish(plane)) << "the white wing at " << at[0]->x << "," << at[0]->y << ": " << plane;
    Rgb runway = shot.at(*at[1]);
    EXPECT_TRUE(grey(runway)) << "runway ahead at " << at[1]->x << "," << at[1]->y << ": " << runway;
    Rgb grass = shot.at(*at[2]);
    EXPECT_TRUE(greenish(grass)) << "terrain beside the runway at " << at[2]->x << "," << at[2]->y << ": " << grass;
}

TEST_F(WindowShot, TestFlightInTheAirShowsThePlaneAgainstTheSky) {
    std::vector<std::optional<Vec2>> at;
    Shot shot = take(
        [&](Engine& e) {
            e.loadSceneNow("TestFlight");
            // fly on the virtual clock first: full throttle down the runway, then a gentle pull
            Input& input = e.service<Input>();
            for (int i = 0; i < 60 * 20; ++i) {
                input.setAxis("Vertical", 1);
                input.setAxis("V", i > 60 * 12 ? -0.35f : 0.0f);
                e.frame(1.0 / 60);
            }
        },
        3, {}, at);
    ASSERT_TRUE(shot.image);
    EXPECT_TRUE(bluish(shot.at({640, 700}))) << shot.at({640, 700});
    // the follow camera keeps the plane in the middle of the picture
    int planePixels = 0;
    for (int y = 260; y < 460; ++y)
        for (int x = 440; x < 840; ++x) planePixels += whitish(shot.at({float(x), float(y)}));
    EXPECT_GT(planePixels, 500);
}

// From altitude, the runway's top (y = 0) lies 5 cm above the ground (y = -0.05); with a near
// plane of 0.3 m and a far one at 20 km that is below the depth buffer's step a kilometre or two
// out. The ground must give way anyway: along the runway, every row stays asphalt, never grass.
TEST_F(WindowShot, RunwayOverTerrainDoesNotFightAtAnyDistance) {
    std::vector<Vec3> points;
    for (float z = 300; z <= 2800; z += 10)
        for (float x : {-15.0f, -10.0f, -5.0f, 5.0f, 10.0f, 15.0f}) points.push_back(Vec3(x, 0, z));
    const size_t onRunway = points.size();
    for (float z = 300; z <= 1500; z += 300)
        for (float x : {-90.0f, 90.0f}) points.push_back(Vec3(x, -0.05f, z));
    std::vector<std::optional<Vec2>> at;
    Shot shot = take(
        [](Engine& e) {
            e.loadSceneNow("TestFlight");
            GameObject* cam = e.findPath("/Main Camera", false);
            if (!cam) throw std::runtime_error("no camera");
            cam->getComponent<FollowCamera>()->setEnabled(false);
            // a far plane for a view across the island: fog starts beyond the runway's end
            cam->getComponent<Camera>()->far = 20000;
            cam->transform().setPosition(Vec3(0, 300, -1500));
            cam->transform().setEulerAngles(Vec3(6.0f, 0, 0));
        },
        3, points, at);
    ASSERT_TRUE(shot.image);
    ASSERT_EQ(at.size(), points.size());
    auto neutral = [](Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) < 40 && !greenish(c); };
    int grassOnRunway = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        ASSERT_TRUE(at[i]) << "point " << i << " is in view";
        Rgb c = shot.at(*at[i]);
        if (i < onRunway) {
            if (!neutral(c) && ++grassOnRunway <= 5)
                ADD_FAILURE() << "runway at z " << points[i].z << " (x " << points[i].x << ", screen " << at[i]->x << ","
                              << at[i]->y << "): " << c;
        } else {
            EXPECT_TRUE(greenish(c)) << "ground beside the runway at z " << points[i].z << ": " << c;
        }
    }
    EXPECT_EQ(grassOnRunway, 0) << "of " << onRunway << " runway pixels";
}

// Open sea under a camera low over it: a 24 km grid lying wholly below sea level. Drawn as one
// sheet the size of the grid, the water under the camera took the fog of the sheet's corners,
// 12 km out, and showed in the horizon's colour.
bool sea(Rgb c) { return c.b > 110 && c.r < 90 && c.b > c.g; }

TEST_F(WindowShot, TheSeaIsDrawnUnderALowCamera) {
    for (float altitude : {10.0f, 200.0f}) {
        SCOPED_TRACE("camera " + std::to_string(int(altitude)) + " m above the sea");
        std::vector<Vec3> points;
        for (float ahead : {60.0f, 200.0f, 600.0f, 2000.0f})
            for (float side : {-0.3f, 0.0f, 0.3f}) points.push_back(Vec3(12000 + side * ahead, 35, 2000 + ahead));
        std::vector<std::optional<Vec2>> at;
        Shot shot = take(
            [altitude](Engine& e) {
                test::writeFile(e.config().dataDir / "sea.json", R"({ "scene": "Sea", "objects": [
                  { "name": "Sun", "rotation": [42, -35, 0], "components": [ { "type": "Light" } ] },
                  { "name": "Ocean", "components": [
                    { "type": "Terrain", "size": 24000, "height": 20, "resolution": 129, "seed": 3, "seaLevel": 35 } ] },
                  { "name": "Main Camera", "tag": "Cam", "components": [
                    { "type": "Camera", "fieldOfView": 60, "near": 0.3, "far": 20000 } ] } ] })");
                e.loadSceneNow((e.config().dataDir / "sea.json").string());
                GameObject* cam = e.findPath("/Main Camera", false);
                if (!cam) throw std::runtime_error("no camera");
                cam->transform().setPosition(Vec3(12000, 35 + altitude, 2000));
                // from 200 m the nearest row of points lies below the view; the other nine are in it
                cam->transform().setEulerAngles(Vec3(altitude > 50 ? 25.0f : 5.0f, 0, 0));
            },
            3, points, at);
        ASSERT_TRUE(shot.image);
        ASSERT_EQ(at.size(), points.size());
        int seen = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            if (!at[i] || at[i]->x < 0 || at[i]->y < 0 || at[i]->x >= 1280 || at[i]->y >= 720) continue;
            ++seen;
            Rgb c = shot.at(*at[i]);
            EXPECT_TRUE(sea(c)) << "water " << points[i].z - 2000 << " m ahead (screen " << at[i]->x << "," << at[i]->y << "): " << c;
        }
        EXPECT_GE(seen, 9) << "points of the sea in view";
    }
}

// A cone with 45-degree sides under a sun from +x, a little towards +z: the ground's normals
// are packed (x and z in bytes, y rebuilt in the shader), and a side lit as if it faced another
// way shows here. (A cone, not a pyramid: a pyramid's quadrants are planes their chunks draw
// exactly with two triangles, lit between the corners' normals.) Each side's brightness is
// the mean over a patch, the detail texture being noise.
TEST_F(WindowShot, EachSideOfAConeIsLitByWhereItFaces) {
    const int n = 65;
    const float size = 640, top = 320;  // 45-degree faces from the edge to the apex
    // A height map is an asset: the game's assets with the cone beside them.
    assetsDir = dir.path() / "assets";
    std::filesystem::create_directories(assetsDir);
    for (const char* sub : {"shaders", "input", "prefabs"})
        std::filesystem::create_directory_symlink(defaultAssetsDir() / sub, assetsDir / sub);
    auto map = assetsDir / "cone.r16";
    {
        std::ofstream out(map, std::ios::binary);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                float from = std::min(std::hypot(float(c) - 32, float(r) - 32) / 32, 1.0f);
                auto v = uint16_t(std::lround((1 - from) * 65535));
                out.put(char(v & 0xff)).put(char(v >> 8));
            }
    }
    // half way up each side: +x, +z, -z, -x
    const Vec3 faces[4] = {{480, 160, 320}, {320, 160, 480}, {320, 160, 160}, {160, 160, 320}};
    const char* names[4] = {"+x", "+z", "-z", "-x"};
    std::vector<Vec3> points(faces, faces + 4);
    std::vector<std::optional<Vec2>> at;
    Shot shot = take(
        [&](Engine& e) {
            test::writeFile(e.config().dataDir / "cone.json", R"({ "scene": "Cone", "objects": [
              { "name": "Sun", "rotation": [30, -110, 0], "components": [ { "type": "Light" } ] },
              { "name": "Ground", "components": [
                { "type": "Terrain", "size": )" + std::to_string(size) + R"(, "height": )" + std::to_string(top) +
                                                                     R"(, "heightmap": "cone.r16" } ] },
              { "name": "Cam", "position": [320, 1100, 320], "rotation": [90, 0, 0], "components": [
                { "type": "Camera", "fieldOfView": 60, "near": 1, "far": 5000 } ] } ] })");
            e.loadSceneNow((e.config().dataDir / "cone.json").string());
        },
        3, points, at);
    ASSERT_TRUE(shot.image);
    ASSERT_EQ(at.size(), 4u);
    float light[4];
    for (int f = 0; f < 4; ++f) {
        ASSERT_TRUE(at[size_t(f)]) << names[f];
        float sum = 0;
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx) {
                Rgb c = shot.at(*at[size_t(f)] + Vec2(dx, dy));
                EXPECT_TRUE(greenish(c)) << names[f] << " side: " << c;
                sum += float(c.r + c.g + c.b);
            }
        light[f] = sum / (13 * 13 * 3);
    }
    // facing the sun most, then less and less: about 0.93, 0.56, 0.15 and 0 of its light
    EXPECT_GT(light[0], light[1] + 20) << "+x " << light[0] << " against +z " << light[1];
    EXPECT_GT(light[1], light[2] + 20) << "+z " << light[1] << " against -z " << light[2];
    EXPECT_GT(light[2], light[3] + 5) << "-z " << light[2] << " against -x " << light[3];
}

// A finger resting on the "Held" button, every frame, whatever the window's mouse says.
class HoldFinger : public Service {
public:
    explicit HoldFinger(Engine& engine) : Service(engine) {}
    int order() const override { return int(ServiceOrder::HostEvents); }
    void readInput() override { engine().service<Input>().setPointer({240, 160}, true); }
};

const char* kUiFixture = R"({ "scene": "UiFixture", "objects": [
  { "name": "Canvas", "components": [ { "type": "Canvas", "referenceResolution": [1280, 720] } ], "children": [
    { "name": "Back", "rect": { "anchor": [0, 0, 1, 1], "size": [0, 0] },
      "components": [ { "type": "Image", "color": [0.1, 0.15, 0.3] } ] },
    { "name": "Title", "rect": { "anchor": [0.5, 0.5], "pos": [0, 200], "size": [600, 80] },
      "components": [ { "type": "Text", "text": "Skylane 123", "fontSize": 48, "color": [1, 0.9, 0] } ] },
    { "name": "Fuel", "rect": { "anchor": [0.5, 0.5], "size": [400, 40] },
      "components": [ { "type": "Image", "color": [0.9, 0.1, 0.1], "fillMethod": "horizontal", "fillAmount": 0.35 } ] },
    { "name": "Stars", "rect": { "anchor": [0.5, 0.5], "pos": [350, 0], "size": [100, 100] },
      "components": [ { "type": "Image", "color": [1, 1, 1], "fillMethod": "radial", "fillAmount": 0.35 } ] },
    { "name": "Play", "rect": { "anchor": [0.5, 0.5], "pos": [0, -200], "size": [240, 80] },
      "components": [ { "type": "Image", "color": [0.1, 0.7, 0.2] }, { "type": "Button" } ],
      "children": [ { "name": "Label", "components": [ { "type": "Text", "text": "Play", "fontSize": 40, "color": [1, 1, 1] } ] } ] },
    { "name": "Held", "rect": { "anchor": [0.5, 0.5], "pos": [-400, -200], "size": [160, 80] },
      "components": [ { "type": "Image", "color": [0.1, 0.7, 0.2] }, { "type": "Button" } ] },
    { "name": "Off", "rect": { "anchor": [0.5, 0.5], "pos": [400, -200], "size": [160, 80] },
      "components": [ { "type": "Image", "color": [0.1, 0.7, 0.2] }, { "type": "Button", "interactable": false } ] }
  ] } ] })";

TEST_F(WindowShot, UiFixtureDrawsLabelFilledImagesAndButtons) {
    std::vector<std::optional<Vec2>> unused;
    Shot shot = take(
        [](Engine& e) {
            test::writeFile(e.config().dataDir / "ui.json", kUiFixture);
            e.loadSceneNow((e.config().dataDir / "ui.json").string());
            e.service<HoldFinger>();
        },
        3, {}, unused);
    ASSERT_TRUE(shot.image);
    auto near = [](Rgb c, Rgb want, int tolerance = 12) {
        return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance && std::abs(c.b - want.b) <= tolerance;
    };
    const Rgb back{26, 38, 77}, red{230, 26, 26}, green{26, 179, 51}, yellow{255, 230, 0}, white{255, 255, 255};

    EXPECT_TRUE(near(shot.at({100, 100}), back)) << shot.at({100, 100});
    // the fuel bar spans x 440..840: filled to 35 %, i.e. up to x 580
    EXPECT_TRUE(near(shot.at({450, 360}), red)) << shot.at({450, 360});
    EXPECT_TRUE(near(shot.at({570, 360}), red)) << shot.at({570, 360});
    EXPECT_TRUE(near(shot.at({600, 360}), back)) << shot.at({600, 360});
    EXPECT_TRUE(near(shot.at({830, 360}), back)) << shot.at({830, 360});
    // the radial fill sweeps clockwise from the top over 126 degrees around (990, 360)
    EXPECT_TRUE(near(shot.at({1020, 400}), white)) << "upper right: " << shot.at({1020, 400});
    EXPECT_TRUE(near(shot.at({1030, 340}), white)) << "right, below the middle: " << shot.at({1030, 340});
    EXPECT_TRUE(near(shot.at({990, 320}), back)) << "bottom: " << shot.at({990, 320});
    EXPECT_TRUE(near(shot.at({960, 390}), back)) << "upper left: " << shot.at({960, 390});

    // the label: yellow glyph pixels inside its rect (x 340..940, y 520..600), none above it
    int yellowInside = 0, yellowAbove = 0;
    for (int y = 500; y < 720; ++y)
        for (int x = 300; x < 980; ++x) {
            bool hit = near(shot.at({float(x), float(y)}), yellow, 40);
            if (y >= 520 && y < 600) yellowInside += hit;
            if (y >= 620) yellowAbove += hit;
        }
    EXPECT_GT(yellowInside, 800);
    EXPECT_EQ(yellowAbove, 0);

    // the button: its colour at the edge, white label pixels in the middle
    EXPECT_TRUE(near(shot.at({528, 160}), green)) << shot.at({528, 160});
    int whiteInButton = 0;
    for (int y = 130; y < 190; ++y)
        for (int x = 560; x < 720; ++x) whiteInButton += near(shot.at({float(x), float(y)}), white, 30);
    EXPECT_GT(whiteInButton, 150);
    // held down, a button darkens to 78 %
    EXPECT_TRUE(near(shot.at({240, 160}), Rgb{20, 140, 40})) << "pressed: " << shot.at({240, 160});
    // a disabled button is drawn at 78 % brightness, half transparent over the background
    Rgb off = shot.at({1040, 160});
    EXPECT_FALSE(near(off, green)) << off;
    EXPECT_GT(off.g, back.g) << off;
}

// Minimised, the loop only waits for events, but a stop asked for (a signal) still ends it.
TEST_F(WindowShot, AStopEndsTheRunWhileMinimised) {
    int rc = test::VirtualDisplay::shared().runChild([&] {
        alarm(20);  // a loop that never looks ends here, killed
        auto owned = windowEngine(dir.path() / "data");
        WindowOptions options;
        options.frameCap = 0;
        options.vsync = false;
        options.audio = false;
        int n = 0;
        bool stopping = false;
        options.stop = [&] { return stopping; };
        runWindowed(*owned, options, [&] {
            if (++n == 3) {
                SDL_Event e = {};
                e.type = SDL_WINDOWEVENT;
                e.window.event = SDL_WINDOWEVENT_MINIMIZED;
                SDL_PushEvent(&e);
                stopping = true;  // asked for only once the window has gone to the background
            }
            return true;
        });
        return n == 3 ? 0 : 20;
    });
    EXPECT_EQ(rc, 0);
}

// Each scene load replaces the terrain; the buffers of the old one must go with it.
TEST_F(WindowShot, UnloadedTerrainsFreeTheirBuffers) {
    auto hills = dir.path() / "hills.json", empty = dir.path() / "empty.json";
    std::ofstream(hills) << R"({ "scene": "Hills", "objects": [
      { "name": "Cam", "position": [0, 200, -400], "components": [ { "type": "Camera" } ] },
      { "name": "Ground", "position": [-500, 0, -500], "components": [ { "type": "Terrain", "resolution": 600, "height": 80 } ] } ] })";
    std::ofstream(empty) << R"({ "scene": "Empty", "objects": [ { "name": "Cam", "components": [ { "type": "Camera" } ] } ] })";
    int rc = test::VirtualDisplay::shared().runChild([&] {
        auto owned = windowEngine(dir.path() / "data");
        Engine& engine = *owned;
        WindowOptions options;
        options.frameCap = 0;
        options.vsync = false;
        options.audio = false;
        int n = 0;
        size_t drawn = 0, afterwards = 99;
        runWindowed(engine, options, [&] {
            if (n == 0 || n == 3) engine.loadScene(hills.string());
            if (n == 6) engine.loadScene(empty.string());
            if (n == 5) drawn = engine.service<Renderer>().terrainMeshCount();
            if (n == 8) afterwards = engine.service<Renderer>().terrainMeshCount();
            return n++ < 8;
        });
        std::fprintf(stderr, "terrains on the GPU: %zu while shown, %zu afterwards\n", drawn, afterwards);
        return drawn == 1 && afterwards == 0 ? 0 : 20;
    });
    EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace sky
