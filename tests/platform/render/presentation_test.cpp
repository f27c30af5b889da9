// The presentation components without a window: scene fields, the follow camera, effects,
// meshes, models, text layout and the ad overlays' hold on the pointer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/adnet/ad_network.h"
#include "platform/adnet/overlay.h"
#include "platform/adnet/video_network.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/adnet/overlay_layout.h"
#include "platform/present/ad_overlay_input.h"
#include "platform/render/components.h"
#include "platform/render/font.h"
#include "platform/render/mesh.h"
#include "platform/render/preparation.h"
#include "platform/physics/terrain.h"
#include "platform/audio/engine_sound.h"
#include "platform/host/presentation.h"
#include "platform/host/window.h"
#include "platform/render/register.h"
#include "platform/render/textures.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

// A world with the render types registered and the presentation attached. Its screen is 1280 by
// 720, the size that the tests pass to adOverlayShapes and that their pointer positions assume, so
// the two have to change together.
class Presentation : public ::testing::Test {
protected:
    Presentation() {
        registerRender(world.engine().registry());
        world.engine().service<Device>().setScreenSize(1280, 720);
        attachPresentation(world.engine());
    }
    // An interstitial loaded at once, that only the player closes.
    std::shared_ptr<InterstitialAd> loadedInterstitial() {
        auto& network = world.engine().service<AdNetwork>();
        network.settings.interstitial.latency = 0;
        network.settings.viewerClosesInterstitial = false;
        network.initialize("app");
        auto ad = network.createInterstitial("unit");
        ad->loadAd(AdRequest{});
        // Gives the request time to complete, so callers can show the advert at once without
        // running frames of their own.
        world.runFrames(2);
        return ad;
    }
    // A press and a release a frame apart at one point.
    void tap(Vec2 p) {
        // One frame sees the pointer down and the next sees it up, so code that only samples the
        // pointer once a frame still notices both.
        Input& input = world.engine().service<Input>();
        input.setPointer(p, true);
        world.frame();
        input.setPointer(p, false);
        world.frame();
    }
    // A press and its release between two frames (a quick click).
    void quickTap(Vec2 p) {
        // The pointer is already up again when the frame runs, so code that looks only at its
        // current state would miss the press. The tests use this to check that presses between
        // frames are kept.
        Input& input = world.engine().service<Input>();
        input.setPointer(p, true);
        input.setPointer(p, false);
        world.frame();
    }
    test::TestWorld world;
};

TEST_F(Presentation, SceneFilesSetEveryDesignerField) {
    // The values are chosen to be unlikely defaults, so a field that the loader skips shows up as
    // a mismatch below. The fields cover numbers, colours as arrays and as hex, an object
    // reference, an enum by name and plain strings.
    world.loadJson(R"({ "scene": "Fields", "objects": [
      { "name": "Plane", "tag": "Plane" },
      { "name": "Cam", "components": [
        { "type": "Camera", "fieldOfView": 35, "near": 0.5, "far": 900, "clearColor": [0.1, 0.2, 0.3] },
        { "type": "FollowCamera", "target": "@/Plane", "distance": 20, "height": 6, "smoothing": 2 } ] },
      { "name": "Sun", "components": [ { "type": "Light", "color": "#ff8000", "intensity": 0.5, "ambient": [0.2, 0.2, 0.2] } ] },
      { "name": "Strip", "components": [ { "type": "MeshRenderer", "mesh": "plane", "color": [1, 0, 0, 0.5],
          "texture": "water", "tiling": [4, 2], "offset": [0.25, 0], "transparent": true } ] },
      { "name": "Fx", "components": [ { "type": "ParticleEffect", "kind": "splash", "rate": 12, "size": 3, "color": [0, 0, 1] } ] },
      { "name": "Drone", "components": [ { "type": "EngineSound", "clip": "engine", "minPitch": 0.5, "maxPitch": 2 } ] },
      { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
        { "name": "Stick", "components": [ { "type": "Joystick", "horizontalAxis": "X", "verticalAxis": "Y", "deadZone": 0.2 } ] },
        { "name": "Lever", "components": [ { "type": "ThrottleLever", "axis": "T" } ] },
        { "name": "Brake", "components": [ { "type": "InputButton", "button": "Fire2" } ] } ] } ] })");
    auto& camera = world.component<Camera>("/Cam");
    EXPECT_EQ(camera.fieldOfView, 35);
    EXPECT_EQ(camera.near, 0.5f);
    EXPECT_EQ(camera.far, 900);
    // A colour given with three numbers gets an alpha of 1.
    EXPECT_EQ(camera.clearColor, (Color{0.1f, 0.2f, 0.3f, 1}));
    auto& follow = world.component<FollowCamera>("/Cam");
    // The "@/Plane" string has to end up as a reference to the object at that path.
    EXPECT_EQ(follow.target.get(), &world.get("/Plane"));
    EXPECT_EQ(follow.distance, 20);
    EXPECT_EQ(follow.height, 6);
    EXPECT_EQ(follow.smoothing, 2);
    auto& light = world.component<Light>("/Sun");
    // The hex pair 80 is 128, and 128 / 255 is about 0.50196, hence a tolerance instead of an
    // exact match.
    EXPECT_NEAR(light.color.g, 0.502f, 0.001f);
    EXPECT_EQ(light.intensity, 0.5f);
    auto& strip = world.component<MeshRenderer>("/Strip");
    EXPECT_EQ(strip.mesh, "plane");
    EXPECT_EQ(strip.texture, "water");
    EXPECT_EQ(strip.tiling, Vec2(4, 2));
    // The offset from the scene file is read back through the texture name, so this also ties
    // "_MainTex" to the offset field.
    EXPECT_EQ(strip.textureOffset("_MainTex"), Vec2(0.25f, 0));
    EXPECT_TRUE(strip.transparent);
    auto& fx = world.component<ParticleEffect>("/Fx");
    EXPECT_EQ(fx.kind, ParticleKind::Splash);
    EXPECT_EQ(fx.rate, 12);
    EXPECT_EQ(fx.size, 3);
    auto& drone = world.component<EngineSound>("/Drone");
    EXPECT_EQ(drone.minPitch, 0.5f);
    EXPECT_EQ(drone.maxPitch, 2);
    EXPECT_EQ(world.component<Joystick>("/Canvas/Stick").horizontalAxis, "X");
    EXPECT_EQ(world.component<Joystick>("/Canvas/Stick").verticalAxis, "Y");
    EXPECT_EQ(world.component<Joystick>("/Canvas/Stick").deadZone, 0.2f);
    EXPECT_EQ(world.component<ThrottleLever>("/Canvas/Lever").axis, "T");
    EXPECT_EQ(world.component<InputButton>("/Canvas/Brake").button, "Fire2");
}

