// One run of the game: the scene, the clock, the registry, timed sequences and the services.
// Every test makes its own engine; nothing of one engine leaks into another.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/core/sequence.h"
#include "platform/core/sequence_scheduler.h"
#include "platform/core/service.h"

namespace sky {

class SequenceScheduler;
class SceneLoader;

// A lookup index bucket: its items in scene order once sorted; a removed item leaves an empty
// slot (so the order holds) until the bucket is compacted.
template <class P>
struct LookupBucket {
    std::vector<P*> items;
    size_t holes = 0;
    bool sorted = true;
};
struct ComponentBucket : LookupBucket<Component> {};

// The root objects, read in place: survivors of earlier loads first, then the scene's. Index
// based, so roots added while it is walked do not invalidate it (they may or may not be seen).
class RootList {
public:
    using Owned = std::vector<std::unique_ptr<GameObject>>;
    RootList(const Owned* first, const Owned* second) : first_(first), second_(second) {}

    size_t size() const { return first_->size() + (second_ ? second_->size() : 0); }
    bool empty() const { return size() == 0; }
    GameObject* operator[](size_t i) const {
        return i < first_->size() ? (*first_)[i].get() : (*second_)[i - first_->size()].get();
    }
    class iterator {
    public:
        iterator(const RootList* list, size_t i) : list_(list), i_(i) {}
        GameObject* operator*() const { return (*list_)[i_]; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const iterator& other) const { return i_ < list_->size() && i_ != other.i_; }

    private:
        const RootList* list_;
        size_t i_;
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }

private:
    const Owned* first_;
    const Owned* second_;
};

struct EngineConfig {
    std::filesystem::path assetsDir;  // scenes/, prefabs/; default: SKYLANE_ASSETS or the source tree
    std::filesystem::path dataDir;    // prefs and files/; default: see defaultDataDir()
    bool headless = true;
    // A bound on what one scene or prefab load may build, so prefabs that fan out (each
    // holding several copies of the next) fail with an error instead of running for minutes.
    size_t maxObjectsPerLoad = 250'000;
    // Components (bodies and colliders among them) are bounded the same way: an object may hold many.
    size_t maxComponentsPerLoad = 500'000;
    // What the scene and prefab files of one load may take once parsed, each prefab counted once
    // per instance (a rough, generous estimate); the game's own scenes stay far below it.
    size_t maxParsedBytesPerLoad = size_t(256) << 20;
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

    // The engine whose frame is running, or the latest one created. Prefer passing the engine:
    // nothing takes this as a default.
    static Engine& current();

    // ---- log
    // Lines written while this engine works (its frame, loads, prefabs, its own end) go to its
    // sink: the one given here, else the LogCapture that was innermost when it was made. When
    // neither lives, lines take the innermost capture or the process's sink.
    void setLogSink(Log::Sink sink);
    const std::weak_ptr<Log::Sink>& logSink() const { return logSink_; }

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

    // Lookups see only objects active in the scene; the first in scene order wins. Tags and
    // component types are indexed as objects join and leave the scene; names and paths walk
    // the live scene. None of them copies the scene.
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
    RootList roots() const { return RootList(&survivors_, &scene_); }
    RootList survivorRoots() const { return RootList(&survivors_, nullptr); }
    // Every object, depth first, in scene order.
    std::vector<GameObject*> allObjects(bool includeInactive = true) const;

    // ---- services
    // Created on first use; their hooks run by ServiceOrder (ties: creation order), and the
    // engine destroys them in reverse creation order.
    template <class T>
    T& service();
    template <class T>
    T* findService() const;

    // The one instance of T this engine keeps (a class's "static Instance"). Empty until set,
    // and empty again once that instance is destroyed.
    template <class T>
    Ref<T>& singleton();
    // First one wins: makes `self` the instance when there is none; true when it is the instance.
    template <class T>
    bool claimSingleton(T& self);

    // ---- failures inside game code
    // A throw out of a hook, a timed sequence or a bound call: one error line naming the object
    // path and the component type, and that component is switched off. The frame goes on.
    void componentFailed(Component& component, std::string_view what);
    // Runs one hook of `component` under that policy (the physics module's contact hooks).
    template <class F>
    void callHook(Component& component, F&& hook);

    SequenceScheduler& scheduler() { return *scheduler_; }
    void quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }

