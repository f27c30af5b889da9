// Timed sequences: which clock each wait follows and what stops them.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

// Runs coroutines on a component and compares the marks they leave with the expected order. make()
// creates an object with a Runner and stores the body; the first frame calls start(), which hands
// the sequence to the engine. Later frames resume it when its wait is over, and the tests move the
// clock, deactivate or destroy the object in between. The scheduler's count shows whether a
// finished or stopped sequence was also removed.
class Runner : public Component {
public:
    std::vector<std::string> marks;
    std::function<Sequence(Runner&)> body;
    void start() override {
        if (body) startSequence(body(*this));
    }
    void mark(std::string m) { marks.push_back(std::move(m)); }
};

class SequenceTest : public ::testing::Test {
protected:
    // Setting body after addComponent works because start() waits for the next frame, so each test
    // must run one before it expects marks. Several objects may share the name "R".
    Runner& make(std::function<Sequence(Runner&)> body) {
        auto& o = world.engine().createObject("R");
        auto& r = o.addComponent<Runner>();
        r.body = std::move(body);
        return r;
    }
    test::TestWorld world;
};

// Despite its name it has a single wait, on scaled time.
Sequence waitsBothClocks(Runner& r) {
    r.mark("begin");
    co_await waitSeconds(1.0);
    r.mark("scaled");
}

Sequence waitsRealtime(Runner& r) {
    co_await waitRealtime(1.0);
    r.mark("real");
}

TEST_F(SequenceTest, FirstStepRunsAtOnce) {
    auto& r = make(waitsBothClocks);
    world.frame();  // start() runs, the first step with it
    EXPECT_EQ(r.marks, (std::vector<std::string>{"begin"}));
}

TEST_F(SequenceTest, ScaledWaitsStandStillAtTimeScaleZeroRealTimeWaitsGoOn) {
    auto& scaled = make(waitsBothClocks);
    auto& real = make(waitsRealtime);
    world.frame();
    // Time stops only after a frame has brought both sequences to their waits. The two seconds
    // that follow are longer than either wait, so only the clock each one follows makes the
    // difference.
    world.clock().timeScale = 0;
    world.runFor(2.0);
    EXPECT_EQ(scaled.marks.size(), 1u);
    EXPECT_EQ(real.marks, (std::vector<std::string>{"real"}));
    world.clock().timeScale = 1;
    world.runFor(1.05);
    EXPECT_EQ(scaled.marks.back(), "scaled");
}

TEST_F(SequenceTest, ScaledWaitEndsOnTheFrameItsTimeIsReached) {
    auto& r = make(waitsBothClocks);
    world.frame();
    double startedAt = world.clock().time;
    while (r.marks.size() < 2) world.frame();
    // The lower bound allows for rounding only. The upper one allows one and a half frames of 1/60
    // s, since a wait can end only on a frame.
    EXPECT_GE(world.clock().time - startedAt, 1.0 - 1e-9);
    EXPECT_LT(world.clock().time - startedAt, 1.0 + 1.5 / 60.0);
}

Sequence frameSteps(Runner& r) {
    uint64_t f0 = r.engine().clock().frameCount;
    co_await nextFrame();
    r.mark("next+" + std::to_string(r.engine().clock().frameCount - f0));
    co_await endOfFrame();
    r.mark("end+" + std::to_string(r.engine().clock().frameCount - f0));
    co_await fixedStep();
    // Records whether the sequence resumes within the fixed step or once it is over; the test
    // expects the latter.
    r.mark(r.engine().clock().inFixedStep ? "fixed-inside" : "fixed-after");
}

TEST_F(SequenceTest, NextFrameEndOfFrameAndFixedStep) {
    auto& r = make(frameSteps);
    world.runFrames(3);
    EXPECT_EQ(r.marks, (std::vector<std::string>{"next+1", "end+1", "fixed-after"}));
}

Sequence inner(Runner& r) {
    r.mark("inner-begin");
    co_await nextFrame();
    r.mark("inner-end");
}

Sequence outer(Runner& r) {
    // Awaiting another sequence runs it at once and holds this one until it has ended, so
    // "outer-after" must follow "inner-end".
    co_await inner(r);
    r.mark("outer-after");
    co_await waitSeconds(0.5);
    r.mark("outer-end");
}

TEST_F(SequenceTest, NestedSequencesRunToTheirEnd) {
    auto& r = make(outer);
    world.runFor(1.0);
    EXPECT_EQ(r.marks, (std::vector<std::string>{"inner-begin", "inner-end", "outer-after", "outer-end"}));
    EXPECT_EQ(world.engine().scheduler().count(), 0u);
}

Sequence forever(Runner& r) {
    for (;;) {
        r.mark("tick");
        co_await nextFrame();
    }
}

TEST_F(SequenceTest, DeactivationStopsSequencesButDisablingDoesNot) {
    auto& r = make(forever);
    world.frame();
    r.setEnabled(false);
    world.runFrames(3);
    // One tick from the first frame and three from the frames run while disabled.
    EXPECT_EQ(r.marks.size(), 4u);  // disabled: still ticking
    r.gameObject().setActive(false);
    world.runFrames(3);
    EXPECT_EQ(r.marks.size(), 4u);
    EXPECT_EQ(world.engine().scheduler().count(), 0u);
}

TEST_F(SequenceTest, DestroyStopsSequences) {
    auto& r = make(forever);
    world.frame();
    // Only the scheduler is checked after this, because r belongs to the destroyed object.
    world.engine().destroy(r.gameObject());
    world.runFrames(3);
    EXPECT_EQ(world.engine().scheduler().count(), 0u);
}

Sequence stopsItself(Runner& r) {
    r.mark("a");
    // Deactivation cannot cut off code that is already running, so "b" is still marked; the
    // sequence is dropped at the co_await and "never" is not reached.
    r.gameObject().setActive(false);
    r.mark("b");  // runs on to its next wait
    co_await nextFrame();
    r.mark("never");
}

TEST_F(SequenceTest, ASequenceThatDeactivatesItsOwnObjectEndsAtItsNextWait) {
    auto& r = make(stopsItself);
    world.runFrames(3);
    EXPECT_EQ(r.marks, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(world.engine().scheduler().count(), 0u);
}

}  // namespace
}  // namespace sky