TEST_F(Presentation, BadEffectKindStopsTheLoad) {
    // An unknown kind has to fail the load with a SceneError; falling back to some default effect
    // would hide a typing mistake in a scene file.
    EXPECT_THROW(world.loadJson(R"({ "objects": [ { "name": "Fx", "components": [
                   { "type": "ParticleEffect", "kind": "smoke" } ] } ] })"),
                 SceneError);
}

TEST_F(Presentation, TextureOffsetOnlyMovesTheMainTexture) {
    GameObject& o = world.engine().createObject("Surface");
    auto& r = o.addComponent<MeshRenderer>();
    r.setTextureOffset("_MainTex", Vec2(-0.4f, 0));
    // Setting any other texture name is accepted but has no effect: offset keeps the main
    // texture's value, and asking for "_BumpMap" gives zero, not the 9, 9 passed here.
    r.setTextureOffset("_BumpMap", Vec2(9, 9));
    EXPECT_EQ(r.offset, Vec2(-0.4f, 0));
    EXPECT_EQ(r.textureOffset("_MainTex"), Vec2(-0.4f, 0));
    EXPECT_EQ(r.textureOffset("_BumpMap"), Vec2(0, 0));
}

TEST_F(Presentation, FollowCameraKeepsThePlaneInViewUntilSwitchedOff) {
    GameObject& plane = world.engine().createObject("Plane");
    plane.setTag("Plane");
    GameObject& cam = world.engine().createObject("Cam");
    auto& follow = cam.addComponent<FollowCamera>();  // no target: the object tagged "Plane"
    // Two seconds are enough for the easing to bring the camera within the 0.01 units checked
    // below.
    world.runFor(2);
    // The plane is unrotated and faces along +Z, so the camera's place is distance units towards
    // -Z and height units up.
    Vec3 behind = plane.transform().position() - Vec3(0, 0, follow.distance) + Vec3(0, follow.height, 0);
    EXPECT_LT(glm::length(cam.transform().position() - behind), 0.01f);
    Vec3 toPlane = glm::normalize(plane.transform().position() - cam.transform().position());
    EXPECT_GT(glm::dot(cam.transform().forward(), toPlane), 0.99f);

    plane.transform().setPosition(Vec3(0, 0, 10));
    world.frame();
    // The target place has just moved by 10 units. A camera that jumped would leave a gap of 0 and
    // one that stood still a gap of 10, so a value between 0.5 and 10 shows a single frame of
    // easing.
    float gap = glm::length(cam.transform().position() - (behind + Vec3(0, 0, 10)));
    EXPECT_GT(gap, 0.5f) << "eases rather than jumps";
    EXPECT_LT(gap, 10.0f);

    follow.setEnabled(false);
    Vec3 parked = cam.transform().position();
    plane.transform().setPosition(Vec3(0, -50, 200));
    world.runFor(1);
    // Compared exactly, since a disabled component should not move the camera by even a rounding
    // error.
    EXPECT_EQ(cam.transform().position(), parked) << "switched off, the plane drops out of view";
}

TEST_F(Presentation, EffectsPlayWhileShown) {
    GameObject& fire = world.engine().createObject("Fire");
    auto& f = fire.addComponent<ParticleEffect>();
    f.kind = ParticleKind::Fire;
    f.rate = 60;
    world.runFor(0.5);
    // At 60 a second, half a second gives 60 * 0.5 = 30 particles. The margin of 3 allows for
    // frame rounding, and the count also relies on hardly any particle dying this early.
    EXPECT_NEAR(double(f.particles().size()), 30, 3);

    fire.setActive(false);
    // No frame runs in between, so hiding the object has to clear the particles by itself.
    EXPECT_TRUE(f.particles().empty());

    GameObject& boom = world.engine().createObject("Boom");
    // Hidden while the component is added, so that kind and rate are set before the effect is
    // first shown. A burst happens on being shown, and later changes would miss it.
    boom.setActive(false);
    auto& e = boom.addComponent<ParticleEffect>();
    e.kind = ParticleKind::Explosion;
    e.rate = 80;
    boom.setActive(true);
    // For an explosion, rate is the number of particles in the burst, not a number per second: all
    // 80 exist before any frame has run.
    EXPECT_EQ(e.particles().size(), 80u) << "bursts when shown";
    world.runFor(3);
    EXPECT_TRUE(e.particles().empty()) << "a burst dies out";

    fire.setActive(true);
    world.runFor(0.2);
    size_t before = f.particles().size();
    // With time stopped, nothing may be emitted and nothing may age, so the count stays the same
    // although a second of frames runs.
    world.clock().timeScale = 0;
    world.runFor(1);
    EXPECT_EQ(f.particles().size(), before) << "stands still while game time is stopped";
    // Needed for the next check, which would pass for the wrong reason if no time went by.
    world.clock().timeScale = 1;

    f.rate = 100000;
    world.runFor(1);
    EXPECT_LE(f.particles().size(), ParticleEffect::kMaxParticles);
}

