// The broadphase: static colliders in Bullet's resting tree, brought in batch by batch.
#include <cstdint>
#include <new>

#include "platform/physics/world.h"
#include "platform/physics/world_internal.h"

namespace sky::physics_detail {

namespace {

// A batch this large (and at least a quarter of the tree) is rebuilt whole; a smaller one is
// inserted at its bounds, which costs less than a rebuild of what is already there.
constexpr size_t kRebuildBatch = 64;

// A point box scattered by the proxy's id over a 1 km cube: stand-in bounds that keep the tree
// shallow while a batch goes in, whatever the real bounds are.
btDbvtVolume standIn(int id) {
    uint64_t z = uint64_t(id) * 0x9e3779b97f4a7c15ull;
    btVector3 p;
    for (int i = 0; i < 3; ++i) {
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        p[i] = float(z >> 40) * (1000.0f / float(1 << 24));
    }
    return btDbvtVolume::FromCR(p, 0);
}

struct PairWith : btDbvt::ICollide {
    btOverlappingPairCache* pairs;
    btDbvtProxy* proxy;
    void Process(const btDbvtNode* leaf) override {
        pairs->addOverlappingPair(proxy, static_cast<btDbvtProxy*>(leaf->data));
    }
};

}  // namespace

btBroadphaseProxy* Broadphase::createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType,
                                           void* userPtr, int collisionFilterGroup, int collisionFilterMask,
                                           btDispatcher* dispatcher) {
    const Entity* e = entityOf(static_cast<btCollisionObject*>(userPtr));
    if (!e || e->kind == EntityKind::Body || e->body)
        return btDbvtBroadphase::createProxy(aabbMin, aabbMax, shapeType, userPtr, collisionFilterGroup,
                                             collisionFilterMask, dispatcher);
    auto* proxy = new (btAlignedAlloc(sizeof(btDbvtProxy), 16))
        btDbvtProxy(aabbMin, aabbMax, userPtr, collisionFilterGroup, collisionFilterMask);
    proxy->stage = STAGECOUNT;  // Bullet's mark of the resting tree
    proxy->m_uniqueId = ++m_gid;
    proxy->links[0] = nullptr;
    proxy->links[1] = m_stageRoots[STAGECOUNT];
    if (m_stageRoots[STAGECOUNT]) m_stageRoots[STAGECOUNT]->links[0] = proxy;
    m_stageRoots[STAGECOUNT] = proxy;
    if (batching_) {
        proxy->leaf = m_sets[FIXED_SET].insert(standIn(proxy->m_uniqueId), proxy);
        pendingSlot_[proxy] = pending_.size();
        pending_.push_back(proxy);
    } else {
        proxy->leaf = m_sets[FIXED_SET].insert(btDbvtVolume::FromMM(aabbMin, aabbMax), proxy);
        pairWithMoving(proxy);
    }
    return proxy;
}

void Broadphase::destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    if (auto it = pendingSlot_.find(proxy); it != pendingSlot_.end()) {
        pending_[it->second] = nullptr;
        pendingSlot_.erase(it);
    }
    btDbvtBroadphase::destroyProxy(proxy, dispatcher);
}

void Broadphase::endBatch() {
    batching_ = false;
    std::erase(pending_, nullptr);
    pendingSlot_.clear();
    if (pending_.empty()) return;
    btDbvt& fixed = m_sets[FIXED_SET];
    if (pending_.size() >= kRebuildBatch && pending_.size() * 4 >= size_t(fixed.m_leaves)) {
        // The rebuild reads only the leaves and splits equal bounds evenly.
        for (btDbvtProxy* p : pending_) p->leaf->volume = btDbvtVolume::FromMM(p->m_aabbMin, p->m_aabbMax);
        fixed.optimizeTopDown(8);
    } else {
        for (btDbvtProxy* p : pending_) {
            btDbvtVolume volume = btDbvtVolume::FromMM(p->m_aabbMin, p->m_aabbMax);
            fixed.update(p->leaf, volume);
        }
    }
    for (btDbvtProxy* p : pending_) pairWithMoving(p);
    pending_.clear();
}

// Pairs a resting proxy with what is in the moving tree now; what moves later finds it itself.
void Broadphase::pairWithMoving(btDbvtProxy* proxy) {
    PairWith collide;
    collide.pairs = m_paircache;
    collide.proxy = proxy;
    m_sets[DYNAMIC_SET].collideTV(m_sets[DYNAMIC_SET].m_root, proxy->leaf->volume, collide);
}

}  // namespace sky::physics_detail
