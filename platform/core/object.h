// Scene objects, their transforms and the Component base with its lifecycle hooks.
// Hierarchy and identity only; physics, drawing and sound live in their own modules.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/ref.h"
#include "platform/core/sequence.h"

namespace sky {

class Engine;
class GameObject;
class Component;
class Collider;  // physics module
struct ComponentBucket;  // the engine's type index

inline constexpr int kDefaultLayer = 0;
inline constexpr int kIgnoreRaycastLayer = 2;

// What a collision hook is told about the other side. The other object may be destroyed later
// in the same frame: hold it through the Ref.
struct Collision {
    Ref<GameObject> gameObject;  // the other object
    Collider* collider = nullptr;  // the other collider (valid during the hook only)
    Vec3 relativeVelocity{0};
    Vec3 point{0};   // first contact point, world space
    Vec3 normal{0};  // first contact normal, world space
};

// UI layout in the canvas's reference pixels.
struct RectLayout {
    Vec4 anchor{0.5f, 0.5f, 0.5f, 0.5f};  // minX, minY, maxX, maxY (0..1)
    Vec2 pivot{0.5f, 0.5f};
    Vec2 pos{0, 0};
    Vec2 size{100, 100};
};

class Transform {
public:
    explicit Transform(GameObject& owner) : owner_(owner) {}

    GameObject& gameObject() const { return owner_; }
    Transform* parent() const;

    Vec3 localPosition() const { return localPosition_; }
    Quat localRotation() const { return localRotation_; }
    Vec3 localScale() const { return localScale_; }
    void setLocalPosition(Vec3 p);
    void setLocalRotation(Quat q);
    void setLocalScale(Vec3 s);
    Vec3 localEulerAngles() const { return eulerDegreesFromQuat(localRotation_); }
    void setLocalEulerAngles(Vec3 degrees) { setLocalRotation(quatFromEulerDegrees(degrees)); }

    Vec3 position() const;
    Quat rotation() const;
    Vec3 lossyScale() const;
    void setPosition(Vec3 p);
    void setRotation(Quat q);
    Vec3 eulerAngles() const { return eulerDegreesFromQuat(rotation()); }
    void setEulerAngles(Vec3 degrees) { setRotation(quatFromEulerDegrees(degrees)); }

    Vec3 forward() const { return rotation() * Vec3(0, 0, 1); }
    Vec3 right() const { return rotation() * Vec3(1, 0, 0); }
    Vec3 up() const { return rotation() * Vec3(0, 1, 0); }

    Vec3 transformDirection(Vec3 local) const { return rotation() * local; }
    Vec3 inverseTransformDirection(Vec3 world) const { return glm::inverse(rotation()) * world; }
    Vec3 transformPoint(Vec3 local) const;
    Vec3 inverseTransformPoint(Vec3 world) const;
    Mat4 localToWorld() const;

    void lookAt(Vec3 worldPoint, Vec3 worldUp = Vec3(0, 1, 0));
    void rotate(Vec3 axis, float degrees);  // about a local axis
    void rotateAround(Vec3 point, Vec3 axis, float degrees);  // world axis through a world point
    void translate(Vec3 delta) { setPosition(position() + delta); }

    // Bumped by every change made from outside the physics module, which reads it to teleport.
    uint64_t version() const { return version_; }
    // For the physics module: moves the object without counting as a teleport.
    void setWorldPoseFromSimulation(Vec3 p, Quat q);

private:
    void changed();

    GameObject& owner_;
    Vec3 localPosition_{0};
    Quat localRotation_{1, 0, 0, 0};
    Vec3 localScale_{1};
    uint64_t version_ = 0;
};

class GameObject {
public:
    GameObject(Engine& engine, std::string name);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    Engine& engine() const { return engine_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag);  // keeps the engine's tag index up to date
    bool compareTag(std::string_view tag) const { return tag_ == tag; }
    int layer() const { return layer_; }
    void setLayer(int layer) { layer_ = layer; }

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    std::optional<RectLayout>& rect() { return rect_; }

    // Own flag, and own flag with every parent's.
    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    // Showing or hiding; setting the state it already has calls nothing.
    void setActive(bool active);

    GameObject* parent() const { return parent_; }
    size_t childCount() const { return children_.size(); }
    GameObject* child(size_t index) const;  // nullptr past the end
    GameObject* findChild(std::string_view path) const;  // "A/B" below this object
    const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }
    void setParent(GameObject* parent, bool keepWorldPosition = true);
    std::string path() const;  // "/Root/Child"

    template <class T, class... Args>
    T& addComponent(Args&&... args);
    template <class T>
    T* getComponent() const;
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> getComponentsInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> getComponents() const;
    Component* getComponent(std::string_view typeName) const;  // by registered name
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    Component& addComponent(std::unique_ptr<Component> component);

