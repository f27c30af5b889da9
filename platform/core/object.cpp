/*
 * Keeps the scene tree: poses relative to a parent, ownership of children and components, and the
 * active state that flows down from the root. World poses are not stored but worked out on request
 * by walking up the parents, and world setters convert to local values first. Changes that matter
 * beyond the object, such as activation, tags, parents and new components, are passed to the
 * engine, which runs the consequences. Liveness tokens are cleared at the start of destruction, so
 * every Ref reads empty from then on.
 */
#include "platform/core/object.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/core/sequence_scheduler.h"

namespace sky {

// ---- Transform

Transform* Transform::parent() const {
    GameObject* p = owner_.parent();
    return p ? &p->transform() : nullptr;
}

void Transform::changed() { ++version_; }

void Transform::setLocalPosition(Vec3 p) {
    localPosition_ = p;
    changed();
}
void Transform::setLocalRotation(Quat q) {
    // rotate() multiplies onto the stored value each time, so without this rounding errors would
    // pile up and the rotation would begin to scale.
    localRotation_ = glm::normalize(q);
    changed();
}
void Transform::setLocalScale(Vec3 s) {
    localScale_ = s;
    changed();
}

Mat4 Transform::localToWorld() const {
    // Read right to left: scale, then rotate, then move, then the parent's matrix. With a parent
    // at x = 10 scaled by 2, a child at local x = 1 lands at 10 + 2 * 1 = 12.
    Mat4 local = glm::translate(Mat4(1), localPosition_) * glm::mat4_cast(localRotation_) * glm::scale(Mat4(1), localScale_);
    if (const Transform* p = parent()) return p->localToWorld() * local;
    return local;
}

Vec3 Transform::position() const {
    if (const Transform* p = parent()) return p->transformPoint(localPosition_);
    return localPosition_;
}

Quat Transform::rotation() const {
    if (const Transform* p = parent()) return p->rotation() * localRotation_;
    return localRotation_;
}

Vec3 Transform::lossyScale() const {
    // A plain product per axis that ignores rotation, so the skew of a turned child under an
    // unevenly scaled parent does not show in it.
    if (const Transform* p = parent()) return p->lossyScale() * localScale_;
    return localScale_;
}

void Transform::setPosition(Vec3 p) {
    if (const Transform* parent = this->parent()) p = parent->inverseTransformPoint(p);
    setLocalPosition(p);
}

void Transform::setRotation(Quat q) {
    if (const Transform* parent = this->parent()) q = glm::inverse(parent->rotation()) * q;
    setLocalRotation(q);
}

void Transform::setWorldPoseFromSimulation(Vec3 p, Quat q) {
    if (const Transform* parent = this->parent()) {
        p = parent->inverseTransformPoint(p);
        q = glm::inverse(parent->rotation()) * q;
    }
    // Written straight to the fields because the local setters would bump version_.
    localPosition_ = p;
    localRotation_ = glm::normalize(q);
}

Vec3 Transform::transformPoint(Vec3 local) const {
    return Vec3(localToWorld() * Vec4(local, 1));
}

Vec3 Transform::inverseTransformPoint(Vec3 world) const {
    return Vec3(glm::inverse(localToWorld()) * Vec4(world, 1));
}

void Transform::lookAt(Vec3 target, Vec3 worldUp) {
    Vec3 dir = target - position();
    if (glm::length(dir) < 1e-6f) return;
    dir = glm::normalize(dir);
    Vec3 up = worldUp;
    // With up parallel to the direction the cross product vanishes and normalizing it would give
    // NaN. Looking straight up with the default up, dir.y is 1, so z serves as up instead.
    if (glm::length(glm::cross(up, dir)) < 1e-6f) up = std::fabs(dir.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(0, 0, 1);
    // Forward is +z: build the basis directly.
    Vec3 right = glm::normalize(glm::cross(up, dir));
    Vec3 newUp = glm::cross(dir, right);
    glm::mat3 basis(right, newUp, dir);
    setRotation(glm::quat_cast(basis));
}

void Transform::rotate(Vec3 axis, float degrees) {
    // Multiplying on the right turns about the object's own axis; rotateAround multiplies on the
    // left to turn about a world axis.
    setLocalRotation(localRotation_ * angleAxis(degrees, axis));
}

void Transform::rotateAround(Vec3 point, Vec3 axis, float degrees) {
    Quat q = angleAxis(degrees, axis);
    Vec3 pos = position();
    // The offset from the point is turned, then the object itself by the same q. A quarter turn
    // about y through the origin takes (1, 0, 0) to (0, 0, -1).
    setPosition(point + q * (pos - point));
    setRotation(q * rotation());
}

// ---- GameObject

GameObject::GameObject(Engine& engine, std::string name) : engine_(engine), name_(std::move(name)), transform_(*this) {}

GameObject::~GameObject() {
    // Order matters: the token goes first so handles read empty during the teardown, and the
    // components are cleared here, while the object is still whole, because their destructors
    // reach the engine through it.
    liveness_->alive = false;
    children_.clear();
    components_.clear();
    if (indexed_) engine_.unindexObject(*this);
}

void GameObject::setTag(std::string tag) {
    if (tag == tag_) return;
    // While indexed, the engine makes the change itself, since its tag index must move along with
    // the tag.
    if (indexed_) engine_.retag(*this, std::move(tag));
    else tag_ = std::move(tag);
}

bool GameObject::activeInHierarchy() const {
    for (const GameObject* o = this; o; o = o->parent_)
        if (!o->active_) return false;
    return true;
}

void GameObject::setActive(bool active) {
    if (active == active_) return;
    // Compared before and after the flag changes: under an inactive parent both are false, so the
    // flag is stored and the engine is not told.
    bool was = activeInHierarchy();
    active_ = active;
    bool now = activeInHierarchy();
    if (destroyed_) return;
    if (!was && now) engine_.objectActivated(*this);
    if (was && !now) engine_.objectDeactivated(*this);
}

GameObject* GameObject::child(size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}

GameObject* GameObject::findChild(std::string_view path) const {
    const GameObject* at = this;
    while (!path.empty() && at) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const GameObject* next = nullptr;
        for (const auto& c : at->children_)
            if (!c->destroyed_ && c->name_ == part) {
                next = c.get();
                break;
            }
        at = next;
        // For "Arm/Hand" the first pass looks for "Arm" and leaves "Hand" for the next. The first
        // live match at each level is final, with no going back to a sibling of the same name, and
        // an empty path returns this object.
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return const_cast<GameObject*>(at);
}

std::string GameObject::path() const {
    std::string p = "/" + name_;
    for (const GameObject* o = parent_; o; o = o->parent_) p = "/" + o->name_ + p;
    return p;
}

void GameObject::setParent(GameObject* parent, bool keepWorldPosition) {
    if (parent == parent_) return;
    for (GameObject* p = parent; p; p = p->parent_)
        if (p == this) return;  // would make a cycle
    // The world pose must be read before the parent changes, as it is computed through the parent.
    // Only position and rotation are restored; the local scale stays, so the world scale may
    // change.
    Vec3 pos = transform_.position();
    Quat rot = transform_.rotation();
    bool was = activeInHierarchy();
    engine_.reparent(*this, parent);
    if (keepWorldPosition) {
        transform_.setPosition(pos);
        transform_.setRotation(rot);
    }
    bool now = activeInHierarchy();
    if (destroyed_) return;
    if (!was && now) engine_.objectActivated(*this);
    if (was && !now) engine_.objectDeactivated(*this);
}

Component* GameObject::getComponent(std::string_view typeName) const {
    for (const auto& c : components_)
        if (c->typeName_ == typeName && !c->destroyed_) return c.get();
    return nullptr;
}

Component& GameObject::addComponent(std::unique_ptr<Component> component) {
    Component& ref = *component;
    // Set before the engine hears of the component, which gets from its object to everything else.
    // The reference stays valid after the move below because only the owning pointer moves.
    ref.object_ = this;
    if (ref.typeName_.empty())
        if (const TypeInfo* info = engine_.registry().find(std::type_index(typeid(ref)))) ref.typeName_ = info->name;
    components_.push_back(std::move(component));
    engine_.componentAdded(ref);
    return ref;
}

// ---- Component

Component::~Component() {
    liveness_->alive = false;
    // Needs the object alive, which is why ~GameObject clears its components itself.
    if (indexed_) object_->engine().unindexComponent(*this);
}

void Component::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // A component not yet added to an object only stores the flag, as engine() would go through a
    // null object_.
    if (object_) engine().componentEnabled(*this, enabled);
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && object_ && !object_->destroyed() && object_->activeInHierarchy();
}

SequenceHandle Component::startSequence(Sequence sequence) {
    return engine().scheduler().start(*this, std::move(sequence));
}

void Component::stopSequence(SequenceHandle handle) { engine().scheduler().stop(handle); }

void Component::stopAllSequences() { engine().scheduler().stopOwnedBy(*this); }

}  // namespace sky
