// State that belongs to one engine (log, services, single instances), the one rule for throws
// out of game code, and the lookup indexes.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

// Logs through the static Log, which names no engine; the engine running the frame decides where
// the line goes.
class Talker : public Component {
public:
    std::string line;
    void update() override { Log::info(line); }
};

TEST(EngineLog, TwoEnginesEndedInEitherOrderEachKeepTheirLog) {
    for (bool olderFirst : {true, false}) {
        SCOPED_TRACE(olderFirst ? "older ends first" : "newer ends first");
        // Held by pointer so that either world can be ended first, whatever the order of creation.
        auto a = std::make_unique<test::TestWorld>();
        auto b = std::make_unique<test::TestWorld>();
        a->engine().createObject("A").addComponent<Talker>().line = "from a";
        b->engine().createObject("B").addComponent<Talker>().line = "from b";
        a->frame();
        b->frame();
        EXPECT_EQ(a->log.texts(), std::vector<std::string>{"from a"});  // not b's capture, though it is newer
        EXPECT_EQ(b->log.texts(), std::vector<std::string>{"from b"});
        auto& gone = olderFirst ? a : b;
        auto& kept = olderFirst ? b : a;
        gone.reset();
        // Drops the line from the earlier frame, so the check sees just what is logged after the
        // other engine has gone.
        kept->log.clear();
        kept->frame();
        EXPECT_EQ(kept->log.texts(), std::vector<std::string>{olderFirst ? "from b" : "from a"});
    }
}

TEST(EngineLog, AnEngineCanBeGivenItsOwnSink) {
    // A capture outside the engine, there to show that lines from an engine with its own sink do
    // not reach it as well.
    LogCapture outer;
    Engine engine;
    std::vector<std::string> own;
    engine.setLogSink([&](LogLevel, std::string_view text) { own.emplace_back(text); });
    engine.createObject("T").addComponent<Talker>().line = "mine";
    engine.frame(1.0 / 60);
    EXPECT_EQ(own, std::vector<std::string>{"mine"});
    EXPECT_TRUE(outer.lines().empty());
}

// ---- throws out of game code

enum class Throw { None, Awake, Start, Update, FixedUpdate, LateUpdate, SequenceAtOnce, SequenceLater, NestedSequence, WaitCondition, BoundCall, Trigger, OnDisable };

// Throws from the one place that where names, and does nothing special while it is None. The
// sequence cases are started from start(), so where has to be set before the first frame runs it.
class Thrower : public Component {
public:
    Throw where = Throw::None;
    int updates = 0;
    void boom(Throw here) {
        if (where == here) throw std::runtime_error("boom");
    }
    void awake() override { boom(Throw::Awake); }
    void start() override {
        boom(Throw::Start);
        if (where == Throw::SequenceAtOnce) startSequence(atOnce());
        if (where == Throw::SequenceLater) startSequence(later());
        if (where == Throw::NestedSequence) startSequence(outer());
        if (where == Throw::WaitCondition) startSequence(waiting());
    }
    void update() override {
        ++updates;
        boom(Throw::Update);
    }
    void fixedUpdate() override { boom(Throw::FixedUpdate); }
    void lateUpdate() override { boom(Throw::LateUpdate); }
    void onDisable() override { boom(Throw::OnDisable); }
    void onTriggerEnter(Collider&) override { boom(Throw::Trigger); }
    void Press() { boom(Throw::BoundCall); }

    // The co_return is not reached, but it makes this a coroutine. Without it the throw would
    // leave the plain call in start() and no sequence would exist.
    Sequence atOnce() {
        throw std::runtime_error("boom");
        co_return;
    }
    // Throws after a wait, when the engine resumes the sequence, so start() has long returned and
    // cannot pass the error on.
    Sequence later() {
        co_await waitSeconds(0.1);
        throw std::runtime_error("boom");
    }
    Sequence inner() {
        co_await nextFrame();
        throw std::runtime_error("boom");
    }
    // The error of inner() has to come out of this co_await; if it were swallowed, the line below
    // would be logged and spoil the exact log check.
    Sequence outer() {
        co_await inner();
        Log::info("never reached");
    }
    Sequence waiting() {
        // Here the condition throws and not the sequence body. The return type is written out
        // because a lambda without a return statement would count as void.
        co_await waitUntil([]() -> bool { throw std::runtime_error("boom"); });
    }
};

