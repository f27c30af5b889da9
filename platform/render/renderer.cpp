#include "platform/render/renderer.h"

#include <chrono>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/engine.h"
#include "platform/core/files.h"
#include "platform/render/batcher.h"
#include "platform/render/components.h"
#include "platform/render/gl.h"
#include "platform/render/mesh_pass.h"
#include "platform/render/particle_pass.h"
#include "platform/render/pass.h"
#include "platform/render/scene_source.h"
#include "platform/render/sky_sea_pass.h"
#include "platform/render/terrain_pass.h"
#include "platform/render/texture_cache.h"

namespace sky {

namespace {

using WallClock = std::chrono::steady_clock;

Color scaled(Color c, float k, float alpha = 1) { return Color{c.r * k, c.g * k, c.b * k, c.a * alpha}; }

// A shader's source, or empty with the first failure kept in `problem` (a FIFO or device in its
// place is refused, not waited on).
std::string readShader(const std::filesystem::path& path, std::string& problem) {
    try {
        return readRegularFileText(path, size_t(1) << 20);
    } catch (const FileError& e) {
        if (problem.empty()) problem = path.string() + ": " + e.what();
        return {};
    }
}

Mat4 poseMatrix(Vec3 p, Quat q, Vec3 s) {
    return glm::translate(Mat4(1), p) * glm::mat4_cast(q) * glm::scale(Mat4(1), s);
}

// What the scene walk found to draw this frame; the lists keep their room from frame to frame.
struct SceneLists {
    std::vector<MeshDraw> meshes;
    std::vector<DrawItem> opaque, transparent;
    std::vector<DrawItem> seas;  // after the ground, which hides most of them
    std::vector<std::pair<HeightField, Mat4>> fields;
    std::vector<ParticleEffect*> particles;
    std::vector<Instance> instances;
    const GameObject* cameraObject = nullptr;
    Mat4 cameraPose{1};
    bool cameraSeen = false;

    void clear() {
        meshes.clear();
        opaque.clear();
        transparent.clear();
        seas.clear();
        fields.clear();
        particles.clear();
        instances.clear();
        cameraSeen = false;
    }
};

}  // namespace

// The frame: the scene walk hands each pass what it draws, then the passes run in the order
// that shades each pixel about once, then the 2D layers go over it.
struct Renderer::Impl {
    Engine& engine;
    int width = 1280, height = 720;
    bool ready = false;
    bool released = false;
    uint64_t frameSerial = 0;
    double sceneSeconds = 0, uiSeconds = 0;
    RenderStats stats;
    RenderLog log;
    Gl gl;
    TextureCache textures{engine, gl, log};
    MeshShaders meshShaders{gl, log};
    InstanceBuffer instances{gl};
    Batcher batch{gl, textures, log, stats};
    MeshPass meshes{engine, gl, textures, meshShaders, instances, log, stats};
    TerrainPass terrains{engine, gl, textures, meshShaders, instances, stats};
    SkySeaPass skySea{gl, textures, meshes, terrains, batch};
    ParticlePass particles{gl, textures, batch};
    SceneLists lists;

    explicit Impl(Engine& e) : engine(e) {}

    void setUp() {
        auto dir = engine.config().assetsDir / "shaders";
        std::string problem;
        std::string meshVert = readShader(dir / "mesh.vert", problem), meshFrag = readShader(dir / "mesh.frag", problem);
        std::string flatVert = readShader(dir / "flat.vert", problem), flatFrag = readShader(dir / "flat.frag", problem);
        if (!problem.empty()) {
            log.once("cannot read shader " + problem + "; drawing is off");
            return;
        }
        if (meshVert.empty() || meshFrag.empty() || flatVert.empty() || flatFrag.empty()) {
            log.once("missing shader " + (dir / "mesh").string() + " or " + (dir / "flat").string() + " .vert/.frag; drawing is off");
            return;
        }
        meshShaders.setSources(std::move(meshVert), std::move(meshFrag));
        batch.setSources(std::move(flatVert), std::move(flatFrag));
        // the plain variants prove the sources; the others are compiled when first drawn
        ready = meshShaders.variant(kMeshTextured) && batch.ready();
        gl.setUp();
        textures.create();
        instances.create();
    }

