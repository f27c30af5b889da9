/*
 * Owns the object tree and the services and drives them frame by frame, from a waiting scene load
 * through updates to rendering. Objects hang under scene_ or, once kept across loads, under
 * survivors_; survivors come first, and this is the scene order that lookups answer in. Destroying
 * only marks an object, and sweepDestroyed() runs its last hooks and frees it. Flags on each
 * component record which hooks have run, so hooks may show, hide, add or destroy objects without a
 * hook running twice.
 */
#include "platform/core/engine.h"

#include <algorithm>
#include <cstdlib>

#include "platform/core/log.h"
#include "platform/core/scene_loader.h"
#include "platform/core/sequence_scheduler.h"

namespace sky {
namespace {

// Live engines, oldest first, and the one whose frame is running.
thread_local std::vector<Engine*> liveEngines;
thread_local Engine* framing = nullptr;

// Depth first, a parent before anything below it. An f that removes a child shifts the later ones
// down, and the loop would then skip one.
template <class F>
void walk(GameObject& object, F&& f) {
    f(object);
    // Index loop: hooks may add children while we walk.
    for (size_t i = 0; i < object.childCount(); ++i) walk(*object.child(i), f);
}

// A list taken up front, for callers whose hooks may change the tree while they go through it.
std::vector<GameObject*> subtree(GameObject& object) {
    std::vector<GameObject*> tree;
    walk(object, [&](GameObject& o) { tree.push_back(&o); });
    return tree;
}

}  // namespace

// The first variable that is set and not empty wins. SKYLANE_DATA_DIR is used as it stands, while
// the other two get a skylane folder below them; with none set, the data goes under the working
// directory.
std::filesystem::path defaultDataDir() {
    if (const char* dir = std::getenv("SKYLANE_DATA_DIR"); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "skylane";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "skylane";
    return std::filesystem::current_path() / "skylane-data";
}

std::filesystem::path defaultAssetsDir() {
    if (const char* dir = std::getenv("SKYLANE_ASSETS"); dir && *dir) return dir;
    return SKYLANE_ASSET_DIR;
}

// The log sink is picked once, here. Frames, loads, prefabs and the destructor route to it until
// setLogSink() replaces it.
Engine::Engine(EngineConfig config) : config_(std::move(config)), logSink_(Log::innermostCapture()) {
    if (config_.assetsDir.empty()) config_.assetsDir = defaultAssetsDir();
    if (config_.dataDir.empty()) config_.dataDir = defaultDataDir();
    scheduler_ = std::make_unique<SequenceScheduler>(clock_);
    // Faults the scheduler reports end like those of an update hook: a log line and a disabled
    // component.
    scheduler_->onFault = [this](Component& c, std::string_view what) { componentFailed(c, what); };
    liveEngines.push_back(this);
}

Engine::~Engine() {
    Log::Route route(logSink_);
    // Objects first: their components may still reach services while they go.
    scheduler_->stopAll();
    scene_.clear();
    survivors_.clear();
    // Once more, as components may have started sequences while they were being freed.
    scheduler_->stopAll();
    // Services last made go first: a service made by another's constructor outlives it.
    while (!serviceCreation_.empty()) {
        std::type_index type = serviceCreation_.back();
        serviceCreation_.pop_back();
        // The sorted list holds raw pointers, so it is emptied before the service it names goes.
        serviceOrder_.clear();
        // Taken out of the map first: the service's destructor runs when its entry is already
        // gone.
        auto node = services_.extract(type);
        node.mapped().reset();
    }
    services_.clear();
    singletons_.clear();
    std::erase(liveEngines, this);
    // An engine destroyed during its own frame must not stay the answer of current().
    if (framing == this) framing = nullptr;
}

void Engine::setLogSink(Log::Sink sink) {
    ownLogSink_ = std::make_shared<Log::Sink>(std::move(sink));
    logSink_ = ownLogSink_;
}

// Logs "core: path: type: what" and disables the component, so later walks pass it over. The type
// is typeName(), else the name in the registry, else the word "component".
void Engine::componentFailed(Component& c, std::string_view what) {
    std::string type = c.typeName();
    if (type.empty())
        if (const TypeInfo* info = registry_.find(std::type_index(typeid(c)))) type = info->name;
    Log::error("core: " + c.gameObject().path() + ": " + (type.empty() ? "component" : type) + ": " + std::string(what));
    c.setEnabled(false);  // its onDisable runs under the same rule
}

// The engine whose frame is running wins; outside a frame it is the newest one still alive. Both
// records are per thread, so a thread that has made no engine aborts here.
Engine& Engine::current() {
    if (framing) return *framing;
    if (liveEngines.empty()) std::abort();
    return *liveEngines.back();
}

// One frame, in this order:
//   1. apply a pending scene load
//   2. read input ("went down this frame" holds for the whole frame, fixed steps included)
//   3. pending start() calls
//   4. fixed steps while the accumulator holds 0.02 s of scaled time: fixedUpdate(), physics
//      step with its contact events, sequences waiting for a fixed step
//   5. update(), due sequences, lateUpdate()
//   6. pending destroys
//   7. render, then sequences waiting for the end of the frame
void Engine::frame(double realDt) {
    Log::Route route(logSink_);
    // One engine's frame may run inside another's; the outer engine is put back at the end.
    Engine* outer = framing;
    framing = this;
    inFrame_ = true;

    clock_.frameCount++;
    clock_.unscaledDeltaTime = realDt;
    clock_.unscaledTime += realDt;
    // Capped before scaling: a hitch of 2 s at time scale 0.5 gives a deltaTime of about 0.167,
    // while unscaledTime moves on by the full 2 s.
    clock_.deltaTime = std::min(realDt, clock_.maximumDeltaTime) * clock_.timeScale;
    clock_.time += clock_.deltaTime;
    fixedAccumulator_ += clock_.deltaTime;

    // No walk is running yet, so the old scene can be freed, and the new scene's start() calls
    // still run in this frame.
    applyPendingLoad();

    for (Service* s : servicesInOrder()) s->readInput();

    runPendingStarts();

    runFixedSteps();

    for (Service* s : servicesInOrder()) s->beforeUpdate();
    forEachComponent(Component::kUpdateHook, [](Component& c) { c.update(); });
    scheduler_->resumeFrame();
    forEachComponent(Component::kLateUpdateHook, [](Component& c) { c.lateUpdate(); });

    // Before rendering, so that render() no longer meets what this frame's updates destroyed.
    sweepDestroyed();

    for (Service* s : servicesInOrder()) s->render();
    scheduler_->resumeEndOfFrame();

    inFrame_ = false;
    framing = outer;
}

// With steps of 0.02 s, a frame of 0.05 s runs two and leaves 0.01 s for the next. deltaTime reads
// as the step length for fixedUpdate(), physics and the sequences resumed after them, and is put
// back to the frame's value after each step.
void Engine::runFixedSteps() {
    const double step = clock_.fixedDeltaTime;
    if (clock_.timeScale <= 0) {
        // Time saved up before the stop is dropped, so no step is owed when the clock runs again.
        fixedAccumulator_ = 0;
        return;
    }
    double frameDelta = clock_.deltaTime;
    // The tolerance lets a step run when rounding leaves the sum a hair short of the step. The
    // subtraction can then end just below zero, which the last line of the method resets.
    while (fixedAccumulator_ >= step - 1e-9) {
        if (clock_.timeScale <= 0) {  // stopped by a step of this frame
            fixedAccumulator_ = 0;
            break;
        }
        fixedAccumulator_ -= step;
        clock_.inFixedStep = true;
        clock_.deltaTime = step;
        clock_.fixedTime += step;
        forEachComponent(Component::kFixedUpdateHook, [](Component& c) { c.fixedUpdate(); });
        for (Service* s : servicesInOrder()) s->physicsStep(step);
        clock_.inFixedStep = false;
        scheduler_->resumeFixedStep();
        clock_.deltaTime = frameDelta;
    }
    if (fixedAccumulator_ < 0) fixedAccumulator_ = 0;
}

void Engine::serviceCreated(std::type_index type, std::unique_ptr<Service> service) {
    services_.emplace(type, std::move(service));
    serviceCreation_.push_back(type);
    // Only flagged here: a loop already going through the sorted list keeps it unchanged until
    // servicesInOrder() is next called.
    serviceOrderDirty_ = true;
}

const std::vector<Service*>& Engine::servicesInOrder() const {
    if (serviceOrderDirty_) {
        serviceOrderDirty_ = false;
        serviceOrder_.clear();
        for (const std::type_index& type : serviceCreation_) serviceOrder_.push_back(services_.at(type).get());
        // Stable, so services with an equal order() run in the order they were made.
        std::stable_sort(serviceOrder_.begin(), serviceOrder_.end(),
                         [](Service* a, Service* b) { return a->order() < b->order(); });
    }
    return serviceOrder_;
}

template <class F>
void Engine::forEachComponent(uint8_t hook, F&& f) {
    // A snapshot: objects and components added by a hook wait for the next walk. Raw pointers
    // are safe here: nothing is freed before the sweep at the end of the update phase.
    snapshot_.clear();
    // An inactive or destroyed object ends the descent, so its whole branch is left out.
    // Components that have not had start() yet are left out too.
    auto collect = [this, hook](auto& self, GameObject& o) -> void {
        if (!o.active_ || o.destroyed_) return;
        for (auto& c : o.components_)
            if (c->started_ && c->enabled_ && !(c->unusedHooks_ & hook)) snapshot_.push_back(c.get());
        for (auto& child : o.children_) self(self, *child);
    };
    for (auto& root : survivors_) collect(collect, *root);
    for (auto& root : scene_) collect(collect, *root);
    std::vector<Component*> snapshot;
    snapshot.swap(snapshot_);  // a hook may start another walk
    // One try around the whole walk: after a throw it picks up at the next component.
    size_t i = 0;
    while (i < snapshot.size()) {
        try {
            for (; i < snapshot.size(); ++i) {
                Component* c = snapshot[i];
                // Tested again at its turn, because an earlier hook of this walk may have
                // disabled, hidden or destroyed it.
                if (c->enabled_ && !c->destroyed_ && !c->object_->destroyed_ && c->object_->activeInHierarchy()) f(*c);
            }
        } catch (const std::exception& e) {
            // i still names the component that threw; stepping past it keeps the loop from calling
            // it again.
            componentFailed(*snapshot[i++], e.what());
        } catch (...) {
            componentFailed(*snapshot[i++], "unknown exception");
        }
    }
    // The buffer goes back for the next walk to reuse without allocating. If a nested walk has
    // left one at least as large, that one stays.
    snapshot.clear();
    if (snapshot_.capacity() < snapshot.capacity()) snapshot_.swap(snapshot);
}

// ---- objects

std::vector<GameObject*> Engine::allObjects(bool includeInactive) const {
    std::vector<GameObject*> out;
    out.reserve(256);
    for (GameObject* root : roots()) {
        // An inactive root rules out everything below it, so its tree is not walked at all.
        if (!includeInactive && !root->activeSelf()) continue;
        walk(*root, [&](GameObject& o) {
            if (includeInactive || o.activeInHierarchy()) out.push_back(&o);
        });
    }
    return out;
}

GameObject& Engine::createObject(std::string name, GameObject* parent) {
    auto object = std::make_unique<GameObject>(*this, std::move(name));
    GameObject& ref = *object;
    ref.awakePassDone_ = true;  // not part of a file: its components awake as they are added
    if (parent) {
        ref.parent_ = parent;
        parent->children_.push_back(std::move(object));
    } else {
        scene_.push_back(std::move(object));
    }
    // Under a parent that is not indexed the child stays out of the lookups too; indexTree() takes
    // it along when the parent's tree joins the scene.
    if (!parent || parent->indexed_) indexTree(ref);
    return ref;
}

// Moves the object with everything below it and runs no hook. Bucket entries stay valid, but the
// order numbers do not, so the next lookup renumbers. An object that no list owns is left alone.
void Engine::reparent(GameObject& object, GameObject* parent) {
    std::unique_ptr<GameObject> owned = detach(object);
    if (!owned) return;
    object.parent_ = parent;
    if (parent) parent->children_.push_back(std::move(owned));
    else scene_.push_back(std::move(owned));
    orderDirty_ = true;
    if (!object.indexed_ && (!parent || parent->indexed_)) indexTree(object);
}

// ---- lookup indexes

namespace {

// The slot written into the item is what lets removeFrom() reach it without a search.
template <class P, class Slot>
void addTo(LookupBucket<P>& bucket, P* item, Slot& slot) {
    slot = Slot(bucket.items.size());
    bucket.items.push_back(item);
}

// Drops the empty slots, keeping the order, and tells each item its new slot.
template <class P, class SetSlot>
void compact(LookupBucket<P>& bucket, SetSlot setSlot) {
    size_t n = 0;
    for (P* item : bucket.items)
        if (item) {
            setSlot(item, n);
            bucket.items[n++] = item;
        }
    bucket.items.resize(n);
    bucket.holes = 0;
}

// Leaves a null behind so the other items keep their slots, and compacts once holes are more than
// half the bucket: with 4 items, at the third removal. If the slot does not hold this item,
// nothing happens.
template <class P, class SetSlot>
void removeFrom(LookupBucket<P>& bucket, P* item, size_t slot, SetSlot setSlot) {
    if (slot >= bucket.items.size() || bucket.items[slot] != item) return;
    bucket.items[slot] = nullptr;
    if (++bucket.holes * 2 > bucket.items.size()) compact(bucket, setSlot);
}

}  // namespace

void Engine::indexTree(GameObject& root) {
    // Appended at the scene's end (what createObject and most loads do), the subtree's order
    // follows every other object's, so the buckets stay sorted without a renumbering.
    bool atEnd = !orderDirty_ && !root.parent_ && !scene_.empty() && scene_.back().get() == &root;
    walk(root, [&](GameObject& o) {
        if (atEnd) o.order_ = nextOrder_++;
        // What is indexed already is passed over, so a tree that was partly in the lookups gets no
        // double entries.
        if (!o.indexed_) {
            addTo(byTag_[o.tag_], &o, o.tagSlot_);
            o.indexed_ = true;
        }
        for (auto& c : o.components_)
            if (!c->indexed_) indexComponent(*c);
    });
    // The next lookup then renumbers everything, which also marks every bucket unsorted.
    if (!atEnd) orderDirty_ = true;
}

void Engine::indexComponent(Component& c) {
    ComponentBucket& bucket = byType_[std::type_index(typeid(c))];
    c.typeBucket_ = &bucket;
    // Components of one object share its order number; this count breaks the tie in
    // componentBefore(), by when they were indexed.
    c.sequence_ = ++componentSequence_;
    addTo<Component>(bucket, &c, c.typeSlot_);
    // Its object may sit anywhere in scene order.
    if (bucket.items.size() > 1) {
        // Comparing with the neighbour is enough while the rest is in order. A hole there tells
        // nothing, so the bucket then counts as unsorted.
        Component* before = bucket.items[bucket.items.size() - 2];
        if (!before || before->object_->order_ > c.object_->order_) bucket.sorted = false;
    }
    c.indexed_ = true;
}

void Engine::unindexComponent(Component& c) {
    c.indexed_ = false;
    if (c.typeBucket_) removeFrom<Component>(*c.typeBucket_, &c, c.typeSlot_, [](Component* x, size_t n) { x->typeSlot_ = uint32_t(n); });
}

void Engine::unindexObject(GameObject& o) {
    o.indexed_ = false;
    auto it = byTag_.find(o.tag_);
    if (it != byTag_.end()) removeFrom(it->second, &o, o.tagSlot_, [](GameObject* x, size_t n) { x->tagSlot_ = n; });
}

void Engine::retag(GameObject& o, std::string tag) {
    unindexObject(o);
    o.tag_ = std::move(tag);
    auto& bucket = byTag_[o.tag_];
    addTo(bucket, &o, o.tagSlot_);
    // The object went to the end of the bucket, wherever it stands in the scene.
    bucket.sorted = false;
    o.indexed_ = true;
}

void Engine::renumber() const {
    // Scene order changes only when objects join in the middle or move: numbering the tree
    // again then is what keeps lookups free of walks the rest of the time.
    if (!orderDirty_) return;
    orderDirty_ = false;
    uint64_t next = 0;
    auto number = [&](auto& self, GameObject& o) -> void {
        o.order_ = next++;
        for (auto& c : o.children_) self(self, *c);
    };
    for (auto& root : survivors_) number(number, *root);
    for (auto& root : scene_) number(number, *root);
    // indexTree() goes on counting from here for roots appended at the scene's end.
    nextOrder_ = next;
    for (auto& [tag, bucket] : byTag_) bucket.sorted = false;
    for (auto& [type, bucket] : byType_) bucket.sorted = false;
}

void Engine::ensureSorted(LookupBucket<GameObject>& bucket) const {
    // Must come before the test, since renumbering clears the sorted flags.
    renumber();
    if (bucket.sorted) return;
    auto setSlot = [](GameObject* x, size_t n) { x->tagSlot_ = n; };
    // Holes go first, because the comparison reads through every pointer.
    compact(bucket, setSlot);
    std::sort(bucket.items.begin(), bucket.items.end(), [](GameObject* a, GameObject* b) { return a->order_ < b->order_; });
    // Sorting moved the items. With a stale slot removeFrom() would not find its item and would
    // leave a pointer to a freed object in the bucket.
    for (size_t i = 0; i < bucket.items.size(); ++i) setSlot(bucket.items[i], i);
    bucket.sorted = true;
}

bool Engine::componentBefore(const Component* a, const Component* b) {
    if (a->object_->order_ != b->object_->order_) return a->object_->order_ < b->object_->order_;
    return a->sequence_ < b->sequence_;
}

void Engine::ensureSorted(LookupBucket<Component>& bucket) const {
    renumber();
    if (bucket.sorted) return;
    auto setSlot = [](Component* x, size_t n) { x->typeSlot_ = uint32_t(n); };
    compact(bucket, setSlot);
    std::sort(bucket.items.begin(), bucket.items.end(), componentBefore);
    for (size_t i = 0; i < bucket.items.size(); ++i) setSlot(bucket.items[i], i);
    bucket.sorted = true;
}

void Engine::collectOfType(std::type_index wanted, bool (*fits)(const Component*), bool includeInactive, bool firstOnly,
                           std::vector<Component*>& out) const {
    // Buckets are kept per exact type, so a search for a base type may draw on several. Whether a
    // type fits is asked once per pair, with one of its components as the sample, and remembered
    // in fits_. With firstOnly, `out` must come in empty and ends with at most one component, the
    // earliest in scene order across all buckets.
    size_t buckets = 0;
    for (auto& [type, bucket] : byType_) {
        // A bucket of holes alone has no component to use as a sample.
        if (bucket.items.size() == bucket.holes) continue;
        auto key = std::make_pair(wanted, type);
        auto memo = fits_.find(key);
        if (memo == fits_.end()) {
            Component* sample = nullptr;
            for (Component* c : bucket.items)
                if (c) sample = c;
            memo = fits_.emplace(key, fits(sample)).first;
        }
        if (!memo->second) continue;
        ensureSorted(bucket);
        ++buckets;
        for (Component* c : bucket.items) {
            if (!c || c->destroyed_ || c->object_->destroyed_) continue;
            if (!includeInactive && !c->object_->activeInHierarchy()) continue;
            if (!firstOnly) out.push_back(c);
            else if (out.empty()) out.push_back(c);
            else if (componentBefore(c, out.front())) out.front() = c;
            if (firstOnly) break;  // the bucket is in scene order: its first fit is its best
        }
    }
    // Each bucket was appended in order, but one after the other, so two or more need a sort.
    if (!firstOnly && buckets > 1) std::sort(out.begin(), out.end(), componentBefore);
}

void Engine::keepAcrossLoads(GameObject& object) {
    // Survival is a matter of whole trees: asking for a child keeps its root and everything under
    // it. A root that is not in scene_, such as one still being built, is left as it is.
    GameObject* root = &object;
    while (root->parent_) root = root->parent_;
    if (root->surviveLoads_) return;
    if (unloading_) {
        Log::warning("core: " + root->path() + " cannot survive a load from a scene being left");
        return;
    }
    for (auto it = scene_.begin(); it != scene_.end(); ++it)
        if (it->get() == root) {
            root->surviveLoads_ = true;
            survivors_.push_back(std::move(*it));
            scene_.erase(it);
            // Survivors are numbered ahead of the scene, so the move changes the order.
            orderDirty_ = true;
            return;
        }
}

GameObject* Engine::findPath(std::string_view fullPath, bool includeInactive) const {
    // For "/Root/Child/Leaf", "Root" picks the root and "Child/Leaf" goes to findChild(). Roots
    // may share a name, so one without a match below it does not end the search.
    if (fullPath.empty() || fullPath[0] != '/') return nullptr;
    std::string_view path = fullPath.substr(1);
    size_t slash = path.find('/');
    std::string_view rootName = path.substr(0, slash);
    for (const auto* list : {&survivors_, &scene_})
        for (const auto& root : *list) {
            if (root->destroyed_ || root->name() != rootName) continue;
            GameObject* found = slash == std::string_view::npos ? root.get() : root->findChild(path.substr(slash + 1));
            if (found && !found->destroyed_ && (includeInactive || found->activeInHierarchy())) return found;
        }
    return nullptr;
}

GameObject* Engine::find(std::string_view nameOrPath) const {
    if (!nameOrPath.empty() && nameOrPath[0] == '/') return findPath(nameOrPath, false);
    // Depth first through active objects, stopping at the first match.
    auto search = [&](auto& self, GameObject& o) -> GameObject* {
        // An inactive object hides everything below it from the search.
        if (!o.active_) return nullptr;
        if (!o.destroyed_ && o.name() == nameOrPath) return &o;
        for (auto& c : o.children_)
            if (GameObject* found = self(self, *c)) return found;
        return nullptr;
    };
    for (const auto* list : {&survivors_, &scene_})
        for (const auto& root : *list)
            if (GameObject* found = search(search, *root)) return found;
    return nullptr;
}

GameObject* Engine::findWithTag(std::string_view tag) const {
    auto it = byTag_.find(tag);
    if (it == byTag_.end()) return nullptr;
    // Once sorted, the first live and active entry is the earliest in scene order.
    ensureSorted(it->second);
    for (GameObject* o : it->second.items)
        if (o && !o->destroyed_ && o->activeInHierarchy()) return o;
    return nullptr;
}

std::vector<GameObject*> Engine::findAllWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    auto it = byTag_.find(tag);
    if (it == byTag_.end()) return out;
    ensureSorted(it->second);
    for (GameObject* o : it->second.items)
        if (o && !o->destroyed_ && o->activeInHierarchy()) out.push_back(o);
    return out;
}

void Engine::markDestroyed(GameObject& object) {
    walk(object, [](GameObject& o) { o.destroyed_ = true; });
}

void Engine::destroy(GameObject& object) {
    // Marking covers the subtree, so destroying a child after its parent queues nothing more.
    if (object.destroyed_) return;
    markDestroyed(object);
    for (GameObject* o : subtree(object))
        for (auto& c : o->components_) scheduler_->stopOwnedBy(*c);
    // The pointer is stored with the object's liveness, so the sweep can tell when the object has
    // already gone, for instance with its scene.
    pendingDestroys_.emplace_back(&object, object.liveness());
}

void Engine::destroy(Component& component) {
    if (component.destroyed_) return;
    component.destroyed_ = true;
    scheduler_->stopOwnedBy(component);
    pendingComponentDestroys_.emplace_back(&component, component.liveness());
}

void Engine::sweepDestroyed() {
    // Moved out first: a component that a hook destroys during this loop is queued for the next
    // frame's sweep.
    auto components = std::move(pendingComponentDestroys_);
    pendingComponentDestroys_.clear();
    for (auto& ref : components) {
        Component* c = ref.get();
        if (!c) continue;
        if (c->enableCalled_) {
            // Cleared before the call, so an onDisable() that disables its own component does not
            // run again.
            c->enableCalled_ = false;
            callHook(*c, [c] { c->onDisable(); });
        }
        if (c->awoken_) callHook(*c, [c] { c->onDestroy(); });
        // Stops whatever the two hooks above have started.
        scheduler_->stopOwnedBy(*c);
        auto& list = c->object_->components_;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->get() == c) {
                list.erase(it);
                break;
            }
    }
    // onDestroy may destroy more: sweep until nothing is left.
    while (!pendingDestroys_.empty()) {
        auto objects = std::move(pendingDestroys_);
        pendingDestroys_.clear();
        for (auto& ref : objects)
            if (GameObject* o = ref.get()) destroyNow(*o);
    }
}

