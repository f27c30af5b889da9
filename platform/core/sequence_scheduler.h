// Runs the timed sequences of one engine: who owns each, what it waits for, when it resumes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/ref.h"
#include "platform/core/sequence.h"

namespace sky {

struct Clock;
class Component;

class SequenceScheduler {
public:
    explicit SequenceScheduler(const Clock& clock) : clock_(clock) {}
    ~SequenceScheduler();

    SequenceHandle start(Component& owner, Sequence sequence);
    void stop(SequenceHandle handle);
    void stopOwnedBy(const Component& owner);
    void stopAll();
    bool running(SequenceHandle handle) const { return entries_.count(handle) > 0; }
    size_t count() const { return entries_.size(); }

    // The frame's resumption points.
    void resumeFrame();        // next frame, game-time, real-time and until waits
    void resumeFixedStep();    // after a physics step
    void resumeEndOfFrame();   // after the frame is drawn

    // Told when a sequence's body throws (or its wait condition does); the sequence has ended.
    std::function<void(Component& owner, std::string_view what)> onFault;

    // Called by the awaitables.
    void wait(uint64_t id, std::coroutine_handle<> current, WaitKind kind, double seconds, std::function<bool()> until);

private:
    struct Entry {
        uint64_t id = 0;
        Component* owner = nullptr;
        LivenessToken ownerAlive;
        Sequence::Handle root;
        std::coroutine_handle<> current;
        WaitKind kind = WaitKind::None;
        double wake = 0;
        uint64_t frame = 0;
        std::function<bool()> until;
        bool running = false;
        bool cancelled = false;
    };

    void resume(Entry& entry);
    void finish(uint64_t id);
    void fault(uint64_t id, std::exception_ptr exception);
    void resumeKind(bool (SequenceScheduler::*due)(const Entry&) const);
    bool dueInFrame(const Entry& e) const;
    bool dueFixed(const Entry& e) const { return e.kind == WaitKind::FixedStep; }
    bool dueEndOfFrame(const Entry& e) const { return e.kind == WaitKind::EndOfFrame; }

    const Clock& clock_;
    std::map<uint64_t, std::unique_ptr<Entry>> entries_;  // ordered by start
    uint64_t nextId_ = 1;
};

}  // namespace sky