// Stands on another object and counts frames, to show that a throw elsewhere does not cut the
// update pass short.
class Counter : public Component {
public:
    int updates = 0;
    void update() override { ++updates; }
};

TEST(ThrowPolicy, AThrowLogsOneErrorSwitchesThatComponentOffAndTheFrameGoesOn) {
    // OnDisable is left out, as it has a test of its own below.
    const Throw cases[] = {Throw::Awake,         Throw::Start,          Throw::Update,        Throw::FixedUpdate,
                           Throw::LateUpdate,    Throw::SequenceAtOnce, Throw::SequenceLater, Throw::NestedSequence,
                           Throw::WaitCondition, Throw::BoundCall,     Throw::Trigger};
    for (Throw where : cases) {
        SCOPED_TRACE(int(where));
        test::TestWorld world;
        // Registered before the load, since the scene names the types. The method entry lets the
        // button's "Thrower.Press" find its target.
        world.engine().registry().add<Thrower>("Thrower").method("Press", &Thrower::Press);
        world.engine().registry().add<Counter>("Counter");
        // Bad and Ball are given no position, so the ball's sphere starts inside the trigger box
        // and the Trigger case needs no movement.
        world.loadJson(R"({"objects":[{"name":"Bad","components":[{"type":"Thrower"},
                {"type":"BoxCollider","isTrigger":true,"size":[10,10,10]}]},
            {"name":"Ball","components":[{"type":"Rigidbody"},{"type":"SphereCollider","radius":0.5}]},
            {"name":"Good","components":[{"type":"Counter"}]},
            {"name":"Canvas","components":[{"type":"Canvas"}],"children":[
                {"name":"Go","components":[{"type":"Button","onClick":[{"target":"@/Bad","call":"Thrower.Press"}]}]}]}]})");
        // Set after the load: the scene's awake pass has run with None; Awake is tested below.
        auto& bad = world.component<Thrower>("/Bad");
        bad.where = where;
        if (where == Throw::Awake) {
            // where is set before the component is added, because adding it to a live object runs
            // awake().
            auto late = std::make_unique<Thrower>();
            late->where = Throw::Awake;
            world.engine().createObject("Late").addComponent(std::move(late));
        }
        world.frame();
        // The first frame has run start() by now, so the press meets a component that is fully set
        // up.
        if (where == Throw::BoundCall) world.press("/Canvas/Go");
        world.runFor(0.5);
        const char* path = where == Throw::Awake ? "core: /Late: Thrower: boom" : "core: /Bad: Thrower: boom";
        // The whole log is compared: one line per throw, even though update, fixedUpdate and
        // lateUpdate would throw again in each later frame if the component stayed on.
        EXPECT_EQ(world.log.texts(), std::vector<std::string>{path})
            << (world.log.texts().empty() ? "" : world.log.texts().front());
        EXPECT_EQ(world.log.lines().front().level, LogLevel::Error);
        Thrower& failed = where == Throw::Awake ? *world.get("/Late").getComponent<Thrower>() : bad;
        EXPECT_FALSE(failed.enabled());
        // One frame above plus 0.5 s at 60 frames a second makes 31.
        EXPECT_EQ(world.component<Counter>("/Good").updates, 31);  // every frame ran on
    }
}

