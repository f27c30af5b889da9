// One run of the game: the scene, the clock, the registry, timed sequences and the services.
// Every test makes its own engine; nothing of one engine leaks into another.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/core/sequence.h"
#include "platform/core/sequence_scheduler.h"
#include "platform/core/service.h"

namespace sky {

class SequenceScheduler;
class SceneLoader;

struct EngineConfig {
    std::filesystem::path assetsDir;  // scenes/, prefabs/; default: SKYLANE_ASSETS or the source tree
    std::filesystem::path dataDir;    // prefs and files/; default: see defaultDataDir()
    bool headless = true;
};

// $SKYLANE_DATA_DIR, else $XDG_DATA_HOME/skylane, else ~/.local/share/skylane.
std::filesystem::path defaultDataDir();
std::filesystem::path defaultAssetsDir();

class Engine {
public:
    explicit Engine(EngineConfig config = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine whose frame is running, or the latest one created; for the few static
    // operations the game has.
    static Engine& current();

    const EngineConfig& config() const { return config_; }
    Registry& registry() { return registry_; }
    Clock& clock() { return clock_; }
    const Clock& clock() const { return clock_; }

    // One frame of `realDt` seconds, in the documented order (see engine.cpp).
    void frame(double realDt);

    // ---- scenes
    // Takes effect at the start of the next frame.
    void loadScene(const std::string& nameOrPath);
    void loadScene(int buildIndex);
    // Loads now (the runner and tests); throws SceneError on a bad file. Called during a frame
    // it waits for the next frame, like loadScene.
    void loadSceneNow(const std::string& nameOrPath);
    const std::string& sceneName() const { return sceneName_; }
    int sceneBuildIndex() const { return sceneIndex_; }
    std::vector<std::string> buildOrder() const;  // scene names, by build position
    std::filesystem::path scenePath(const std::string& nameOrPath) const;

    // ---- objects
    GameObject& createObject(std::string name, GameObject* parent = nullptr);
    // Instantiates a prefab file (relative to assets/prefabs/); throws SceneError.
    GameObject& instantiatePrefab(const std::string& prefab, GameObject* parent = nullptr);
    void destroy(GameObject& object);  // takes effect at the end of the update phase
    void destroy(Component& component);
    void keepAcrossLoads(GameObject& object);  // a root object that survives scene loads

    // Lookups see only objects active in the scene; the first in scene order wins.
    GameObject* find(std::string_view nameOrPath) const;  // "Name" or "/A/B"
    // "/A/B" through inactive objects too, when asked.
    GameObject* findPath(std::string_view path, bool includeInactive) const;
    GameObject* findWithTag(std::string_view tag) const;
    std::vector<GameObject*> findAllWithTag(std::string_view tag) const;
    template <class T>
    std::vector<T*> findAll(bool includeInactive = false) const;
    template <class T>
    T* findFirst(bool includeInactive = false) const;

    // Every root object in scene order: survivors of earlier loads first, then the scene's.
    std::vector<GameObject*> roots() const;
    std::vector<GameObject*> survivorRoots() const;
    // Every object, depth first, in scene order.
    std::vector<GameObject*> allObjects(bool includeInactive = true) const;

    // ---- services
    template <class T>
    T& service();
    template <class T>
    T* findService() const;

    SequenceScheduler& scheduler() { return *scheduler_; }
    void quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }

    // ---- used by the object model
    void objectActivated(GameObject& object);    // became active in the scene
    void objectDeactivated(GameObject& object);  // stopped being active in the scene
    void componentAdded(Component& component);
    void componentEnabled(Component& component, bool enabled);
    void reparent(GameObject& object, GameObject* parent);  // moves ownership; no hooks
    // A scene is being loaded or left: its hooks are running out of the frame's order.
    bool inSceneLoad() const { return loadingDepth_ > 0 || unloading_; }
    bool isInScene(const GameObject& object) const;

private:
    friend class SceneLoader;

    void applyPendingLoad();
    void applyLoad(const std::string& nameOrPath);
    void unloadScene();
    void awakeObject(GameObject& object);
    void awakeTree(GameObject& root);
    void runPendingStarts();
    void runFixedSteps();
    void sweepDestroyed();
    void destroyNow(GameObject& object);
    // onDisable for what was enabled, onDestroy too when destroying; stops their sequences.
    void leaveObjects(const std::vector<GameObject*>& tree, bool destroying);
    std::unique_ptr<GameObject> detach(GameObject& object);  // out of its parent or root list
    void markDestroyed(GameObject& object);
    std::vector<Service*> servicesInOrder() const;
    template <class F>
    void forEachComponent(uint8_t hook, F&& f);

    EngineConfig config_;
    Registry registry_;
    Clock clock_;
    std::unique_ptr<SequenceScheduler> scheduler_;
    std::vector<std::unique_ptr<GameObject>> survivors_;
    std::vector<std::unique_ptr<GameObject>> scene_;
    std::vector<Component*> snapshot_;  // reused by forEachComponent
    std::vector<Ref<Component>> pendingStarts_;
    std::vector<Ref<GameObject>> pendingDestroys_;
    std::vector<Ref<Component>> pendingComponentDestroys_;
    std::map<std::type_index, std::unique_ptr<Service>> services_;
    std::vector<Service*> serviceOrder_;
    std::string sceneName_;
    int sceneIndex_ = -1;
    std::string pendingLoad_;
    int pendingLoadIndex_ = -1;
    bool loadPending_ = false;
    double fixedAccumulator_ = 0;
    bool quitRequested_ = false;
    int loadingDepth_ = 0;
    bool inFrame_ = false;
    bool unloading_ = false;
};

// ---- templates

template <class T>
T& Engine::service() {
    auto it = services_.find(typeid(T));
    if (it != services_.end()) return static_cast<T&>(*it->second);
    auto created = std::make_unique<T>(*this);
    T& ref = *created;
    services_.emplace(typeid(T), std::move(created));
    serviceOrder_.clear();  // rebuilt on next use
    return ref;
}

template <class T>
T* Engine::findService() const {
    auto it = services_.find(typeid(T));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
}

template <class T>
std::vector<T*> Engine::findAll(bool includeInactive) const {
    std::vector<T*> out;
    for (GameObject* object : allObjects(includeInactive)) {
        if (object->destroyed()) continue;
        if (!includeInactive && !object->activeInHierarchy()) continue;
        for (T* c : object->getComponents<T>()) out.push_back(c);
    }
    return out;
}

template <class T>
T* Engine::findFirst(bool includeInactive) const {
    auto all = findAll<T>(includeInactive);
    return all.empty() ? nullptr : all.front();
}

}  // namespace sky