void Engine::destroyNow(GameObject& object) {
    // The hooks run while the subtree is still attached, so they can reach its parent and
    // siblings.
    leaveObjects(subtree(object), true);
    detach(object);  // dropped here, with every child and component
}

// ---- lifecycle

void Engine::componentAdded(Component& component) {
    if (component.gameObject().indexed_ && !component.indexed_) indexComponent(component);
    if (unloading_) return;  // it goes with the scene, without hooks
    GameObject& object = component.gameObject();
    if (loadingDepth_ > 0 && !object.awakePassDone_) return;  // the load's awake pass will see it
    // Components of a hidden object awake when it is first shown, through awakeTree().
    if (object.destroyed_ || !object.activeInHierarchy()) return;
    if (!isInScene(object)) return;
    // Set before the hook: an awake() that hides and shows its own object comes back through
    // awakeObject(), which would otherwise awake it again.
    component.awoken_ = true;
    pendingStarts_.emplace_back(&component, component.liveness());
    callHook(component, [&] { component.awake(); });
    // awake() may have destroyed, disabled or hidden it, or had it enabled already by another
    // path.
    if (!object.destroyed_ && component.enabled_ && object.activeInHierarchy() && !component.enableCalled_) {
        component.enableCalled_ = true;
        callHook(component, [&] { component.onEnable(); });
    }
}