TEST(Meshes, PrimitivesAreWellFormedAtEveryLevel) {
    for (const char* name : {"box", "sphere", "cylinder", "capsule", "torus", "plane"}) {
        // Starts at the largest value so that level 0 passes the comparison with a finer level
        // that does not exist.
        size_t finer = SIZE_MAX;
        for (int level = 0; level < kPrimitiveLevels; ++level) {
            SCOPED_TRACE(std::string(name) + " level " + std::to_string(level));
            auto mesh = primitiveMesh(name, level);
            ASSERT_TRUE(mesh);
            ASSERT_FALSE(mesh->indices.empty());
            EXPECT_EQ(mesh->indices.size() % 3, 0u);
            // An assertion that ends the test, because the winding check below uses these indices
            // to reach into the vertices.
            for (uint32_t i : mesh->indices) ASSERT_LT(i, mesh->vertices.size());
            // The bounds start inside out, so the first vertex sets both of them.
            Vec3 lo(1e9f), hi(-1e9f);
            for (const Vertex& v : mesh->vertices) {
                EXPECT_NEAR(glm::length(v.normal), 1, 1e-3);
                lo = glm::min(lo, v.position);
                hi = glm::max(hi, v.position);
            }
            // The width along x is 10 for the plane, 1.2 for the torus and 1 for the rest. It is
            // checked at each level, so a coarser mesh has to keep vertices at its outermost
            // points and not shrink.
            EXPECT_NEAR(hi.x - lo.x, std::string(name) == "plane" ? 10 : std::string(name) == "torus" ? 1.2f : 1, 1e-3);
            // back faces are culled: every face must wind anticlockwise about its outer side
            int inward = 0;
            for (size_t t = 0; t < mesh->indices.size(); t += 3) {
                const Vertex &a = mesh->vertices[mesh->indices[t]], &b = mesh->vertices[mesh->indices[t + 1]],
                             &c = mesh->vertices[mesh->indices[t + 2]];
                // The cross product points to the side from which the corners run anticlockwise.
                // The sum of the three vertex normals stands for the outer side, so a negative dot
                // product marks a face wound the wrong way.
                Vec3 face = glm::cross(b.position - a.position, c.position - a.position);
                if (glm::length(face) < 1e-7f) continue;  // the poles' slivers
                inward += glm::dot(face, a.normal + b.normal + c.normal) < 0;
            }
            EXPECT_EQ(inward, 0);
            // coarser levels have fewer triangles; boxes and planes have one level
            EXPECT_LE(mesh->indices.size(), finer);
            // The check above allows equal counts, which boxes and planes need. Round shapes must
            // really lose triangles from one level to the next, or the extra level would save
            // nothing.
            if (isRoundPrimitive(name) && level > 0) {
                EXPECT_LT(mesh->indices.size(), finer);
            }
            finer = mesh->indices.size();
        }
    }
    EXPECT_FALSE(primitiveMesh("cube"));
}

TEST(Meshes, RoundPrimitivesGetCoarserAsTheyShrinkOnScreen) {
    struct Case {
        float pixels;
        int level;
    };
    // Neighbouring cases sit on either side of a switch: 110 pixels still get level 0 and 109 get
    // level 1, then 28 and 27, 12 and 11, 5 and 4.9 in the same way. The threshold size itself
    // belongs to the finer level.
    for (Case c : {Case{1000, 0}, Case{110, 0}, Case{109, 1}, Case{28, 1}, Case{27, 2}, Case{12, 2}, Case{11, 3},
                   Case{5, 3}, Case{4.9f, 4}, Case{0.1f, 4}})
        EXPECT_EQ(primitiveLevel(c.pixels), c.level) << c.pixels;
}

TEST(Meshes, HeightfieldFollowsTheGrid) {
    std::vector<float> heights = {0, 1, 2, 3, 4, 5};  // 3 columns, 2 rows
    MeshData m = makeHeightfield(heights, 3, 2, Vec2(10, 5), Vec2(100, 200));
    ASSERT_EQ(m.vertices.size(), 6u);
    // A grid of 3 by 2 points has 2 by 1 cells, each with two triangles of three indices: 2 * 2 *
    // 3 = 12.
    EXPECT_EQ(m.indices.size(), 2u * 2 * 3);
    EXPECT_EQ(m.vertices[0].position, Vec3(100, 0, 200));
    // The first vector is the size of the whole grid, not of a cell. Index 5 is the last column of
    // the last row, so it lies at the origin plus the full size, 100 + 10 and 200 + 5, with its
    // height of 5 as y.
    EXPECT_EQ(m.vertices[5].position, Vec3(110, 5, 205));
    // A 4 by 2 grid needs 8 heights and only 6 are given. The result is an empty mesh, with no
    // reading past the end.
    EXPECT_TRUE(makeHeightfield(heights, 4, 2, Vec2(1), Vec2(0)).vertices.empty()) << "too few heights";
}

