/*
 * start() reads the scene on the calling thread and launches one job per height field, one per
 * texture name and a single one for all models. The take functions wait on the matching future and
 * give up their entry, so a second request for the same thing returns nullopt.
 */
#include "platform/render/preparation.h"

#include "platform/core/engine.h"
#include "platform/render/components.h"
#include "platform/render/scene_source.h"

namespace sky {

// A future from std::async blocks in its destructor until its task ends, so destroying the members
// is the wait.
RenderPreparation::~RenderPreparation() = default;

void RenderPreparation::start() {
    if (started_) return;
    started_ = true;
    // copies of what the jobs read, taken here on the main thread
    auto* feeds = engine().findService<SceneFeeds>();
    const SceneHooks* hooks = feeds ? feeds->hooks : nullptr;
    for (const HeightField& field : hooks ? hooks->heightFields(engine()) : std::vector<HeightField>{}) {
        // The job owns this copy, so the field may be changed or freed while the chunks are built.
        std::vector<float> heights = *field.heights;
        int n = field.samples;
        float size = field.size;
        terrains_[field.key] = {field.generation, field.alive,
                                std::async(std::launch::async, [heights = std::move(heights), n, size] {
                                    return buildDrawnTerrain(heights, n, size);
                                })};
    }
    // Sets, so a name shared by many renderers is made once.
    std::set<std::string> textures, models;
    if (!terrains_.empty()) textures.insert({"ground", "water"});
    for (MeshRenderer* r : engine().findAll<MeshRenderer>(true)) {
        if (!r->texture.empty()) textures.insert(r->texture);
        if (!isPrimitiveName(r->mesh)) models.insert(r->mesh);
    }
    if (hooks) {
        std::vector<std::string> names;
        hooks->layerTextures(engine(), names);
        for (std::string& name : names)
            if (!name.empty()) textures.insert(std::move(name));
    }
    for (const std::string& name : textures)
        textures_[name] = std::async(std::launch::async, [name] { return proceduralTexture(name); }).share();
    if (!models.empty()) {
        auto assets = engine().config().assetsDir;
        models_ = std::async(std::launch::async, [assets, models] {
                      std::map<std::string, LoadedModel> out;
                      for (const std::string& name : models) {
                          LoadedModel& m = out[name];
                          // A failed load keeps its error text beside the empty model, for
                          // takeModel to pass on.
                          m.model = loadModel(assets, name, m.error);
                      }
                      return out;
                  }).share();
        // The job captured its own copy of the names, so the set can be moved from here.
        modelsLeft_ = std::move(models);
    }
}

std::optional<TerrainChunks> RenderPreparation::takeTerrain(const void* key, uint64_t generation,
                                                            const std::weak_ptr<Liveness>& alive) {
    auto it = terrains_.find(key);
    if (it == terrains_.end()) return std::nullopt;
    TerrainJob job = std::move(it->second);
    // The entry goes before the check below: a stale result is dropped for good, and its job is
    // still waited for.
    terrains_.erase(it);
    TerrainChunks chunks = job.chunks.get();
    // a grid rebuilt since the job started, or another terrain at the same address, is not this one
    if (job.generation != generation || job.alive.lock() != alive.lock()) return std::nullopt;
    return chunks;
}

std::optional<TexturePtr> RenderPreparation::takeTexture(const std::string& name) {
    auto it = textures_.find(name);
    if (it == textures_.end()) return std::nullopt;
    TexturePtr t = it->second.get();
    textures_.erase(it);
    return t;
}

std::optional<std::optional<Model>> RenderPreparation::takeModel(const std::string& name, std::string& error) {
    // Erasing nothing means the name was never prepared or is already taken. This also keeps get()
    // from being called on models_ when no model job was started. The first name taken waits for
    // the whole job, even if its own model loaded early.
    if (!modelsLeft_.erase(name)) return std::nullopt;
    const LoadedModel& m = models_.get().at(name);
    error = m.error;
    return m.model;
}

}  // namespace sky