bool Engine::isInScene(const GameObject& object) const {
    return object.indexed_;  // indexed as it joins the scene, out as it is freed
}

void Engine::awakeObject(GameObject& object) {
    // From here on componentAdded() awakes new components at once, even during a load.
    object.awakePassDone_ = true;
    // Index loop: awake may add components to its own object.
    for (size_t i = 0; i < object.components_.size(); ++i) {
        Component& c = *object.components_[i];
        if (object.destroyed_ || !object.activeInHierarchy()) return;
        // One broken component must not leave the rest of the scene asleep.
        if (!c.awoken_) {
            c.awoken_ = true;
            pendingStarts_.emplace_back(&c, c.liveness());
            callHook(c, [&] { c.awake(); });
        }
        if (!object.destroyed_ && c.enabled_ && object.activeInHierarchy() && !c.enableCalled_) {
            c.enableCalled_ = true;
            callHook(c, [&] { c.onEnable(); });
        }
    }
}

void Engine::awakeTree(GameObject& root) {
    // File order. An object inactive at its turn is passed over; showing it later awakes it.
    if (root.destroyed_ || !root.activeInHierarchy()) {
        // The whole branch counts as passed, so showing it later in the same load awakes it at
        // once.
        walk(root, [](GameObject& o) { o.awakePassDone_ = true; });
        return;
    }
    awakeObject(root);
    for (size_t i = 0; i < root.childCount(); ++i) awakeTree(*root.child(i));
}