TEST(Models, PartsLoadAndBadFilesAreRefused) {
    test::TempDir assets;
    test::writeFile(assets.path() / "prefabs/models/hoop.json",
                    R"({ "parts": [ { "mesh": "torus", "scale": [10, 10, 1] }, { "mesh": "box", "color": [1, 0, 0] } ] })");
    test::writeFile(assets.path() / "prefabs/models/broken.json", R"({ "parts": [ { "mesh": "teapot" } ] })");
    test::writeFile(assets.path() / "prefabs/models/badcolor.json", R"({ "parts": [ { "mesh": "box", "color": "red" } ] })");
    std::string error;
    auto hoop = loadModel(assets.path(), "hoop", error);
    ASSERT_TRUE(hoop) << error;
    ASSERT_EQ(hoop->parts.size(), 2u);
    // A part without a colour of its own is marked as tinted, and one that names a colour is not.
    EXPECT_TRUE(hoop->parts[0].tinted);
    EXPECT_FALSE(hoop->parts[1].tinted);
    // Column 0, row 0 of the matrix, which holds the x scale while there is no rotation.
    EXPECT_FLOAT_EQ(hoop->parts[0].local[0][0], 10);
    test::writeFile(assets.path() / "prefabs/models/a..b.json", R"({ "parts": [ { "mesh": "box" } ] })");
    EXPECT_TRUE(loadModel(assets.path(), "a..b", error)) << error;  // ".." inside a word names no folder
    // files that are no model: refused at once (a FIFO is not waited on), with a line saying why
    ASSERT_EQ(mkfifo((assets.path() / "prefabs/models/fifo.json").c_str(), 0600), 0);
    // This device never reaches an end of file, so a loader that reads until the end would not
    // return. Going through a link means that the check has to look at what the link leads to.
    std::filesystem::create_symlink("/dev/zero", assets.path() / "prefabs/models/zero.json");
    std::filesystem::create_directory(assets.path() / "prefabs/models/folder.json");
    // The path "../models/hoop" leads to a file that exists and is a good model, so it can only be
    // refused because of its name. The last entry holds a null byte, where a path passed on as a C
    // string would end early.
    for (const std::string& bad : std::vector<std::string>{"broken", "badcolor", "missing", "../models/hoop", "sub/hoop", "", "..",
                                                           "fifo", "zero", "folder", std::string("hoop\0.x", 6)}) {
        SCOPED_TRACE(bad);
        // Emptied each time, so that the message checked below comes from this name and not from
        // an earlier one.
        error.clear();
        EXPECT_FALSE(loadModel(assets.path(), bad, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(Textures, ProceduralTexturesAreRepeatable) {
    for (const char* name : {"runway", "ground", "grass", "sand", "rock", "water", "checker", "circle", "star", "particle"}) {
        SCOPED_TRACE(name);
        // The same name is asked for twice and the bytes compared, which would show up any random
        // input that differs between calls.
        auto a = proceduralTexture(name), b = proceduralTexture(name);
        ASSERT_TRUE(a);
        // Four bytes per pixel, rows without padding.
        EXPECT_EQ(a->rgba.size(), size_t(a->width) * size_t(a->height) * 4);
        EXPECT_EQ(a->rgba, b->rgba);
    }
    EXPECT_FALSE(proceduralTexture("marble"));
}

class FontTest : public ::testing::Test {
protected:
    // Done in SetUp because a skip there keeps the test body from running, so the tests can use
    // font without checking it for null.
    void SetUp() override {
        std::string error;
        font = Font::load(Font::kDefaultPath, error);
        if (!font) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core): " << error;
    }
    std::unique_ptr<Font> font;
};

TEST_F(FontTest, AlignmentPlacesTheLineInItsRect) {
    // Here y grows upwards: the upper edge is 200, and text at the top has its max.y near that
    // value.
    ScreenRect rect{{100, 100}, {500, 200}};
    struct Case {
        TextAlignment alignment;
        float left, right, top, bottom;  // which edges the text must hug (NaN: centred)
    };
    auto bounds = [&](TextAlignment a) {
        auto q = font->layout("Hello", 32, rect, a);
        // Starts inside out, so the first glyph sets both corners. The result is the box around
        // the drawn glyphs, which is a little smaller than the line itself and is why the checks
        // allow some slack.
        ScreenRect b{{1e9f, 1e9f}, {-1e9f, -1e9f}};
        for (auto& g : q) b.min = glm::min(b.min, g.min), b.max = glm::max(b.max, g.max);
        return b;
    };
    ScreenRect ul = bounds(TextAlignment::UpperLeft), mc = bounds(TextAlignment::MiddleCenter),
               lr = bounds(TextAlignment::LowerRight);
    EXPECT_NEAR(ul.min.x, 100, 4);
    EXPECT_LE(ul.max.y, 200);
    // At size 32 the capital's top lies somewhat under the rect's edge, so the text may start up
    // to 25 units below 200 and still count as being at the top.
    EXPECT_GT(ul.max.y, 175);
    EXPECT_NEAR(mc.center().x, 300, 3);
    EXPECT_NEAR(mc.center().y, 150, 8);
    EXPECT_NEAR(lr.max.x, 500, 4);
    EXPECT_GE(lr.min.y, 95);  // descenders may reach a little below the baseline
    EXPECT_LT(lr.min.y, 120);
}

TEST_F(FontTest, LongTextWrapsAtWordsAndBreaksOnNewlines) {
    ScreenRect narrow{{0, 0}, {120, 400}};
    auto lines = [&](const std::string& text) {
        std::set<int> tops;
        // Counts lines by the tops of their glyphs. Rounding to whole multiples of the text size
        // 20 puts glyphs of slightly different height into one group, while the next line falls
        // into another.
        for (auto& q : font->layout(text, 20, narrow, TextAlignment::UpperLeft)) tops.insert(int(std::lround(q.max.y / 20)));
        return tops.size();
    };
    EXPECT_EQ(lines("Fly"), 1u);
    EXPECT_GE(lines("Fly through the rings and land"), 3u);
    EXPECT_EQ(lines("Fly\nLand"), 2u);
    for (auto& q : font->layout("Fly through the rings and land", 20, narrow, TextAlignment::UpperLeft))
        EXPECT_LE(q.max.x, 121) << "no word runs past the edge";
    // The literal is split after \xA9 because the c of "cision" is also a hex digit and would be
    // read as part of the escape.
    EXPECT_FALSE(font->layout("Pr\xC3\xA9" "cision \xE2\x80\x94 ok", 20, narrow, TextAlignment::UpperLeft).empty());
    // The first two bytes are one character, U+00E9. The byte FF cannot occur in UTF-8, so it
    // becomes the replacement character U+FFFD, and decoding carries on with the letter after it.
    EXPECT_EQ(decodeUtf8("\xC3\xA9\xFF" "a"), (std::vector<uint32_t>{0xE9, 0xFFFD, 'a'}));
}

// The renderer hands the coverage to the GL and keeps the glyphs' places; text laid out after
// that is unchanged, and pixels asked for again are the same.
TEST_F(FontTest, PixelsTakenForUploadLeaveTheGlyphsAndComeBackTheSame) {
    ScreenRect rect{{0, 0}, {400, 100}};
    // Laid out before the pixels are taken, to have texture coordinates to compare with
    // afterwards.
    auto before = font->layout("Altitude 120 m", 24, rect, TextAlignment::UpperLeft);
    std::vector<uint8_t> first = font->takePixels(24);
    const GlyphAtlas& kept = font->atlas(24);
    ASSERT_EQ(first.size(), size_t(kept.width) * size_t(kept.height));
    EXPECT_GT(std::count_if(first.begin(), first.end(), [](uint8_t v) { return v > 0; }), 0);
    // The pixels were moved out of the atlas, while its width and height stay valid, as the size
    // check above shows.
    EXPECT_TRUE(kept.alpha.empty());
    auto after = font->layout("Altitude 120 m", 24, rect, TextAlignment::UpperLeft);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].uvMin, before[i].uvMin);
    // The atlas no longer holds its pixels at this point, so the second call has to produce them
    // again, with the glyphs in the same places or the coordinates already handed out would be
    // wrong.
    EXPECT_EQ(font->takePixels(24), first);
}

TEST(FontFile, MissingOrBrokenFontsAreErrors) {
    test::TempDir dir;
    test::writeFile(dir.path() / "bad.ttf", "not a font at all");
    test::writeFile(dir.path() / "empty.ttf", "");
    // A folder can exist and even be opened for reading on Linux, so a check that the path exists
    // would not be enough to refuse it.
    std::filesystem::create_directory(dir.path() / "folder.ttf");
    std::string error;
    EXPECT_FALSE(Font::load(dir.path() / "none.ttf", error));
    // A missing file has a message of its own; the broken ones below only need to say something.
    EXPECT_NE(error.find("no font file"), std::string::npos);
    for (const char* name : {"bad.ttf", "empty.ttf", "folder.ttf"}) {
        error.clear();
        EXPECT_FALSE(Font::load(dir.path() / name, error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST_F(Presentation, AnInterstitialOwnsThePointerAndItsCloseButtonCloses) {
    world.loadJson(R"({ "objects": [ { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
        { "name": "Pause", "rect": { "anchor": [1, 1], "pivot": [1, 1], "size": [200, 200] },
          "components": [ { "type": "Image" }, { "type": "Button" } ] } ] } ] })");
    int clicks = 0;
    // Counts presses that reach the game, the measure for whether the advert really holds the
    // pointer back.
    world.component<Button>("/Canvas/Pause").listeners.push_back([&] { ++clicks; });
    auto ad = loadedInterstitial();
    ASSERT_TRUE(ad->isLoaded());
    ad->show();
    world.frame();
    ASSERT_EQ(currentAdOverlay(world.engine()).kind, AdOverlayKind::Interstitial);

    // the close button sits in the top right corner, where the game's pause button is
    OverlayShape close;
    for (auto& s : adOverlayShapes(world.engine(), {1280, 720}))
        if (s.action == OverlayAction::Close) close = s;
    ASSERT_EQ(close.action, OverlayAction::Close);
    ASSERT_TRUE(close.rect.contains({1240, 680}));
    // the pointer taken away mid-press (focus lost) closes nothing when it comes back
    Input& input = world.engine().service<Input>();
    // The press starts on the close button and is cancelled before the release arrives at the same
    // spot. Only a press and release that belong together may close the advert.
    input.setPointer(close.rect.center(), true);
    world.frame();
    input.cancelPointer();
    world.frame();
    input.setPointer(close.rect.center(), false);
    world.frame();
    EXPECT_TRUE(ad->showing()) << "a cancelled press is no tap";

    tap(close.rect.center());
    EXPECT_EQ(clicks, 0) << "the game under the advert gets nothing";
    EXPECT_FALSE(ad->showing());
    // Lets a frame pass without the advert, so the next press starts with the pointer free for the
    // game.
    world.frame();
    tap(close.rect.center());
    EXPECT_EQ(clicks, 1) << "with the advert gone the button works again";

    // a quick click, down and up between two frames, taps the advert's card and its close
    // button just the same, and the button under the close button still gets nothing
    auto again = loadedInterstitial();
    int left = 0;
    again->onAdLeavingApplication.add([&] { ++left; });
    again->show();
    world.frame();
    ASSERT_TRUE(again->showing());
    // The middle of the screen lies on the advert's card but away from its close button, so this
    // counts as following the advert and leaves it open.
    quickTap({640, 360});
    world.frame();
    EXPECT_EQ(left, 1) << "a quick click on the advert";
    ASSERT_TRUE(again->showing());
    quickTap(close.rect.center());
    EXPECT_FALSE(again->showing()) << "a quick click on its close button";
    world.frame();
    EXPECT_EQ(clicks, 1) << "nothing went through to the game";
}

TEST_F(Presentation, VideoSkipButtonAppearsAfterItsDelay) {
    auto& video = world.engine().service<VideoNetwork>();
    // The video is ready at once, may be skipped after 1 second and ends by itself after 5, so the
    // times used below have to fit between these.
    video.settings.latency = 0;
    video.settings.skipAfter = 1;
    video.settings.duration = 5;
    video.initialize("game", true);
    world.frame();
    std::vector<ShowResult> results;
    auto play = [&] {
        video.show("", [&](ShowResult r) { results.push_back(r); });
        world.frame();
        // A failed assertion inside a lambda returns from the lambda only; the test itself would
        // carry on.
        ASSERT_EQ(currentAdOverlay(world.engine()).kind, AdOverlayKind::Video);
    };
    // Gives no value while no skip button is among the shapes, which lets the tests check for its
    // absence as well as its place.
    auto skipRect = [&]() -> std::optional<ScreenRect> {
        for (auto& s : adOverlayShapes(world.engine(), {1280, 720}))
            if (s.action == OverlayAction::Skip) return s.rect;
        return std::nullopt;
    };

    play();
    EXPECT_FALSE(skipRect()) << "no skip button in the first second";
    // A tap on the spot before the button is there must neither skip the video nor be remembered
    // until the button appears.
    tap({1150, 60});  // where it will be
    world.runFor(1.0);
    auto rect = skipRect();
    ASSERT_TRUE(rect);
    EXPECT_TRUE(results.empty());
    tap(rect->center());
    world.frame();
    EXPECT_EQ(results, std::vector<ShowResult>{ShowResult::Skipped});

    play();
    // Six seconds outlast the video's 5, so it ends without input and its callback reports
    // Finished.
    world.runFor(6);
    EXPECT_EQ(results, (std::vector<ShowResult>{ShowResult::Skipped, ShowResult::Finished})) << "watched to the end";

    // a quick click, down and up between two frames, skips too
    play();
    world.runFor(1.0);
    ASSERT_TRUE(skipRect());
    quickTap(skipRect()->center());
    world.frame();
    EXPECT_EQ(results, (std::vector<ShowResult>{ShowResult::Skipped, ShowResult::Finished, ShowResult::Skipped}));
}

TEST_F(Presentation, BannerStripsSitAtTheirPosition) {
    auto& network = world.engine().service<AdNetwork>();
    network.settings.banner.latency = 0;
    network.initialize("app");
    auto top = network.createBanner("top", kAdSizeBanner, AdPosition::Top);
    auto bottom = network.createBanner("bottom", kAdSizeSmartBanner, AdPosition::BottomLeft);
    top->loadAd(AdRequest{});
    bottom->loadAd(AdRequest{});
    world.runFrames(2);
    auto shapes = adOverlayShapes(world.engine(), {1280, 720});
    ASSERT_EQ(shapes.size(), 2u);
    // With y growing upwards, 720 is the upper edge of the screen, and the strip touches it.
    EXPECT_EQ(shapes[0].rect.max.y, 720);
    // The advert size is in its own units, and displayScale turns it into pixels.
    EXPECT_EQ(shapes[0].rect.size(), Vec2(320, 50) * network.displayScale());
    EXPECT_EQ(shapes[0].rect.center().x, 640);
    EXPECT_EQ(shapes[1].rect.min, Vec2(0, 0));
    // The smart banner takes its width from the screen, unlike the fixed one above.
    EXPECT_EQ(shapes[1].rect.size().x, 1280) << "the smart banner spans the width";
    // No frame runs before the next check, so hiding has to remove the strip from the shapes at
    // once.
    top->hide();
    EXPECT_EQ(adOverlayShapes(world.engine(), {1280, 720}).size(), 1u);
}

TEST_F(Presentation, ParticleRatesFromAnyNumberStayInTheirPool) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (ParticleKind kind : {ParticleKind::Fire, ParticleKind::Explosion})
        for (float rate : {1e30f, inf, -inf, nan, -5.0f}) {
            SCOPED_TRACE(rate);
            GameObject& o = world.engine().createObject("Fx");
            // Kept hidden until kind and rate are set, because an explosion reads its rate at the
            // moment it is shown.
            o.setActive(false);
            auto& fx = o.addComponent<ParticleEffect>();
            fx.kind = kind;
            fx.rate = rate;
            o.setActive(true);
            world.runFor(0.1);
            EXPECT_LE(fx.particles().size(), ParticleEffect::kMaxParticles);
            // Written as a negated comparison so that NaN counts too, since every comparison with
            // NaN is false. Of the five rates only 1e30 is both finite and positive.
            bool none = !(rate > 0) || std::isinf(rate);  // only finite positive rates count
            if (kind == ParticleKind::Fire && none) {
                EXPECT_TRUE(fx.particles().empty()) << "no rate, no particles";
            }
            if (kind == ParticleKind::Fire && !none) {
                // In 0.1 s this rate asks for 1e29 particles, far beyond any integer type, so the
                // number has to be limited before it is converted to a count.
                EXPECT_EQ(fx.particles().size(), ParticleEffect::kMaxParticles) << "a huge rate fills the pool";
            }
            world.engine().destroy(o);
        }
}