TEST(ThrowPolicy, AThrowingOnDisableWhileSwitchedOffForAThrowIsOneMoreLine) {
    test::TestWorld world;
    auto& t = world.engine().createObject("T").addComponent<Thrower>();
    // Runs start() while where is still None, so the next frame's throw comes from update() alone.
    world.frame();
    t.where = Throw::Update;
    world.frame();
    // Thrower is not registered in this world, so the line says "component" where the test above
    // shows the type's name.
    EXPECT_EQ(world.log.count("core: /T: component: boom"), 1u);
    // The throw has switched it off; it is switched on again so that destroying the object has an
    // onDisable to run.
    t.setEnabled(true);
    t.where = Throw::OnDisable;
    world.engine().destroy(t.gameObject());
    world.frame();  // the sweep runs onDisable, which throws: logged, and the sweep finishes
    EXPECT_EQ(world.log.count("core: /T: component: boom"), 2u);
    EXPECT_EQ(world.engine().findPath("/T", true), nullptr);
}

// ---- services and single instances

std::vector<std::string>* ended = nullptr;

// The three services write their names to the list behind ended as they are destroyed, so that
// pointer must be set before an engine that holds them goes.
struct First : Service {
    using Service::Service;
    ~First() override { ended->push_back("First"); }
};
// Asks for First in its own constructor, so First is finished earlier and has to outlive it.
struct Second : Service {
    explicit Second(Engine& e) : Service(e) { e.service<First>(); }  // needs First, made inside
    ~Second() override { ended->push_back("Second"); }
};
// Reports a different order(), which must have no say in the order of destruction.
struct Third : Service {
    using Service::Service;
    ~Third() override { ended->push_back("Third"); }
    int order() const override { return int(ServiceOrder::Input); }
};

TEST(EngineServices, DestroyedInReverseCreationOrder) {
    std::vector<std::string> order;
    ended = &order;
    {
        // The inner scope ends the engine while the list is still in place, and the pointer is
        // cleared after that.
        Engine engine;
        engine.service<Third>();
        engine.service<Second>();  // makes First before it is done itself
    }
    ended = nullptr;
    // Creation finished in the order Third, First, Second, and the list is the reverse. Second
    // goes before the First it depends on.
    EXPECT_EQ(order, (std::vector<std::string>{"Second", "First", "Third"}));
}

class Solo : public Component {};

TEST(EngineServices, OneInstancePerEngineFirstWinsAndEmptiesWhenDestroyed) {
    test::TestWorld a, b;
    auto& first = a.engine().createObject("One").addComponent<Solo>();
    auto& second = a.engine().createObject("Two").addComponent<Solo>();
    EXPECT_TRUE(a.engine().claimSingleton(first));
    // A later claim is refused and does not replace the holder; what happens to the refused
    // component is left to its caller.
    EXPECT_FALSE(a.engine().claimSingleton(second));
    EXPECT_EQ(a.engine().singleton<Solo>().get(), &first);
    EXPECT_FALSE(b.engine().singleton<Solo>());  // the other engine has its own
    // Destruction is completed by the frame below, after which the place reads as empty and the
    // second component can claim it.
    a.engine().destroy(first.gameObject());
    a.frame();
    EXPECT_FALSE(a.engine().singleton<Solo>());
    EXPECT_TRUE(a.engine().claimSingleton(second));
}

// ---- lookups

class Base : public Component {};
// Left and Right share a base that is not registered itself, so searches for Base have to find
// components by their derived types.
class Left : public Base {};
class Right : public Base {};

std::vector<std::string> paths(const std::vector<GameObject*>& objects) {
    std::vector<std::string> out;
    for (GameObject* o : objects) out.push_back(o->path());
    return out;
}
// One entry per component, so an object carrying two matching components gives its path twice.
template <class T>
std::vector<std::string> paths(const std::vector<T*>& components) {
    std::vector<std::string> out;
    for (T* c : components) out.push_back(c->gameObject().path());
    return out;
}