    void release() {
        if (released) return;
        released = true;
        meshes.release();
        terrains.release();
        textures.release();
        batch.release();
        instances.release();
        meshShaders.release();
        gl.releaseAll();
    }

    const SceneHooks* hooks() const {
        auto* feeds = engine.findService<SceneFeeds>();
        return feeds ? feeds->hooks : nullptr;
    }

    void walk(GameObject& o, const Mat4& parent, float alpha, const SceneHooks* hooks) {
        if (!o.activeSelf() || o.destroyed()) return;
        if (hooks && hooks->drawnElsewhere(o)) return;
        Mat4 m;
        const Transform& t = o.transform();
        Vec3 position;
        Quat rotation;
        if (hooks && hooks->drawnPose(o, alpha, position, rotation))
            m = poseMatrix(position, rotation, t.lossyScale());
        else
            m = parent * poseMatrix(t.localPosition(), t.localRotation(), t.localScale());
        if (&o == lists.cameraObject) {
            lists.cameraPose = m;
            lists.cameraSeen = true;
        }
        for (const auto& c : o.components()) {
            if (!c->enabled()) continue;
            if (auto* r = dynamic_cast<MeshRenderer*>(c.get())) {
                lists.meshes.push_back({r, m});
            } else if (auto* p = dynamic_cast<ParticleEffect*>(c.get())) {
                lists.particles.push_back(p);
            } else if (HeightField field; hooks && hooks->heightField(*c, field)) {
                lists.fields.emplace_back(std::move(field), m);
            }
        }
        for (const auto& child : o.children()) walk(*child, m, alpha, hooks);
    }

    View viewOf(const Camera& camera) const {
        View view;
        Mat4 camWorld = lists.cameraSeen ? lists.cameraPose : camera.transform().localToWorld();
        view.position = Vec3(camWorld[3]);
        view.right = glm::normalize(Vec3(camWorld[0]));
        view.up = glm::normalize(Vec3(camWorld[1]));
        view.forward = glm::normalize(Vec3(camWorld[2]));
        Mat4 pose = cameraPose(view.position, view.right, view.up, view.forward);
        float aspect = float(width) / float(std::max(height, 1));
        view.farPlane = std::max(camera.far, std::max(camera.near, 0.01f) + 1);
        view.viewProj = cameraViewProjection(camera, pose, aspect);
        view.frustum = frustumOf(view.viewProj);
        view.pixelsPerUnit = float(height) * 0.5f / std::tan(glm::radians(std::clamp(camera.fieldOfView, 1.0f, 179.0f)) * 0.5f);
        Color sky = camera.clearColor;
        view.zenith = scaled(sky, 0.78f);
        view.horizon = Color{sky.r + (1 - sky.r) * 0.55f, sky.g + (1 - sky.g) * 0.55f, sky.b + (1 - sky.b) * 0.5f, 1};
        view.fogStart = view.farPlane * 0.3f;
        view.fogEnd = view.farPlane * 0.95f;
        Light* light = nullptr;
        for (Light* l : engine.findAll<Light>())
            if (l->isActiveAndEnabled()) {
                light = l;
                break;
            }
        if (light) {
            view.toLight = -light->transform().forward();
            view.lightColor = scaled(light->color, light->intensity);
            view.ambient = light->ambient;
        } else {
            view.toLight = glm::normalize(Vec3(0.3f, 1, -0.4f));
            view.lightColor = Color{0.8f, 0.8f, 0.8f, 1};
            view.ambient = Color{0.4f, 0.4f, 0.45f, 1};
        }
        return view;
    }