TEST_F(Presentation, PreparedWorkIsWhatTheRendererWouldMakeAndIsHandedOverOnce) {
    world.loadJson(R"({ "scene": "Prep", "objects": [
      { "name": "Ground", "components": [ { "type": "Terrain", "resolution": 65, "height": 40, "seed": 3 } ] },
      { "name": "Strip", "components": [ { "type": "MeshRenderer", "mesh": "box", "texture": "runway" } ] },
      { "name": "Tree", "active": false, "components": [ { "type": "MeshRenderer", "mesh": "Oak" } ] },
      { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
        { "name": "Knob", "components": [ { "type": "Image", "sprite": "circle" } ] } ] } ] })");
    auto& terrain = world.component<Terrain>("/Ground");
    auto& prep = world.engine().service<RenderPreparation>();
    prep.start();
    prep.start();  // a second call starts nothing more

    // The address alone does not identify the work, as a grid can be rebuilt in the same
    // component. The generation names the version of the heights that is wanted.
    auto chunks = prep.takeTerrain(&terrain, terrain.generation(), terrain.liveness());
    ASSERT_TRUE(chunks);
    // The same mesh built directly, as the reference for the prepared one.
    TerrainChunks direct = buildDrawnTerrain(terrain.heights(), terrain.sampleCount(), terrain.size);
    ASSERT_EQ(chunks->vertices.size(), direct.vertices.size());
    EXPECT_EQ(chunks->chunks.size(), direct.chunks.size());
    // Compares every 97th vertex, a sample that keeps the test quick. Each set decodes its own
    // vertices through positionOf, so positions are compared, not their stored form.
    for (size_t i = 0; i < direct.vertices.size(); i += 97)
        EXPECT_EQ(chunks->positionOf(chunks->vertices[i]), direct.positionOf(direct.vertices[i])) << i;
    EXPECT_FALSE(prep.takeTerrain(&terrain, terrain.generation(), terrain.liveness())) << "handed over once";

    // The strip names "runway" and the image names "circle". No component in the scene names
    // "ground" or "water" as a texture, yet both have to be prepared as well.
    for (const char* name : {"runway", "circle", "ground", "water"}) {
        auto t = prep.takeTexture(name);
        // Two things are checked: that there is prepared work for the name, and that it holds a
        // texture.
        ASSERT_TRUE(t && *t) << name;
        EXPECT_EQ((*t)->rgba, proceduralTexture(name)->rgba) << name;
    }
    EXPECT_FALSE(prep.takeTexture("checker")) << "nothing in the scene names it";

    std::string error;
    // "Oak" is not a primitive, so the mesh name is taken as the name of a model. Like the
    // terrain, the model can be taken once, and the second call below comes back empty.
    auto oak = prep.takeModel("Oak", error);  // inactive objects are drawn later: prepared too
    ASSERT_TRUE(oak && *oak) << error;
    EXPECT_FALSE((*oak)->parts.empty());
    EXPECT_FALSE(prep.takeModel("Oak", error));
}