void Engine::objectActivated(GameObject& object) {
    if (unloading_ || !isInScene(object)) return;
    if (loadingDepth_ > 0 && !object.awakePassDone_) {
        // Not reached by the load's awake pass yet: it will be at its turn.
        return;
    }
    // Also the way back from hiding: components that are awake already get only onEnable().
    awakeTree(object);
}

void Engine::objectDeactivated(GameObject& object) {
    if (!isInScene(object)) return;
    leaveObjects(subtree(object), false);
}

// Every onDisable() in the tree comes before the first onDestroy(), so no component is torn down
// while another still counts as enabled. Sequences are stopped last, which also ends those the
// hooks started.
void Engine::leaveObjects(const std::vector<GameObject*>& tree, bool destroying) {
    // Index loops: a hook may add components to an object being walked.
    for (GameObject* o : tree)
        for (size_t i = 0; i < o->components_.size(); ++i) {
            Component& c = *o->components_[i];
            if (c.enableCalled_) {
                c.enableCalled_ = false;
                callHook(c, [&] { c.onDisable(); });
            }
        }
    if (destroying)
        for (GameObject* o : tree)
            for (size_t i = 0; i < o->components_.size(); ++i) {
                Component& c = *o->components_[i];
                if (c.awoken_) callHook(c, [&] { c.onDestroy(); });
            }
    for (GameObject* o : tree)
        for (auto& c : o->components_) scheduler_->stopOwnedBy(*c);
}

