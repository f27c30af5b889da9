// Timed sequences: C++20 coroutines owned by a component and resumed by the engine's frame.
//
//   Sequence Blink::run() {
//       co_await waitSeconds(1);     // game time; stands still while the time scale is 0
//       co_await waitRealtime(2);    // unscaled time
//       co_await nextFrame();        // the next frame's update phase
//       co_await endOfFrame();       // after this frame is drawn
//       co_await fixedStep();        // after the next physics step
//       co_await waitUntil([&] { return request.done(); });  // checked every frame
//       co_await other();            // another sequence, run to its end
//   }
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>

namespace sky {

class SequenceScheduler;

enum class WaitKind { None, GameTime, RealTime, NextFrame, EndOfFrame, FixedStep, Until, Child };

class Sequence {
public:
    struct promise_type {
        SequenceScheduler* scheduler = nullptr;
        uint64_t id = 0;                       // scheduler entry of the top-level sequence
        std::coroutine_handle<> continuation;  // parent of a nested sequence
        std::exception_ptr exception;          // what its body threw; it ends there

        Sequence get_return_object() {
            return Sequence(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        // Kept for the scheduler (or the awaiting parent, which rethrows it), never terminating.
        void unhandled_exception() { exception = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Sequence() = default;
    explicit Sequence(Handle h) : handle_(h) {}
    Sequence(Sequence&& other) noexcept : handle_(other.handle_) { other.handle_ = {}; }
    Sequence& operator=(Sequence&& other) noexcept;
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;
    ~Sequence();

    Handle release() {
        Handle h = handle_;
        handle_ = {};
        return h;
    }
    explicit operator bool() const { return bool(handle_); }

    // Awaiting a sequence from another runs it as a nested step: the outer one resumes when
    // the inner one ends. Both belong to the outer one's owner.
    bool await_ready() const noexcept { return !handle_ || handle_.done(); }
    std::coroutine_handle<> await_suspend(Handle parent);
    void await_resume() {
        if (handle_ && handle_.promise().exception) std::rethrow_exception(handle_.promise().exception);
    }

private:
    Handle handle_;
};

// Identifies a started sequence, for stopping it. 0 is none.
using SequenceHandle = uint64_t;

// The awaitables. Each one registers with the scheduler of the sequence that awaits it.
struct WaitAwaiter {
    WaitKind kind;
    double seconds = 0;
    std::function<bool()> until;

    bool await_ready() const noexcept { return false; }
    void await_suspend(Sequence::Handle h);
    void await_resume() const noexcept {}
};

inline WaitAwaiter waitSeconds(double s) { return {WaitKind::GameTime, s, {}}; }
inline WaitAwaiter waitRealtime(double s) { return {WaitKind::RealTime, s, {}}; }
inline WaitAwaiter nextFrame() { return {WaitKind::NextFrame, 0, {}}; }
inline WaitAwaiter endOfFrame() { return {WaitKind::EndOfFrame, 0, {}}; }
inline WaitAwaiter fixedStep() { return {WaitKind::FixedStep, 0, {}}; }
inline WaitAwaiter waitUntil(std::function<bool()> done) { return {WaitKind::Until, 0, std::move(done)}; }

}  // namespace sky