    void drawScene() {
        Camera* camera = Camera::main(engine);
        gl.viewport(width, height);
        gl.depthWrite(true);
        if (!camera) {
            gl.clear(Color{0.1f, 0.1f, 0.12f, 1});
            return;
        }
        lists.clear();
        lists.cameraObject = &camera->gameObject();
        const SceneHooks* sceneHooks = hooks();
        float alpha = renderAlpha(engine.clock());
        for (GameObject* root : engine.roots()) walk(*root, Mat4(1), alpha, sceneHooks);
        View view = viewOf(*camera);
        meshes.collect(lists.meshes, view, lists.opaque, lists.transparent);
        for (auto& [field, m] : lists.fields) skySea.addSea(field, m, view, engine.clock().time, lists.seas);

        gl.clear(view.horizon);
        // one upload for every instance of the frame: opaque ones sorted by state, then the
        // transparent ones back to front
        MeshPass::sort(lists.opaque, lists.transparent);
        std::vector<Instance>& all = lists.instances;
        for (const DrawItem& item : lists.opaque) all.push_back(item.instance);
        for (const DrawItem& item : lists.transparent) all.push_back(item.instance);
        size_t terrainBase = all.size();
        for (auto& [field, m] : lists.fields) all.push_back(makeInstance(m, Color{1, 1, 1, 1}, Vec2(1), Vec2(0)));
        size_t seaBase = all.size();
        for (const DrawItem& item : lists.seas) all.push_back(item.instance);
        instances.upload(all);

        gl.depthTest(true);
        gl.resetFaces();  // until a draw asks for it
        gl.blend(BlendMode::Off);
        // meshes first, then the ground they hide, then the sea under it, then the sky where
        // nothing was drawn: each pixel is shaded about once. Meshes are pulled towards the eye
        // by a little more than their depth slope, so whatever lies on the ground (runways,
        // markings) never fights with it at any distance.
        gl.polygonOffset(true, -1.0f, -4.0f);
        meshes.draw(lists.opaque, 0, view, frameSerial);
        // A software GL rasterises at a flush. One here lets its threads draw the meshes while
        // this thread hands it the ground; a second one after the ground measured slower. A
        // tiling GPU would store and reload its tiles for it, so only software GLs get it.
        if (gl.softwareGl()) gl.flush();
        for (size_t k = 0; k < lists.fields.size(); ++k)
            terrains.draw(lists.fields[k].first, lists.fields[k].second, view, terrainBase + k, frameSerial);
        // the sea is pushed away instead: the ground it meets at the shore, a little above it,
        // shows as shore at every distance rather than being flooded far off. The price: far
        // off, seabed within a depth step of the surface (a few metres at a few kilometres)
        // shows through as shallows of sand.
        gl.polygonOffset(true, 1.0f, 4.0f);
        meshes.draw(lists.seas, seaBase, view, frameSerial);
        gl.polygonOffset(false);
        skySea.drawSky(view);

        if (!lists.transparent.empty()) {
            gl.blend(BlendMode::Alpha);
            gl.depthWrite(false);
            gl.polygonOffset(true, -1.0f, -4.0f);
            meshes.draw(lists.transparent, lists.opaque.size(), view, frameSerial);
            gl.polygonOffset(false);
            gl.depthWrite(true);
        }
        gl.bindVertexArray({});

        gl.blend(BlendMode::Alpha);
        particles.draw(lists.particles, view);
        gl.depthTest(false);
    }

    void drawLayers() {
        auto* feeds = engine.findService<SceneFeeds>();
        if (!feeds || feeds->layers.empty()) return;
        Vec2 screen{float(width), float(height)};
        gl.viewport(width, height);
        gl.depthTest(false);
        gl.blend(BlendMode::Alpha);
        for (Layer2D* layer : feeds->layers) {
            batch.begin(glm::ortho(0.0f, screen.x, 0.0f, screen.y, -1.0f, 1.0f));
            layer->draw(batch, textures, screen);
            batch.flush();
        }
    }