// Hands ownership to the caller and leaves parent_ as it was. Null means that no list held the
// object.
std::unique_ptr<GameObject> Engine::detach(GameObject& object) {
    auto take = [&](std::vector<std::unique_ptr<GameObject>>& list) -> std::unique_ptr<GameObject> {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->get() == &object) {
                std::unique_ptr<GameObject> owned = std::move(*it);
                list.erase(it);
                return owned;
            }
        return nullptr;
    };
    if (object.parent_) return take(object.parent_->children_);
    if (auto owned = take(scene_)) return owned;
    return take(survivors_);
}

// enableCalled_ keeps the two hooks in pairs, so setting the same state twice runs nothing. Before
// awake, or while the object is hidden, no hook runs; awakeObject() reads the component's own flag
// when the object is shown.
void Engine::componentEnabled(Component& c, bool enabled) {
    GameObject& object = c.gameObject();
    if (object.destroyed_ || !c.awoken_ || !object.activeInHierarchy()) return;
    if (enabled && !c.enableCalled_) {
        c.enableCalled_ = true;
        callHook(c, [&] { c.onEnable(); });
    } else if (!enabled && c.enableCalled_) {
        c.enableCalled_ = false;
        callHook(c, [&] { c.onDisable(); });
    }
}

void Engine::runPendingStarts() {
    // start() may add components; their start waits for the next frame's pass.
    auto pending = std::move(pendingStarts_);
    pendingStarts_.clear();
    for (auto& ref : pending) {
        Component* c = ref.get();
        if (!c || c->started_ || c->gameObject().destroyed_) continue;
        if (!c->isActiveAndEnabled()) {
            pendingStarts_.push_back(ref);  // starts when it is first enabled
            continue;
        }
        // Also admits the component to the update walks, which come later in this same frame.
        c->started_ = true;
        callHook(*c, [c] { c->start(); });
    }
}