    bool destroyed() const { return destroyed_; }
    const LivenessToken& liveness() const { return liveness_; }

private:
    friend class Engine;
    friend class Component;
    friend class SceneLoader;

    Engine& engine_;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = kDefaultLayer;
    bool active_ = true;
    bool destroyed_ = false;
    bool surviveLoads_ = false;
    bool awakePassDone_ = false;  // a scene load's awake pass has reached (or passed) it
    Transform transform_;
    std::optional<RectLayout> rect_;
    GameObject* parent_ = nullptr;
    std::vector<std::unique_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    LivenessToken liveness_ = std::make_shared<Liveness>();
    // The engine's lookup indexes: in them while in the scene; position in scene order.
    bool indexed_ = false;
    size_t tagSlot_ = 0;
    uint64_t order_ = 0;
};

class Component {
public:
    virtual ~Component();

    GameObject& gameObject() const { return *object_; }
    Transform& transform() const { return object_->transform(); }
    Engine& engine() const { return object_->engine(); }
    const std::string& typeName() const { return typeName_; }

    // Switching a component off stops its per-frame and per-step hooks, not its sequences.
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Enabled and on an object active in the scene.
    bool isActiveAndEnabled() const;

    // Starts a timed sequence owned by this component; its first step runs at once.
    // Deactivating or destroying the object stops it.
    SequenceHandle startSequence(Sequence sequence);
    void stopSequence(SequenceHandle handle);
    void stopAllSequences();

    const LivenessToken& liveness() const { return liveness_; }
    bool destroyed() const { return destroyed_; }

    // Lifecycle hooks; every one is optional.
    virtual void awake() {}        // once, when the object is first active in the scene
    virtual void onEnable() {}     // after awake and after every later enabling
    virtual void start() {}        // once, before the first update or fixedUpdate
    // The per-frame hooks' own bodies only note that a type leaves them out, so the frame can
    // skip it from then on.
    virtual void fixedUpdate() { unusedHooks_ |= kFixedUpdateHook; }  // every physics step
    virtual void update() { unusedHooks_ |= kUpdateHook; }             // every frame
    virtual void lateUpdate() { unusedHooks_ |= kLateUpdateHook; }     // every frame, after update and due sequences
    virtual void onDisable() {}    // when disabled or deactivated, and before onDestroy
    virtual void onDestroy() {}

    // Contact hooks, raised in the contact phase of a physics step. Trigger hooks fire for a
    // trigger against any collider where either side has a rigid body; stay fires every step
    // of the overlap; exit also when either side is disabled or destroyed.
    virtual void onTriggerEnter(Collider& /*other*/) {}
    virtual void onTriggerStay(Collider& /*other*/) {}
    virtual void onTriggerExit(Collider& /*other*/) {}
    // Collision hooks fire for solid pairs where a non-kinematic body takes part.
    virtual void onCollisionEnter(const Collision& /*collision*/) {}
    virtual void onCollisionStay(const Collision& /*collision*/) {}
    virtual void onCollisionExit(const Collision& /*collision*/) {}

    static constexpr uint8_t kFixedUpdateHook = 1, kUpdateHook = 2, kLateUpdateHook = 4;

protected:
    Component() = default;

private:
    friend class GameObject;
    friend class Engine;
    friend class SceneLoader;

    GameObject* object_ = nullptr;
    std::string typeName_;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool enableCalled_ = false;  // onEnable ran and onDisable has not yet
    bool destroyed_ = false;     // destroy() was called; gone at the sweep
    uint8_t unusedHooks_ = 0;    // per-frame hooks this component's type does not override
    bool indexed_ = false;       // in the engine's type index
    uint32_t typeSlot_ = 0;      // its place in that index
    LivenessToken liveness_ = std::make_shared<Liveness>();
    ComponentBucket* typeBucket_ = nullptr;  // kept: a base destructor no longer knows the type
    uint64_t sequence_ = 0;      // order among its object's components
};

// ---- templates

template <class T, class... Args>
T& GameObject::addComponent(Args&&... args) {
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *component;
    addComponent(std::unique_ptr<Component>(std::move(component)));
    return ref;
}

template <class T>
T* GameObject::getComponent() const {
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed()) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::getComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed()) out.push_back(t);
    return out;
}

template <class T>
T* GameObject::getComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* t = getComponent<T>()) return t;
    for (const auto& child : children_)
        if (auto* t = child->getComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::getComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    if (!includeInactive && !activeInHierarchy()) return out;
    for (auto* t : getComponents<T>()) out.push_back(t);
    for (const auto& child : children_)
        for (auto* t : child->getComponentsInChildren<T>(includeInactive)) out.push_back(t);
    return out;
}

// Shows or hides through a scene reference that may be empty: an empty one changes nothing.
inline void setShown(const Ref<GameObject>& object, bool shown) {
    if (object) object->setActive(shown);
}

}  // namespace sky
