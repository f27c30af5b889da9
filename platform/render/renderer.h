// The GLES 3.0 renderer: draws the scene through the main camera, then the 2D layers (the UI,
// the ad overlays) given in the engine's SceneFeeds, into whatever context is current. The
// window creates it once its context exists; headless runs never do, so they draw nothing.
// Built in layers: the GL layer (gl.h), the passes over it (mesh, terrain, sky and sea,
// particles, the 2D batcher) and this frame, which hands each pass what the scene walk found.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/service.h"

namespace sky {

class Camera;
class Engine;

// A camera's pose without scale: the rotation's axes and the position.
Mat4 cameraPose(Vec3 position, Vec3 right, Vec3 up, Vec3 forward);
// What the scene is drawn with: projection, the z mirror into OpenGL's eye space, the view.
Mat4 cameraViewProjection(const Camera& camera, const Mat4& pose, float aspect);
// Where a world point lands through the main camera on a screen of `screen` pixels (origin
// bottom left); nullopt when there is no camera or the point is behind it.
std::optional<Vec2> worldToScreen(const Engine& engine, Vec3 world, Vec2 screen);

// What the last frame handed the GL: a software rasteriser's time goes with these counts.
struct RenderStats {
    size_t drawCalls = 0;
    size_t meshInstances = 0;     // scene meshes drawn
    size_t meshTriangles = 0;     // scene meshes, back faces included
    size_t terrainTriangles = 0;  // surfaces and skirts
    size_t flatTriangles = 0;     // sky, particles, UI and overlays
};

struct FrameImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // top row first
};

class Renderer : public Service {
public:
    // Needs a current GLES 3.0 context. Missing shaders or font leave it idle with a log line.
    explicit Renderer(Engine& engine);
    ~Renderer() override;

    int order() const override { return int(ServiceOrder::Renderer); }  // after every other service's render hook
    void render() override;

    void setViewport(int width, int height);
    int viewportWidth() const;
    int viewportHeight() const;
    bool ready() const;  // shaders compiled

    // The framebuffer as drawn by the last render().
    FrameImage readPixels() const;
    // Frees every GL object; call while the context is still current.
    void releaseGl();

    // Time spent in the last frame's scene and UI drawing (CPU side, seconds).
    double lastSceneSeconds() const;
    double lastUiSeconds() const;
    const RenderStats& lastStats() const;
    // Terrains with buffers on the GPU (those of unloaded scenes are freed after a frame).
    size_t terrainMeshCount() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace sky