// ---- scenes

std::vector<std::string> Engine::buildOrder() const {
    // No file gives an empty order. At an entry that is not a string the reading stops with a log
    // line, and the names before it are kept.
    std::vector<std::string> names;
    auto file = config_.assetsDir / "scenes" / "order.json";
    if (!std::filesystem::exists(file)) return names;
    try {
        Json j = parseDataFile(readDataFile(file));
        for (auto& n : j) names.push_back(n.get<std::string>());
    } catch (const std::exception&) {
        Log::error("core: assets/scenes/order.json is not a list of scene names");
    }
    return names;
}

std::filesystem::path Engine::scenePath(const std::string& nameOrPath) const {
    // A slash or a ".json" ending marks a path, used as given; "level1" becomes scenes/level1.json
    // under the assets.
    if (nameOrPath.find('/') != std::string::npos || nameOrPath.ends_with(".json")) return nameOrPath;
    return config_.assetsDir / "scenes" / (nameOrPath + ".json");
}

void Engine::loadScene(const std::string& nameOrPath) {
    // Only notes the request for the start of the next frame; a later request before then replaces
    // it.
    pendingLoad_ = nameOrPath;
    pendingLoadIndex_ = -1;
    loadPending_ = true;
}

void Engine::loadScene(int buildIndex) {
    auto order = buildOrder();
    // A bad position leaves an earlier pending request in place.
    if (buildIndex < 0 || size_t(buildIndex) >= order.size()) {
        Log::error("core: no scene at build position " + std::to_string(buildIndex));
        return;
    }
    pendingLoad_ = order[size_t(buildIndex)];
    pendingLoadIndex_ = buildIndex;
    loadPending_ = true;
}