    // A scene is being loaded or left: its hooks are running out of the frame's order.
    bool inSceneLoad() const { return loadingDepth_ > 0 || unloading_; }
    bool isInScene(const GameObject& object) const;

private:
    friend class SceneLoader;
    friend class GameObject;
    friend class Component;

    // ---- the object model's bookkeeping (object.cpp calls these)
    void objectActivated(GameObject& object);    // became active in the scene
    void objectDeactivated(GameObject& object);  // stopped being active in the scene
    void componentAdded(Component& component);
    void componentEnabled(Component& component, bool enabled);
    void reparent(GameObject& object, GameObject* parent);  // moves ownership; no hooks
    // The lookup indexes (kept by the object model).
    void retag(GameObject& object, std::string tag);
    void unindexObject(GameObject& object);
    void unindexComponent(Component& component);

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
    const std::vector<Service*>& servicesInOrder() const;
    void serviceCreated(std::type_index type, std::unique_ptr<Service> service);
    template <class F>
    void forEachComponent(uint8_t hook, F&& f);
    // Index of what joins the scene: the subtree (objects, their tags and components).
    void indexTree(GameObject& root);
    void indexComponent(Component& component);
    void renumber() const;  // scene order of indexed objects, when the tree has changed
    void ensureSorted(LookupBucket<GameObject>& bucket) const;
    void ensureSorted(LookupBucket<Component>& bucket) const;
    static bool componentBefore(const Component* a, const Component* b);  // scene order
    void collectOfType(std::type_index wanted, bool (*fits)(const Component*), bool includeInactive, bool firstOnly,
                       std::vector<Component*>& out) const;

    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    struct SlotBase {
        virtual ~SlotBase() = default;
    };
    template <class T>
    struct Slot : SlotBase {
        Ref<T> instance;
    };

    EngineConfig config_;
    std::shared_ptr<Log::Sink> ownLogSink_;
    std::weak_ptr<Log::Sink> logSink_;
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
    std::vector<std::type_index> serviceCreation_;  // oldest first
    mutable std::vector<Service*> serviceOrder_;
    mutable bool serviceOrderDirty_ = false;
    std::map<std::type_index, std::unique_ptr<SlotBase>> singletons_;
    // Sorted lazily by lookups, hence mutable. Map nodes stay put; buckets are never erased.
    mutable std::unordered_map<std::string, LookupBucket<GameObject>, StringHash, std::equal_to<>> byTag_;
    mutable std::unordered_map<std::type_index, ComponentBucket> byType_;
    mutable std::map<std::pair<std::type_index, std::type_index>, bool> fits_;  // (wanted, actual) -> casts
    mutable bool orderDirty_ = false;
    mutable uint64_t nextOrder_ = 0;  // the order an object appended at the scene's end takes
    uint64_t componentSequence_ = 0;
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
    auto created = std::make_unique<T>(*this);  // may create the services it needs first
    T& ref = *created;
    serviceCreated(typeid(T), std::move(created));
    return ref;
}

template <class T>
T* Engine::findService() const {
    auto it = services_.find(typeid(T));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
}

template <class T>
Ref<T>& Engine::singleton() {
    auto& slot = singletons_[typeid(T)];
    if (!slot) slot = std::make_unique<Slot<T>>();
    return static_cast<Slot<T>&>(*slot).instance;
}

template <class T>
bool Engine::claimSingleton(T& self) {
    Ref<T>& slot = singleton<T>();
    if (!slot) slot = Ref<T>(&self);
    return slot.get() == &self;
}

template <class F>
void Engine::callHook(Component& component, F&& hook) {
    try {
        hook();
    } catch (const std::exception& e) {
        componentFailed(component, e.what());
    } catch (...) {
        componentFailed(component, "unknown exception");
    }
}

template <class T>
std::vector<T*> Engine::findAll(bool includeInactive) const {
    std::vector<Component*> found;
    collectOfType(
        typeid(T), [](const Component* c) { return dynamic_cast<const T*>(c) != nullptr; }, includeInactive, false, found);
    std::vector<T*> out;
    out.reserve(found.size());
    for (Component* c : found) out.push_back(dynamic_cast<T*>(c));
    return out;
}

template <class T>
T* Engine::findFirst(bool includeInactive) const {
    std::vector<Component*> found;
    collectOfType(
        typeid(T), [](const Component* c) { return dynamic_cast<const T*>(c) != nullptr; }, includeInactive, true, found);
    return found.empty() ? nullptr : dynamic_cast<T*>(found.front());
}

}  // namespace sky