TEST_F(Presentation, PreparedTerrainOfAGridRebuiltSinceIsNotUsed) {
    world.loadJson(R"({ "scene": "Prep", "objects": [
      { "name": "Ground", "components": [ { "type": "Terrain", "resolution": 33, "height": 40 } ] } ] })");
    auto& terrain = world.component<Terrain>("/Ground");
    auto& prep = world.engine().service<RenderPreparation>();
    prep.start();
    // The preparation was started with the old seed, so its result belongs to the generation
    // before the rebuild. Handing it over would draw hills that no longer match the heights in
    // use.
    terrain.seed = 9;
    terrain.heights();  // rebuilt: a new generation
    EXPECT_FALSE(prep.takeTerrain(&terrain, terrain.generation(), terrain.liveness()));
}

TEST(TerrainMesh, FineGridsAreDrawnCoarser) {
    struct Case {
        int n, maxSide, side;
    };
    // The expected sides fit the smallest whole step that stays within maxSide. For 514 points
    // there are 513 gaps and at most 512 allowed, so the step is 2, giving 257 gaps and 258
    // points; 2049 points need a step of 4, giving 512 gaps and 513 points.
    for (const Case& c : {Case{257, 513, 257}, Case{513, 513, 513}, Case{514, 513, 258}, Case{2049, 513, 513},
                          Case{5, 3, 3}, Case{6, 3, 3}}) {
        SCOPED_TRACE(c.n);
        std::vector<float> heights(size_t(c.n) * size_t(c.n));
        // Each height is its own index, so a matching value proves which sample was picked. The
        // largest grid has about 4.2 million points, which a float still holds exactly.
        for (size_t i = 0; i < heights.size(); ++i) heights[i] = float(i);
        int side = 0;
        auto coarse = decimateHeights(heights, c.n, c.maxSide, side);
        EXPECT_EQ(side, c.side);
        EXPECT_LE(side, c.maxSide);
        if (side == c.n) {
            // An empty result means that the caller goes on using the original heights, which
            // saves a copy.
            EXPECT_TRUE(coarse.empty()) << "small enough grids are drawn as they are";
            continue;
        }
        ASSERT_EQ(coarse.size(), size_t(side) * size_t(side));
        EXPECT_EQ(coarse.front(), heights.front());
        // In the cases 514 and 6 the step does not divide the gaps evenly, so the last column has
        // to be added on purpose. Without it the drawn terrain would end short of its edge.
        EXPECT_EQ(coarse[size_t(side) - 1], heights[size_t(c.n) - 1]) << "the far edge is kept";
        EXPECT_EQ(coarse.back(), heights.back());
    }
}

