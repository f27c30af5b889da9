// The engine rules components lean on: hook order, scene replacement, destroy, lookups.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

// Records every hook it gets into a shared journal, as "Name.hook".
std::vector<std::string>* journal = nullptr;

// The fixture's scenes switch on one of these flags through JSON, so a hook calls back into the
// engine at the very moment under test. Each hook notes itself before it acts, so its entry stands
// in the journal even when the action throws, and it comes before the entries of the hooks that
// the action sets off.
class Probe : public Component {
public:
    std::string label;
    bool hideNext = false;         // hides the next sibling in awake
    bool destroySelfInAwake = false;
    bool surviveInAwake = false;
    bool throwInAwake = false;
    bool stopTimeInStep = false;
    bool createInOnDisable = false;
    bool surviveInOnDestroy = false;
    // Read from the scene as an object path such as "@/Level1"; left unset, awake shows nothing.
    Ref<GameObject> showInAwake;
    std::string loadOnStart;
    std::string loadNowInUpdate;

    // Without a label the entry takes the object's name, so most scenes need only name their
    // objects. With no journal set, hooks run silently.
    void note(const char* hook) {
        if (journal) journal->push_back((label.empty() ? gameObject().name() : label) + "." + hook);
    }
    void awake() override {
        note("awake");
        if (destroySelfInAwake) engine().destroy(gameObject());
        if (surviveInAwake) engine().keepAcrossLoads(gameObject());
        if (showInAwake) showInAwake->setActive(true);
        if (throwInAwake) throw std::runtime_error("broken");
        if (hideNext) {
            auto* parent = gameObject().parent();
            if (parent) {
                // Written as i + 1 < count so that a last child, which has no next sibling, hides
                // nothing and the index stays in range.
                for (size_t i = 0; i + 1 < parent->childCount(); ++i)
                    if (parent->child(i) == &gameObject()) parent->child(i + 1)->setActive(false);
            } else {
                // A root has no parent to ask for its siblings, so they come from the engine's
                // list of roots.
                auto roots = engine().roots();
                for (size_t i = 0; i + 1 < roots.size(); ++i)
                    if (roots[i] == &gameObject()) roots[i + 1]->setActive(false);
            }
        }
    }
    void onEnable() override { note("onEnable"); }
    void start() override {
        note("start");
        if (!loadOnStart.empty()) engine().loadScene(loadOnStart);
    }
    void fixedUpdate() override {
        note("fixedUpdate");
        if (stopTimeInStep) engine().clock().timeScale = 0;
    }
    void update() override {
        note("update");
        // The exchange empties the field before the load call is entered, so this probe asks for
        // the load once and not again on its next update.
        if (!loadNowInUpdate.empty()) engine().loadSceneNow(std::exchange(loadNowInUpdate, ""));
    }
    void onDisable() override {
        note("onDisable");
        // The object's name and the label are both "Late" because awake and onEnable already run
        // inside addComponent, before the label is assigned. Either way the entries begin with
        // "Late.".
        if (createInOnDisable) engine().createObject("Late").addComponent<Probe>().label = "Late";
    }
    void onDestroy() override {
        note("onDestroy");
        if (surviveInOnDestroy) engine().keepAcrossLoads(gameObject());
    }
    void setLabel(std::string value) { label = std::move(value); }
};

class LifecycleTest : public ::testing::Test {
protected:
    // Must run before a scene is loaded: the names given here are the JSON keys that the scenes
    // use, and hooks called during the load need the journal already in place.
    void SetUp() override {
        journal = &events;
        world.engine().registry().add<Probe>("Probe")
            .field("label", &Probe::label)
            .field("hideNext", &Probe::hideNext)
            .field("destroySelfInAwake", &Probe::destroySelfInAwake)
            .field("surviveInAwake", &Probe::surviveInAwake)
            .field("throwInAwake", &Probe::throwInAwake)
            .field("stopTimeInStep", &Probe::stopTimeInStep)
            .field("createInOnDisable", &Probe::createInOnDisable)
            .field("surviveInOnDestroy", &Probe::surviveInOnDestroy)
            .field("showInAwake", &Probe::showInAwake)
            .field("loadNowInUpdate", &Probe::loadNowInUpdate)
            .field("loadOnStart", &Probe::loadOnStart)
            .method("setLabel", &Probe::setLabel);
    }
    // The world is destroyed after this, together with the fixture. With the pointer cleared,
    // hooks that run at that point record nothing.
    void TearDown() override { journal = nullptr; }

