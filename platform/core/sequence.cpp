/*
 * Runs coroutine sequences on behalf of components and resumes them when their waits are over.
 * start gives a sequence an entry and runs its first step; each wait then records in that entry
 * which frame to continue and when. The three resume methods at the end check the waits at their
 * point of the frame. A nested sequence shares the entry of its root. An entry can vanish while
 * its code runs, so methods look it up again by id instead of keeping references.
 */
#include "platform/core/sequence.h"

#include "platform/core/clock.h"
#include "platform/core/object.h"
#include "platform/core/sequence_scheduler.h"

namespace sky {

// ---- Sequence

Sequence& Sequence::operator=(Sequence&& other) noexcept {
    if (this != &other) {
        // The old frame is destroyed before the new one is taken, and other is emptied so that a
        // single Sequence owns the frame.
        if (handle_) handle_.destroy();
        handle_ = other.handle_;
        other.handle_ = {};
    }
    return *this;
}

Sequence::~Sequence() {
    if (handle_) handle_.destroy();
}

std::coroutine_handle<> Sequence::await_suspend(Handle parent) {
    // With the root's scheduler and id, a wait inside the nested sequence lands in the root's
    // entry.
    auto& child = handle_.promise();
    child.scheduler = parent.promise().scheduler;
    child.id = parent.promise().id;
    child.continuation = parent;
    return handle_;  // run the nested sequence now; it hands control back when it ends
}

std::coroutine_handle<> Sequence::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
    // A root has no continuation; the no-op handle then returns control to whoever called resume.
    if (auto parent = h.promise().continuation) return parent;
    return std::noop_coroutine();
}

void WaitAwaiter::await_suspend(Sequence::Handle h) {
    auto& promise = h.promise();
    if (promise.scheduler) promise.scheduler->wait(promise.id, h, kind, seconds, std::move(until));
}

// ---- SequenceScheduler

SequenceScheduler::~SequenceScheduler() { stopAll(); }

// Returns 0 for an empty sequence and for one that ended within its first step.
SequenceHandle SequenceScheduler::start(Component& owner, Sequence sequence) {
    if (!sequence) return 0;
    auto entry = std::make_unique<Entry>();
    entry->id = nextId_++;
    entry->owner = &owner;
    entry->ownerAlive = owner.liveness();
    entry->root = sequence.release();
    entry->current = entry->root;
    entry->root.promise().scheduler = this;
    entry->root.promise().id = entry->id;
    Entry& e = *entry;
    // Copied because resume may free the entry that e refers to.
    uint64_t id = e.id;
    entries_.emplace(id, std::move(entry));
    resume(e);  // the first step runs at once
    return entries_.count(id) ? id : 0;
}

void SequenceScheduler::wait(uint64_t id, std::coroutine_handle<> current, WaitKind kind, double seconds,
                             std::function<bool()> until) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    Entry& e = *it->second;
    // This may be a nested frame, while root stays the outermost one. A wait of 0.5 seconds begun
    // at time 10 gets the wake time 10.5.
    e.current = current;
    e.kind = kind;
    e.frame = clock_.frameCount;
    e.until = std::move(until);
    if (kind == WaitKind::GameTime) e.wake = clock_.time + seconds;
    if (kind == WaitKind::RealTime) e.wake = clock_.unscaledTime + seconds;
}

void SequenceScheduler::resume(Entry& e) {
    uint64_t id = e.id;
    // wait overwrites None. If it is still None after the step, nothing would ever wake the
    // sequence, so it is finished.
    e.kind = WaitKind::None;
    e.running = true;
    e.current.resume();
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    Entry& after = *it->second;
    after.running = false;
    if (after.root.done() && after.root.promise().exception) fault(id, after.root.promise().exception);
    else if (after.cancelled || after.root.done() || after.kind == WaitKind::None) finish(id);
}

void SequenceScheduler::fault(uint64_t id, std::exception_ptr exception) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    // Read before finish, which destroys the entry. The callback then runs with the sequence
    // already gone.
    Component* owner = it->second->ownerAlive && it->second->ownerAlive->alive ? it->second->owner : nullptr;
    finish(id);
    if (!owner || !onFault) return;
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        onFault(*owner, e.what());
    } catch (...) {
        onFault(*owner, "unknown exception");
    }
}

void SequenceScheduler::finish(uint64_t id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    // Taken out of the map before the frame is destroyed, so destructors in the frame that call
    // stop with this id find nothing.
    std::unique_ptr<Entry> e = std::move(it->second);
    entries_.erase(it);
    e->root.destroy();  // destroys nested frames held by its awaiting temporaries too
}

void SequenceScheduler::stop(SequenceHandle handle) {
    auto it = entries_.find(handle);
    if (it == entries_.end()) return;
    // A running frame must not be destroyed under its own code, so it is only marked.
    if (it->second->running) {
        it->second->cancelled = true;  // ends at its next wait
        return;
    }
    finish(handle);
}

void SequenceScheduler::stopOwnedBy(const Component& owner) {
    // Ids are collected first because stop erases from entries_.
    std::vector<uint64_t> ids;
    for (auto& [id, e] : entries_)
        if (e->owner == &owner) ids.push_back(id);
    for (uint64_t id : ids) stop(id);
}

void SequenceScheduler::stopAll() {
    std::vector<uint64_t> ids;
    for (auto& [id, e] : entries_) ids.push_back(id);
    for (uint64_t id : ids) stop(id);
}

bool SequenceScheduler::dueInFrame(const Entry& e) const {
    if (e.frame >= clock_.frameCount) return false;  // never in the frame that started the wait
    switch (e.kind) {
        case WaitKind::NextFrame: return true;
        // The tolerance absorbs rounding: ten steps of 0.1 add up to 0.9999999999999999 and still
        // reach a wake time of 1.
        case WaitKind::GameTime: return clock_.time >= e.wake - 1e-9;
        case WaitKind::RealTime: return clock_.unscaledTime >= e.wake - 1e-9;
        case WaitKind::Until: return !e.until || e.until();
        default: return false;
    }
}

void SequenceScheduler::resumeKind(bool (SequenceScheduler::*due)(const Entry&) const) {
    std::vector<uint64_t> ids;
    ids.reserve(entries_.size());
    // Works on a snapshot, so sequences started during the loop wait for the next pass and ended
    // ones are skipped.
    for (auto& [id, e] : entries_) ids.push_back(id);
    for (uint64_t id : ids) {
        auto it = entries_.find(id);
        if (it == entries_.end()) continue;
        Entry& e = *it->second;
        if (e.cancelled || e.running) continue;
        // Tested before the wait condition runs, so a condition that uses its owner is not called
        // after the owner's death.
        if (!e.ownerAlive || !e.ownerAlive->alive) {
            finish(id);
            continue;
        }
        bool isDue = false;
        try {
            isDue = (this->*due)(e);
        } catch (...) {  // a wait condition that throws ends its sequence like its body would
            fault(id, std::current_exception());
            continue;
        }
        if (isDue) resume(e);
    }
}

void SequenceScheduler::resumeFrame() { resumeKind(&SequenceScheduler::dueInFrame); }
void SequenceScheduler::resumeFixedStep() { resumeKind(&SequenceScheduler::dueFixed); }
void SequenceScheduler::resumeEndOfFrame() { resumeKind(&SequenceScheduler::dueEndOfFrame); }

}  // namespace sky