void Engine::applyPendingLoad() {
    if (!loadPending_) return;
    // Cleared before loading, so a load asked for by an awake() of the new scene stays pending for
    // the next frame.
    loadPending_ = false;
    // A copy, since such a request overwrites pendingLoad_ during the load.
    std::string name = pendingLoad_;
    try {
        applyLoad(name);
    } catch (const SceneError& e) {
        Log::error(e.what());  // the file was bad: the current scene stays
    }
}

void Engine::loadSceneNow(const std::string& nameOrPath) {
    Log::Route route(logSink_);
    if (inFrame_) {
        // Freeing the scene under a running walk is never safe: take the next frame's turn.
        loadScene(nameOrPath);
        return;
    }
    // Outside a frame the scene is in place on return, and a SceneError reaches the caller; the
    // deferred path logs it instead.
    applyLoad(nameOrPath);
}

void Engine::applyLoad(const std::string& nameOrPath) {
    // Parse and build first: a bad file leaves the current scene as it is.
    SceneLoader loader(*this);
    auto path = scenePath(nameOrPath);
    SceneLoader::Built built = loader.buildScene(path);

    unloadScene();

    auto order = buildOrder();
    sceneName_ = built.name;
    // Stays -1 for a scene the order file does not list; a name listed twice gets its last
    // position.
    sceneIndex_ = -1;
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == sceneName_) sceneIndex_ = int(i);

    // By pointer: an awake may move its root to the survivors, or create more roots.
    std::vector<GameObject*> roots;
    // All roots join the lookups before the first one awakes, so an awake() can find objects in
    // roots after its own.
    for (auto& root : built.roots) {
        roots.push_back(root.get());
        scene_.push_back(std::move(root));
        indexTree(*roots.back());
    }
    // Lowers the depth on every way out. While it is above zero, objects this pass has not reached
    // yet are left to it by componentAdded() and objectActivated().
    struct Depth {
        int& depth;
        ~Depth() { --depth; }
    } guard{++loadingDepth_};
    for (GameObject* root : roots) awakeTree(*root);
}