    // Keeps the journal's order, so back() on the result is the latest call of that hook. The dot
    // in the pattern makes the whole hook name match and not just its ending.
    std::vector<std::string> only(const std::string& hook) const {
        std::vector<std::string> out;
        for (auto& e : events)
            if (e.ends_with("." + hook)) out.push_back(e);
        return out;
    }
    // Gives the first occurrence, or events.size() when there is none. In a "less than" check a
    // missing left entry therefore fails, while a missing right entry counts as later than all
    // recorded ones.
    size_t indexOf(const std::string& e) const {
        auto it = std::find(events.begin(), events.end(), e);
        return it == events.end() ? events.size() : size_t(it - events.begin());
    }

    std::vector<std::string> events;
    test::TestWorld world;
    test::TempDir dir;
};

// A1 asks for the load in its start. The request must leave scene A in place for the rest of that
// frame and swap the scenes in the next.
TEST_F(LifecycleTest, SceneReplacementDisablesTheOldSceneBeforeAnyAwakeOfTheNew) {
    test::writeFile(dir.path() / "B.json", R"({"scene":"B","objects":[{"name":"B1","components":[{"type":"Probe"}]},
        {"name":"B2","components":[{"type":"Probe"}]}]})");
    std::string next = (dir.path() / "B.json").string();
    world.loadJson(R"({"scene":"A","objects":[
        {"name":"A1","components":[{"type":"Probe","loadOnStart":")" + next + R"("}]},
        {"name":"A2","components":[{"type":"Probe"}]}]})");
    world.frame();  // starts run; the load is requested
    EXPECT_EQ(world.engine().sceneName(), "A");  // takes effect next frame
    // Drops the awake, start and update entries of scene A, so that the next frame's journal opens
    // with the swap itself.
    events.clear();
    world.frame();
    EXPECT_EQ(world.engine().sceneName(), "B");
    // Two objects with two hooks each on both sides of the swap make eight entries. All of the old
    // scene is disabled before the first onDestroy, while the new scene runs awake and onEnable
    // object by object.
    std::vector<std::string> head(events.begin(), events.begin() + 8);
    EXPECT_EQ(head, (std::vector<std::string>{"A1.onDisable", "A2.onDisable", "A1.onDestroy", "A2.onDestroy",
                                              "B1.awake", "B1.onEnable", "B2.awake", "B2.onEnable"}));
    // start of every new component before the first step of the new scene
    EXPECT_LT(indexOf("B2.start"), indexOf("B1.fixedUpdate"));
}

// First hides Hidden from within its own awake, before Hidden's turn comes, and Off is inactive
// from the file. Both are passed over by the load, and each gets its awake inside the
// setActive(true) that shows it later.
TEST_F(LifecycleTest, AwakeOnlyForObjectsActiveAtTheirTurn) {
    world.loadJson(R"({"objects":[
        {"name":"First","components":[{"type":"Probe","hideNext":true}]},
        {"name":"Hidden","components":[{"type":"Probe"}]},
        {"name":"Off","active":false,"components":[{"type":"Probe"}]},
        {"name":"Last","components":[{"type":"Probe"}]}]})");
    EXPECT_EQ(only("awake"), (std::vector<std::string>{"First.awake", "Last.awake"}));
    world.get("/Off").setActive(true);
    EXPECT_EQ(only("awake").back(), "Off.awake");
    world.get("/Hidden").setActive(true);
    EXPECT_EQ(only("awake").back(), "Hidden.awake");
}

TEST_F(LifecycleTest, StartRunsBeforeTheFirstStepAndUpdateOnce) {
    world.loadJson(R"({"objects":[{"name":"P","components":[{"type":"Probe"}]}]})");
    EXPECT_TRUE(only("start").empty());
    world.frame();
    ASSERT_EQ(only("start").size(), 1u);
    EXPECT_LT(indexOf("P.start"), indexOf("P.fixedUpdate"));
    EXPECT_LT(indexOf("P.start"), indexOf("P.update"));
    // Five more frames must not add a second start.
    world.runFrames(5);
    EXPECT_EQ(only("start").size(), 1u);
}

