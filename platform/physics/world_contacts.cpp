// Contacts: pairs gathered after each step, and the enter, stay and exit events they raise.
#include "platform/physics/world.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/terrain.h"
#include "platform/physics/wheel_collider.h"
#include "platform/physics/world_internal.h"

namespace sky::physics_detail {

// ---- contacts

void World::gatherContacts() {
    // Rebuilds current_ from Bullet's manifolds: one entry per pair of entities that counts as
    // touching after the step. Nothing is raised here; dispatchContacts compares current_ with
    // pairs_ to choose the events.
    current_.clear();
    int count = dispatcher_->getNumManifolds();
    for (int i = 0; i < count; ++i) {
        btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
        int points = m->getNumContacts();
        if (points == 0) continue;
        Entity* e0 = entityOf(m->getBody0());
        Entity* e1 = entityOf(m->getBody1());
        if (!e0 || !e1) continue;
        bool trigger = e0->kind == EntityKind::Trigger || e1->kind == EntityKind::Trigger;
        // Bullet may list the two bodies in either order, so the lower id becomes side 0. Without
        // this, a pair could change its key between steps and raise a false exit and enter.
        bool swapped = e1->id < e0->id;
        if (swapped) std::swap(e0, e1);
        PairKey key{e0->id, e1->id, trigger};
        if (current_.count(key)) continue;
        // Touching solids stay in touch until Bullet drops the points, so a resting or
        // skidding body does not flicker between exit and enter.
        float limit = trigger ? 0.0f : pairs_.count(key) ? m->getContactBreakingThreshold() : kTouchDistance;
        // Picks the deepest point within the limit; distances are negative when the shapes
        // overlap. With points at 0.004 and -0.002, either kind of pair takes the second. A lone
        // point at 0.015 starts no solid contact, but keeps a known one going if its breaking
        // threshold is 0.02.
        int best = -1;
        float bestDistance = limit;
        for (int j = 0; j < points; ++j) {
            float d = m->getContactPoint(j).getDistance();
            if (d <= bestDistance) {
                best = j;
                bestDistance = d;
            }
        }
        if (best < 0) continue;
        // Only solid pairs mark a body as in contact; overlapping a trigger leaves the flag alone.
        if (!trigger) {
            if (e0->kind == EntityKind::Body) e0->bodyState->inContact = true;
            if (e1->kind == EntityKind::Body) e1->bodyState->inContact = true;
        }
        const btManifoldPoint& pt = m->getContactPoint(best);
        int index0 = pt.m_index0, index1 = pt.m_index1;
        Vec3 normal = vec(pt.m_normalWorldOnB);  // from body 1 towards body 0
        // The point still describes Bullet's order, so the child indices and the normal must
        // follow the swap made above.
        if (swapped) {
            std::swap(index0, index1);
            normal = -normal;
        }
        Collider* c0 = colliderOf(*e0, index0);
        Collider* c1 = colliderOf(*e1, index1);
        if (!c0 || !c1) continue;
        // Uses the velocity stored for the start of the step, since the solver has already changed
        // the present one by now. A side without a body counts as standing still.
        auto velocity = [](const Entity* e) {
            return e->body && e->body->body_ ? e->body->body_->stepStartVelocity : Vec3(0);
        };
        PairState s;
        s.trigger = trigger;
        s.side[0] = {e0->id, Ref<Collider>(c0), Ref<GameObject>(recipientOf(*e0))};
        s.side[1] = {e1->id, Ref<Collider>(c1), Ref<GameObject>(recipientOf(*e1))};
        s.point = (vec(pt.getPositionWorldOnA()) + vec(pt.getPositionWorldOnB())) * 0.5f;
        s.normal = normal;
        s.relativeVelocity = velocity(e0) - velocity(e1);
        current_.emplace(key, std::move(s));
    }
}

// Turns one pair into two events, one for each side, with the values mirrored so that each
// recipient sees itself as the first party. A normal of (0, 1, 0) for side 0 reaches side 1 as (0,
// -1, 0).
void World::emitPair(std::vector<Event>& out, int hook, const PairState& s, const Collider* leaving) {
    for (int k = 0; k < 2; ++k) {
        const PairSide& own = s.side[k];
        const PairSide& other = s.side[1 - k];
        Event ev;
        ev.hook = static_cast<Event::Hook>(hook);
        ev.recipient = own.recipient;
        ev.other = other.collider.getUnchecked();
        // Without a token, deliver skips its liveness test on the other side, so an exit that
        // names the leaving collider still goes out.
        if (ev.other != leaving) ev.otherToken = other.collider.token();
        if (!s.trigger) {
            ev.collision.gameObject = other.recipient;
            ev.collision.collider = ev.other;
            ev.collision.relativeVelocity = k == 0 ? s.relativeVelocity : -s.relativeVelocity;
            ev.collision.point = s.point;
            ev.collision.normal = k == 0 ? s.normal : -s.normal;
        }
        out.push_back(std::move(ev));
    }
}

// Compares the pairs of this step with those of the last one. Events are collected first and
// delivered at the end, triggers before solids, so no hook runs while the maps are being walked.
void World::dispatchContacts() {
    std::vector<Event> events;
    auto emit = [&events](Event::Hook hook, const PairState& s, const Collider* leaving) {
        emitPair(events, hook, s, leaving);
    };
    for (bool trigger : {true, false}) {
        auto enter = trigger ? Event::TriggerEnter : Event::CollisionEnter;
        auto stay = trigger ? Event::TriggerStay : Event::CollisionStay;
        auto exit = trigger ? Event::TriggerExit : Event::CollisionExit;
        // A pair that was kept through one missed step is still in pairs_, so when it returns it
        // gets a stay and not a second enter.
        for (const auto& [key, s] : current_)
            if (std::get<2>(key) == trigger && s.missed == 0) emit(pairs_.count(key) ? stay : enter, s, nullptr);
        for (const auto& [key, s] : pairs_) {
            if (std::get<2>(key) != trigger || current_.count(key)) continue;
            // Bullet drops a resting contact for a single step now and then; a solid contact
            // ends once it has been gone for two.
            if (!trigger && s.missed == 0) {
                // Touching in step 10 and gone in step 11, the pair is carried over with missed =
                // 1 and raises nothing. Still gone in step 12, it raises its exit and is dropped.
                // If it returns in step 12, gatherContacts makes a fresh entry with missed = 0.
                current_.emplace(key, s).first->second.missed = 1;
                continue;
            }
            emit(exit, s, nullptr);
        }
    }
    // The swap must come before dispatch: a hook that removes a collider ends up in departure,
    // which has to find and erase the pairs of this step.
    pairs_.swap(current_);
    current_.clear();
    dispatch(events);
}

void World::dispatch(std::vector<Event>& events) {
    // Exits raised by hooks (a destroyed side) wait for the events in hand.
    dispatching_ = true;
    deliver(events);
    while (!queued_.empty()) {
        // Hooks may add to queued_ during delivery, so each batch is moved into a local vector
        // first; the loop runs until no hook has added more.
        std::vector<Event> more;
        more.swap(queued_);
        deliver(more);
    }
    dispatching_ = false;
}

// Erases the matching pairs in every case, even when no exit is raised, so that a later step
// cannot report an exit for a side that has gone.
void World::departure(const std::function<bool(const PairState&)>& involved, Collider* leaving, bool raiseEvents) {
    std::vector<Event> events;
    for (auto it = pairs_.begin(); it != pairs_.end();) {
        if (!involved(it->second)) {
            ++it;
            continue;
        }
        emitPair(events, it->second.trigger ? Event::TriggerExit : Event::CollisionExit, it->second, leaving);
        it = pairs_.erase(it);
    }
    if (!raiseEvents || events.empty() || engine_.inSceneLoad()) return;
    // Called from within a hook, so the exits join the queue that the outer dispatch drains,
    // rather than overtaking events still waiting there.
    if (dispatching_) {
        queued_.insert(queued_.end(), events.begin(), events.end());
        return;
    }
    dispatch(events);
}

void World::deliver(std::vector<Event>& events) {
    std::vector<std::pair<Component*, LivenessToken>> components;
    for (Event& ev : events) {
        GameObject* object = ev.recipient.get();
        if (!object || !ev.other) continue;
        // Once destroy is called the other side is out of the game; its exit follows at the sweep.
        if (ev.otherToken && (!ev.otherToken->alive || ev.other->gameObject().destroyed())) continue;
        // Works on a copy of the component list, because a hook may add or remove components. Each
        // token is checked right before its call, so a component destroyed by an earlier hook is
        // skipped.
        components.clear();
        for (const auto& c : object->components()) components.emplace_back(c.get(), c->liveness());
        for (auto& [c, token] : components) {
            if (!token->alive || object->destroyed() || !c->isActiveAndEnabled()) continue;
            object->engine().callHook(*c, [&, c = c] {  // a throw is logged and switches c off
                switch (ev.hook) {
                    case Event::TriggerEnter: c->onTriggerEnter(*ev.other); break;
                    case Event::TriggerStay: c->onTriggerStay(*ev.other); break;
                    case Event::TriggerExit: c->onTriggerExit(*ev.other); break;
                    case Event::CollisionEnter: c->onCollisionEnter(ev.collision); break;
                    case Event::CollisionStay: c->onCollisionStay(ev.collision); break;
                    case Event::CollisionExit: c->onCollisionExit(ev.collision); break;
                }
            });
        }
    }
}

}  // namespace sky::physics_detail
