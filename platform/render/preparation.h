// Work the first drawn frame would otherwise do on the main thread — the terrain's chunks, the
// scene's procedural textures and its model files — started on other threads while the window
// and its GL context are being made. The renderer takes what is ready (waiting for what is
// still being made) and makes anything else itself, as before. Nothing here touches GL.
#pragma once

#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/core/ref.h"
#include "platform/core/service.h"
#include "platform/render/mesh.h"
#include "platform/render/terrain_chunks.h"
#include "platform/render/textures.h"

namespace sky {

class RenderPreparation : public Service {
public:
    explicit RenderPreparation(Engine& engine) : Service(engine) {}
    ~RenderPreparation() override;  // waits for jobs still running

    // Looks at the loaded scene and starts the jobs; a second call starts nothing.
    void start();

    // What a job made, handed over once; nullopt when nothing was prepared for it.
    // `key`, `generation` and `alive` as the height field gives them (render/scene_source.h).
    std::optional<TerrainChunks> takeTerrain(const void* key, uint64_t generation, const std::weak_ptr<Liveness>& alive);
    std::optional<TexturePtr> takeTexture(const std::string& name);
    // The model or nullopt with `error` set, as loadModel gives them.
    std::optional<std::optional<Model>> takeModel(const std::string& name, std::string& error);

private:
    struct LoadedModel {
        std::optional<Model> model;
        std::string error;
    };
    struct TerrainJob {
        uint64_t generation = 0;
        std::weak_ptr<Liveness> alive;  // another field made at a freed one's address is not it
        std::future<TerrainChunks> chunks;
    };
    bool started_ = false;
    std::map<const void*, TerrainJob> terrains_;
    std::map<std::string, std::shared_future<TexturePtr>> textures_;
    std::shared_future<std::map<std::string, LoadedModel>> models_;  // all of them, in one job
    std::set<std::string> modelsLeft_;                               // not handed over yet
};

}  // namespace sky