// One second of running gives 50 fixed steps of 0.02 s but 60 updates, one for each frame. A time
// scale of 0 stops the steps and leaves the updates going.
TEST_F(LifecycleTest, FixedStepsFollowScaledTime) {
    world.loadJson(R"({"objects":[{"name":"P","components":[{"type":"Probe"}]}]})");
    world.runFor(1.0);
    EXPECT_EQ(only("fixedUpdate").size(), 50u);
    // Without this the 50 steps and 60 updates of the first second would be counted again below.
    events.clear();
    world.clock().timeScale = 0;
    world.runFor(1.0);
    EXPECT_TRUE(only("fixedUpdate").empty());
    EXPECT_EQ(only("update").size(), 60u);
}

TEST_F(LifecycleTest, DestroyHidesAtOnceAndSweepsAfterUpdate) {
    world.loadJson(R"({"objects":[{"name":"Gone","tag":"T","components":[{"type":"Probe"}]},
        {"name":"Kept","tag":"T"}]})");
    world.frame();
    GameObject* gone = world.find("Gone");
    ASSERT_TRUE(gone);
    // The two Refs show when the object and its component really go, since they test false
    // afterwards. The raw pointer must not be used once the sweep has run.
    Ref<GameObject> ref(gone);
    Ref<Probe> probe(gone->getComponent<Probe>());
    // From here name and tag lookups skip the object, so the tag search moves on to Kept, although
    // the object itself still exists.
    world.engine().destroy(*gone);
    EXPECT_EQ(world.find("Gone"), nullptr);
    EXPECT_EQ(world.engine().findWithTag("T")->name(), "Kept");
    EXPECT_TRUE(ref);  // still there until the sweep
    // Cleared after destroy, so the two entries expected below must come from the next frame and
    // not from the destroy call. That frame must also give the object no step and no update before
    // the sweep.
    events.clear();
    world.frame();
    EXPECT_FALSE(ref);
    EXPECT_FALSE(probe);
    EXPECT_EQ(events, (std::vector<std::string>{"Gone.onDisable", "Gone.onDestroy"}));
}

// The object is destroyed before it was enabled, so neither onEnable nor its counterpart onDisable
// is called, and onDestroy alone follows awake. The second frame gives a wrongly kept start a
// chance to show.
TEST_F(LifecycleTest, ACopyDestroyedInItsOwnAwakeNeverStarts) {
    world.loadJson(R"({"objects":[{"name":"Copy","components":[{"type":"Probe","destroySelfInAwake":true}]}]})");
    world.runFrames(2);
    EXPECT_EQ(events, (std::vector<std::string>{"Copy.awake", "Copy.onDestroy"}));
}

// Inner is not switched off itself; it is inactive through its parent Holder. Showing Holder is
// enough to make it visible to lookups, and it then comes before Second, as in the file.
TEST_F(LifecycleTest, FindByTagAndNameSeeOnlyActiveObjects) {
    world.loadJson(R"({"objects":[
        {"name":"Holder","active":false,"children":[{"name":"Inner","tag":"Plane"}]},
        {"name":"Second","tag":"Plane"}]})");
    EXPECT_EQ(world.engine().findWithTag("Plane")->name(), "Second");
    EXPECT_EQ(world.find("Inner"), nullptr);
    EXPECT_EQ(world.find("/Holder/Inner"), nullptr);
    // The second argument makes the path lookup include inactive objects.
    EXPECT_NE(world.engine().findPath("/Holder/Inner", true), nullptr);
    world.get("/Holder").setActive(true);
    EXPECT_EQ(world.engine().findWithTag("Plane")->name(), "Inner");
    EXPECT_EQ(world.engine().findAllWithTag("Plane").size(), 2u);
}

// Only a change of state calls hooks: the second of the two setActive(false) calls adds nothing to
// the journal.
TEST_F(LifecycleTest, SettingTheSameActiveStateCallsNothing) {
    world.loadJson(R"({"objects":[{"name":"P","components":[{"type":"Probe"}]}]})");
    events.clear();
    world.get("/P").setActive(true);
    EXPECT_TRUE(events.empty());
    world.get("/P").setActive(false);
    world.get("/P").setActive(false);
    EXPECT_EQ(events, (std::vector<std::string>{"P.onDisable"}));
}