void Engine::unloadScene() {
    std::vector<GameObject*> tree;
    for (auto& root : scene_) walk(*root, [&](GameObject& o) { tree.push_back(&o); });
    // While set, a component added by a leaving hook gets no hooks, and an object shown by one is
    // not awoken.
    unloading_ = true;
    leaveObjects(tree, true);
    unloading_ = false;
    // Moved out before freeing, so destructors do not meet a half-freed scene_. Roots the hooks
    // created meanwhile are in the list too and go with it.
    std::vector<std::unique_ptr<GameObject>> leaving = std::move(scene_);
    scene_.clear();
    leaving.clear();
    std::erase_if(pendingStarts_, [](const Ref<Component>& c) { return !c; });  // loads without frames between
    for (Service* s : servicesInOrder()) s->sceneUnloaded();
}

GameObject& Engine::instantiatePrefab(const std::string& prefab, GameObject* parent) {
    Log::Route route(logSink_);
    SceneLoader loader(*this);
    std::unique_ptr<GameObject> root = loader.buildPrefab(prefab);
    GameObject& ref = *root;
    ref.parent_ = parent;
    if (parent) parent->children_.push_back(std::move(root));
    else scene_.push_back(std::move(root));
    if (!parent || parent->indexed_) indexTree(ref);
    // During a scene load an unmarked object would be taken as still waiting for the load's pass.
    walk(ref, [](GameObject& o) { o.awakePassDone_ = true; });
    // awake() and onEnable() have run when the caller gets the object; start() waits for the next
    // pass of runPendingStarts().
    awakeTree(ref);
    return ref;
}

}  // namespace sky