// A player's own LP_NUM_THREADS is kept; small machines keep the driver's count.
TEST(SoftwareRaster, OneThreadIsLeftForTheGameOnlyOnLargeMachines) {
    // A result of 0 means that no thread count is set. Up to 8 processors give 0, as does an
    // unknown count of -1; from 9 on the result is one less than the count, so 15 gives 14. A
    // player's own "4" gives 0 as well, which leaves that setting alone.
    struct Case {
        long cpus;
        const char* user;
        int threads;
    } cases[] = {{1, nullptr, 0}, {2, nullptr, 0}, {4, nullptr, 0}, {8, nullptr, 0},  {9, nullptr, 8},
                 {15, nullptr, 14}, {64, nullptr, 63}, {15, "4", 0}, {15, "", 14}, {-1, nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(softwareRasterThreads(c.cpus, c.user), c.threads) << c.cpus << " processors, set to " << (c.user ? c.user : "nothing");
}

TEST(RuntimeTexture, LargePicturesAreBoxFilteredToFit) {
    Texture big;
    big.width = 5;
    big.height = 2;
    big.rgba.assign(size_t(big.width * big.height) * 4, 0);
    for (int x = 0; x < big.width; ++x)  // columns 0, 100, 200, 30, 40, alpha 255
        for (int y = 0; y < big.height; ++y) {
            uint8_t* p = &big.rgba[size_t(y * big.width + x) * 4];
            // Only red and alpha are filled, since the checks read only those two: red shows the
            // averaging, and alpha shows that full opacity survives it.
            p[0] = uint8_t(x < 3 ? x * 100 : x * 10);
            p[3] = 255;
        }
    // To get from 5 columns to at most 2, blocks of 3 are needed. That makes the new width 2, with
    // blocks of 3 and 2 columns, and the two rows fall into a single one.
    Texture fitted = fitTexture(big, 2);
    ASSERT_EQ(fitted.width, 2);
    ASSERT_EQ(fitted.height, 1);
    ASSERT_EQ(fitted.rgba.size(), 8u);
    EXPECT_EQ(fitted.rgba[0], 100) << "the mean of 0, 100, 200";
    // The second block holds only 30 and 40, and (30 + 40) / 2 is 35. Dividing by the full block
    // width of 3 would give 23 and darken the edge.
    EXPECT_EQ(fitted.rgba[4], 35) << "the edge block is narrower";
    EXPECT_EQ(fitted.rgba[3], 255);

    // Both sides are already within the limit of 8, so the picture comes back unchanged and is not
    // enlarged.
    Texture small = fitTexture(big, 8);
    EXPECT_EQ(small.width, 5);
    EXPECT_EQ(small.rgba, big.rgba);
}

// A scene with one wide button along the top edge. It is much wider than a banner, so a test can
// press it both under the strip and beside it, and it also answers to a key.
const char* kUnderAdverts = R"({ "objects": [
  { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
    { "name": "Gear", "rect": { "anchor": [0.5, 1], "pivot": [0.5, 1], "size": [1200, 100] },
      "components": [ { "type": "Image" }, { "type": "Button", "key": "g" } ] } ] } ] })";