// Keep is the only object here with a Probe, so an empty journal means that the survivor was
// neither disabled nor woken or enabled a second time by the load.
TEST_F(LifecycleTest, SurvivorsAreKeptAcrossLoads) {
    world.loadJson(R"({"objects":[{"name":"Keep","components":[{"type":"Probe"}]},{"name":"Drop"}]})");
    world.engine().keepAcrossLoads(world.get("/Keep"));
    events.clear();
    world.loadJson(R"({"objects":[{"name":"New"}]})");
    EXPECT_TRUE(events.empty());
    EXPECT_NE(world.find("Keep"), nullptr);
    EXPECT_EQ(world.find("Drop"), nullptr);
    EXPECT_NE(world.find("New"), nullptr);
}

// The call to keepAcrossLoads comes while the load is still waking the roots one after another. It
// must not make that walk skip the root that follows.
TEST_F(LifecycleTest, ARootThatSurvivesLoadsInItsAwakeDoesNotHideTheNextRoot) {
    world.loadJson(R"({"objects":[{"name":"Service","components":[{"type":"Probe","surviveInAwake":true}]},
        {"name":"Next","components":[{"type":"Probe"}]}]})");
    EXPECT_EQ(only("awake"), (std::vector<std::string>{"Service.awake", "Next.awake"}));
    world.frame();
    EXPECT_EQ(only("start").size(), 2u);
}

// Level1 is inactive when its turn comes, and Systems shows it only later. Its awake then runs
// inside that of Systems, hence the order of the two entries, and both get their start in the next
// frame.
TEST_F(LifecycleTest, AnObjectPassedOverInactiveAwakesWhenALaterAwakeShowsIt) {
    world.loadJson(R"({"objects":[
        {"name":"Level1","active":false,"components":[{"type":"Probe"}]},
        {"name":"Systems","components":[{"type":"Probe","showInAwake":"@/Level1"}]}]})");
    EXPECT_EQ(only("awake"), (std::vector<std::string>{"Systems.awake", "Level1.awake"}));
    world.frame();
    EXPECT_EQ(only("start").size(), 2u);
}

// The exception must not leave the load or stop the objects after it. The log line is made of the
// object's path, the component's type and the exception's text.
TEST_F(LifecycleTest, AThrowingAwakeIsLoggedAndTheRestOfTheSceneWakes) {
    world.loadJson(R"({"objects":[{"name":"Broken","components":[{"type":"Probe","throwInAwake":true}]},
        {"name":"After","components":[{"type":"Probe"}]},{"name":"Off","active":false,"components":[{"type":"Probe"}]}]})");
    EXPECT_TRUE(world.log.contains("core: /Broken: Probe: broken"));
    EXPECT_FALSE(world.engine().inSceneLoad());
    EXPECT_EQ(only("awake").back(), "After.awake");
    // Shows that waking an object by activation still works after a load in which an awake threw.
    world.get("/Off").setActive(true);
    EXPECT_EQ(only("awake").back(), "Off.awake");
}

// The first of the ten steps sets the time scale to 0, and the other nine must then not run,
// although their time was already part of this frame.
TEST_F(LifecycleTest, StoppingTimeInAStepEndsTheFramesRemainingSteps) {
    world.loadJson(R"({"objects":[{"name":"P","components":[{"type":"Probe","stopTimeInStep":true}]}]})");
    world.engine().frame(0.2);  // ten steps' worth of time
    EXPECT_EQ(only("fixedUpdate").size(), 1u);
}

// Swapping scenes inside the call would destroy the Probe whose update is still running, so even
// loadSceneNow only takes effect in the next frame when a hook calls it.
TEST_F(LifecycleTest, LoadingNowFromAHookWaitsForTheNextFrame) {
    test::writeFile(dir.path() / "B.json", R"({"scene":"B","objects":[{"name":"B1","components":[{"type":"Probe"}]}]})");
    world.loadJson(R"({"scene":"A","objects":[{"name":"A1","components":[{"type":"Probe","loadNowInUpdate":")" +
                   (dir.path() / "B.json").string() + R"("}]}]})");
    world.frame();
    EXPECT_EQ(world.engine().sceneName(), "A");
    world.frame();
    EXPECT_EQ(world.engine().sceneName(), "B");
}