TEST(EngineLookups, IndexesFollowEveryChangeAndKeepSceneOrder) {
    test::TestWorld world;
    auto& r = world.engine().registry();
    r.add<Left>("Left");
    r.add<Right>("Right");
    world.loadJson(R"({"objects":[
        {"name":"A","tag":"T","components":[{"type":"Right"}]},
        {"name":"B","children":[{"name":"B1","tag":"T","components":[{"type":"Left"},{"type":"Right"}]},
                                {"name":"B2","tag":"T","active":false,"components":[{"type":"Left"}]}]},
        {"name":"C","tag":"U","components":[{"type":"Left"}]}]})");
    Engine& e = world.engine();
    // Each step states the tagged objects, the active Base components, and those with inactive
    // ones included. The single-result lookups are held to the first entry of the matching list,
    // or to nothing when it is empty.
    auto check = [&](const char* step, std::vector<std::string> tagged, std::vector<std::string> bases,
                     std::vector<std::string> allBases) {
        SCOPED_TRACE(step);
        EXPECT_EQ(paths(e.findAllWithTag("T")), tagged);
        EXPECT_EQ(e.findWithTag("T") ? e.findWithTag("T")->path() : "", tagged.empty() ? "" : tagged.front());
        EXPECT_EQ(paths(e.findAll<Base>()), bases);
        EXPECT_EQ(paths(e.findAll<Base>(true)), allBases);
        Base* first = e.findFirst<Base>();
        EXPECT_EQ(first ? first->gameObject().path() : "", bases.empty() ? "" : bases.front());
    };
    // B2 is inactive, so it is missing from the tag search and appears just in the last list. B1
    // appears twice for its Left and its Right.
    check("loaded", {"/A", "/B/B1"}, {"/A", "/B/B1", "/B/B1", "/C"}, {"/A", "/B/B1", "/B/B1", "/B/B2", "/C"});
    EXPECT_EQ(e.findAll<Left>().size(), 2u);
    EXPECT_EQ(e.findAll<Right>().size(), 2u);

    world.get("/B/B2").setActive(true);
    // Retagging takes A out of the tag index but must leave it in the component index.
    world.get("/A").setTag("U");
    check("shown and retagged", {"/B/B1", "/B/B2"}, {"/A", "/B/B1", "/B/B1", "/B/B2", "/C"},
          {"/A", "/B/B1", "/B/B1", "/B/B2", "/C"});

    // C gains the tag and then moves, so the next check covers a change of tag and of place in the
    // same step.
    world.get("/C").setTag("T");
    world.get("/C").setParent(&world.get("/B"));  // now /B/C, after B2
    world.get("/A").setParent(&world.get("/B/B1"));  // now /B/B1/A, before B2
    check("moved", {"/B/B1", "/B/B2", "/B/C"}, {"/B/B1", "/B/B1", "/B/B1/A", "/B/B2", "/B/C"},
          {"/B/B1", "/B/B1", "/B/B1/A", "/B/B2", "/B/C"});

    // D is built in code, without the loader, and its tag and component must reach the indexes all
    // the same.
    GameObject& made = e.createObject("D");
    made.setTag("T");
    made.addComponent<Right>();
    e.keepAcrossLoads(made);  // survivors come first in scene order
    check("made at run time", {"/D", "/B/B1", "/B/B2", "/B/C"}, {"/D", "/B/B1", "/B/B1", "/B/B1/A", "/B/B2", "/B/C"},
          {"/D", "/B/B1", "/B/B1", "/B/B1/A", "/B/B2", "/B/C"});

    e.destroy(world.get("/B/B1"));  // hidden at once, with its child
    // Destroys the component and not its object: B2 keeps its place in the tag list but leaves
    // both component lists.
    e.destroy(*world.get("/B/B2").getComponent<Left>());
    check("destroyed", {"/D", "/B/B2", "/B/C"}, {"/D", "/B/C"}, {"/D", "/B/C"});
    // The results were already right before the sweep; this makes sure that the removal itself
    // upsets nothing.
    world.frame();
    check("swept", {"/D", "/B/B2", "/B/C"}, {"/D", "/B/C"}, {"/D", "/B/C"});

    // The load drops the old scene and keeps D, so stale entries for B2 or C would show up in the
    // tag list or in the name lookups below.
    world.loadJson(R"({"objects":[{"name":"E","tag":"T"}]})");
    check("next scene", {"/D", "/E"}, {"/D"}, {"/D"});
    EXPECT_EQ(e.find("E")->path(), "/E");
    EXPECT_EQ(e.find("B2"), nullptr);
}

}  // namespace
}  // namespace sky