TEST_F(Presentation, ShortcutsWaitUnderAFullScreenAdvert) {
    world.loadJson(kUnderAdverts);
    int clicks = 0;
    world.component<Button>("/Canvas/Gear").listeners.push_back([&] { ++clicks; });
    auto ad = loadedInterstitial();
    ad->show();
    world.frame();
    ASSERT_EQ(currentAdOverlay(world.engine()).kind, AdOverlayKind::Interstitial);
    Input& input = world.engine().service<Input>();
    input.pressKey("g");
    // The key is pressed and released while the advert is up, each in a frame of its own, so the
    // button would have had its chance to react to either.
    world.frame();
    input.releaseKey("g");
    world.frame();
    EXPECT_EQ(clicks, 0) << "the key was pressed at the advert, not the game";
    closeAdOverlay(world.engine());
    // The closing needs a frame to be seen before the same key is tried again, now with nothing
    // over the game.
    world.frame();
    ASSERT_EQ(currentAdOverlay(world.engine()).kind, AdOverlayKind::None);
    input.pressKey("g");
    world.frame();
    EXPECT_EQ(clicks, 1);
}

TEST_F(Presentation, ABannerStripCoversWhatLiesBelowIt) {
    world.loadJson(kUnderAdverts);
    int clicks = 0;
    world.component<Button>("/Canvas/Gear").listeners.push_back([&] { ++clicks; });
    auto& network = world.engine().service<AdNetwork>();
    network.settings.banner.latency = 0;
    network.initialize("app");
    auto top = network.createBanner("top", kAdSizeBanner, AdPosition::Top);
    top->loadAd(AdRequest{});
    world.runFrames(2);
    auto shapes = adOverlayShapes(world.engine(), {1280, 720});
    ASSERT_EQ(shapes.size(), 1u);
    // The strip's place is read from the shapes instead of being written down, so the test holds
    // for any display scale that leaves room beside it.
    ScreenRect strip = shapes[0].rect;
    tap(strip.center());
    EXPECT_EQ(clicks, 0) << "the press landed on the banner";
    quickTap(strip.center());
    world.frame();
    EXPECT_EQ(clicks, 0) << "a quick click on the banner stays on the banner";
    tap({strip.max.x + 20, 700});  // beside the strip, still on the button
    EXPECT_EQ(clicks, 1);
    quickTap({strip.max.x + 20, 700});
    world.frame();
    EXPECT_EQ(clicks, 2) << "a quick click beside it goes to the button";
    // Only the single frame inside quickTap lies between these two clicks. A hold on the pointer
    // that outlasted the banner's own click would swallow the second one and leave the count at 2.
    quickTap(strip.center());
    quickTap({strip.max.x + 20, 700});
    world.frame();
    EXPECT_EQ(clicks, 3) << "the frame after a quick click on the banner the button works";
    top->hide();
    // The same spot that was blocked before now reaches the button, so the block depends on the
    // strip being shown and not on the advert having been loaded.
    world.frame();
    tap(strip.center());
    EXPECT_EQ(clicks, 4) << "a hidden banner covers nothing";
}

}  // namespace
}  // namespace sky