// While the old scene is being left, A creates an object in onDisable and K asks to be kept in
// onDestroy. Neither may reach the new scene: Late goes without a single hook, and K's request is
// refused with a log line.
TEST_F(LifecycleTest, ObjectsMadeWhileASceneIsLeftGoWithItWithoutHooks) {
    world.loadJson(R"({"objects":[{"name":"A","components":[{"type":"Probe","createInOnDisable":true}]},
        {"name":"K","components":[{"type":"Probe","surviveInOnDestroy":true}]}]})");
    events.clear();
    world.loadJson(R"({"objects":[]})");
    for (const auto& e : events) EXPECT_FALSE(e.starts_with("Late.")) << e;
    // Inactive objects are included in both lookups, so a null result means the object is gone and
    // not merely hidden.
    EXPECT_EQ(world.engine().findPath("/Late", true), nullptr);
    EXPECT_EQ(world.engine().findPath("/K", true), nullptr);
    EXPECT_TRUE(world.log.contains("core: /K cannot survive a load from a scene being left"));
}

TEST_F(LifecycleTest, DestroyStopsSequencesAndHooksAtOnce) {
    world.loadJson(R"({"objects":[{"name":"P","components":[{"type":"Probe"}]}]})");
    world.frame();
    auto* probe = world.get("/P").getComponent<Probe>();
    // The probe is passed as a parameter because a coroutine keeps its parameters in its own
    // frame. A capture would live in the temporary lambda, which is gone by the time the sequence
    // resumes in a later frame.
    probe->startSequence([](Probe& p) -> Sequence {
        for (;;) {
            p.note("tick");
            co_await nextFrame();
        }
    }(*probe));
    // Destroys the component and not its object: /P can still be found, but no longer reports a
    // Probe.
    world.engine().destroy(*probe);
    EXPECT_EQ(world.get("/P").getComponent<Probe>(), nullptr);
    // Drops the ticks so far, so a sequence resumed in the next frame would show up as a new
    // "P.tick".
    events.clear();
    world.frame();
    EXPECT_EQ(events, (std::vector<std::string>{"P.onDisable", "P.onDestroy"}));
}

// Each new engine becomes the current one, and destroying an older engine must not disturb that.
// The test goes without the fixture, whose world has an engine of its own.
TEST(Engines, CurrentIsALiveEngineWhateverOrderTheyGo) {
    auto a = std::make_unique<Engine>();
    auto b = std::make_unique<Engine>();
    EXPECT_EQ(&Engine::current(), b.get());
    a.reset();
    EXPECT_EQ(&Engine::current(), b.get());
    auto c = std::make_unique<Engine>();
    b.reset();
    EXPECT_EQ(&Engine::current(), c.get());
}

// Outside a load, awake and onEnable run before addComponent returns, while start still waits for
// the next frame.
TEST_F(LifecycleTest, ComponentsAddedAtRunTimeAwakeAtOnce) {
    world.loadJson(R"({"objects":[]})");
    GameObject& o = world.engine().createObject("Made");
    o.addComponent<Probe>();
    EXPECT_EQ(events, (std::vector<std::string>{"Made.awake", "Made.onEnable"}));
    world.frame();
    EXPECT_EQ(only("start").size(), 1u);
}

// A disabled component gets neither steps nor updates, and no onDestroy either, since it stays on
// its object. Enabling it again calls onEnable inside setEnabled.
TEST_F(LifecycleTest, DisablingAComponentStopsItsHooksOnly) {
    world.loadJson(R"({"objects":[{"name":"P","components":[{"type":"Probe"}]}]})");
    world.frame();
    auto* p = world.get("/P").getComponent<Probe>();
    events.clear();
    p->setEnabled(false);
    world.runFrames(3);
    EXPECT_EQ(events, (std::vector<std::string>{"P.onDisable"}));
    p->setEnabled(true);
    EXPECT_EQ(events.back(), "P.onEnable");
}

}  // namespace
}  // namespace sky
