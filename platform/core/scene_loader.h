// Builds objects from scene and prefab files. All or nothing: a bad file throws SceneError
// before any object reaches the scene, and no hook of what was built has run.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/registry.h"

namespace sky {

class SceneLoader {
public:
    explicit SceneLoader(Engine& engine);

    struct Built {
        std::string name;
        std::vector<std::unique_ptr<GameObject>> roots;
    };
    Built buildScene(const std::filesystem::path& file);
    Built buildSceneFromJson(const Json& scene, const std::string& fileLabel);
    std::unique_ptr<GameObject> buildPrefab(const std::string& prefab);  // relative to prefabs/

private:
    std::unique_ptr<GameObject> buildObject(const Json& j, GameObject* parent, const std::string& parentPath);
    struct CachedPrefab {
        Json json;
        size_t parsedBytes = 0;  // what one copy of it takes, roughly
    };
    // Adds to what this load takes once parsed; the error text when that passes the budget.
    std::string charge(size_t bytes);
    Json readFile(const std::filesystem::path& path, const std::string& label, size_t* estimate = nullptr);
    const CachedPrefab& prefabFile(const std::string& name, const std::string& label);
    Json expandPrefab(const Json& instance);
    void addComponent(GameObject& object, const Json& entry);
    void finish();

    Engine& engine_;
    LoadContext ctx_;
    std::map<std::string, CachedPrefab> prefabCache_;  // prefab name -> its file, read once per load
    size_t componentsBuilt_ = 0;               // against EngineConfig::maxComponentsPerLoad
    size_t parsedBytes_ = 0;  // what the files read and the prefab copies so far take once parsed, roughly
};

// Relative file name for messages: assets/scenes/X.json when under the assets folder.
std::string describeFile(const Engine& engine, const std::filesystem::path& path);

}  // namespace sky