    void frame() {
        if (!ready || released) return;
        ++frameSerial;
        batch.beginFrame(frameSerial);
        stats = {};
        auto t0 = WallClock::now();
        drawScene();
        auto t1 = WallClock::now();
        drawLayers();
        textures.prune();
        terrains.prune();
        auto t2 = WallClock::now();
        sceneSeconds = std::chrono::duration<double>(t1 - t0).count();
        uiSeconds = std::chrono::duration<double>(t2 - t1).count();
    }
};

Mat4 cameraPose(Vec3 position, Vec3 right, Vec3 up, Vec3 forward) {
    Mat4 pose(1);
    pose[0] = Vec4(right, 0);
    pose[1] = Vec4(up, 0);
    pose[2] = Vec4(forward, 0);
    pose[3] = Vec4(position, 1);
    return pose;
}

Mat4 cameraViewProjection(const Camera& camera, const Mat4& pose, float aspect) {
    float nearPlane = std::max(camera.near, 0.01f), farPlane = std::max(camera.far, nearPlane + 1);
    Mat4 projection = glm::perspective(glm::radians(std::clamp(camera.fieldOfView, 1.0f, 179.0f)), aspect, nearPlane, farPlane);
    // our z runs forward, OpenGL's eye looks down -z: mirror z between world and eye
    Mat4 mirror = glm::scale(Mat4(1), Vec3(1, 1, -1));
    return projection * mirror * glm::inverse(pose);
}

std::optional<Vec2> worldToScreen(const Engine& engine, Vec3 world, Vec2 screen) {
    Camera* camera = Camera::main(engine);
    if (!camera) return std::nullopt;
    const Transform& t = camera->transform();
    Mat4 pose = cameraPose(t.position(), t.right(), t.up(), t.forward());
    Vec4 clip = cameraViewProjection(*camera, pose, screen.x / std::max(screen.y, 1.0f)) * Vec4(world, 1);
    if (clip.w <= 1e-6f) return std::nullopt;
    Vec2 ndc(clip.x / clip.w, clip.y / clip.w);
    return Vec2((ndc.x + 1) * 0.5f * screen.x, (ndc.y + 1) * 0.5f * screen.y);
}

Renderer::Renderer(Engine& engine) : Service(engine), impl_(std::make_unique<Impl>(engine)) { impl_->setUp(); }

Renderer::~Renderer() = default;

void Renderer::render() { impl_->frame(); }

void Renderer::setViewport(int width, int height) {
    impl_->width = std::max(1, width);
    impl_->height = std::max(1, height);
}

int Renderer::viewportWidth() const { return impl_->width; }
int Renderer::viewportHeight() const { return impl_->height; }
bool Renderer::ready() const { return impl_->ready && !impl_->released; }
double Renderer::lastSceneSeconds() const { return impl_->sceneSeconds; }
double Renderer::lastUiSeconds() const { return impl_->uiSeconds; }
const RenderStats& Renderer::lastStats() const { return impl_->stats; }
size_t Renderer::terrainMeshCount() const { return impl_->terrains.count(); }

void Renderer::releaseGl() { impl_->release(); }

FrameImage Renderer::readPixels() const {
    FrameImage image;
    if (impl_->released) return image;
    image.width = impl_->width;
    image.height = impl_->height;
    std::vector<uint8_t> bottomUp(size_t(image.width) * size_t(image.height) * 4);
    impl_->gl.readPixels(image.width, image.height, bottomUp.data());
    image.rgba.resize(bottomUp.size());
    size_t row = size_t(image.width) * 4;
    for (int y = 0; y < image.height; ++y)
        std::copy_n(&bottomUp[size_t(image.height - 1 - y) * row], row, &image.rgba[size_t(y) * row]);
    return image;
}

}  // namespace sky
