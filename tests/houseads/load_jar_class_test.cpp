/*
 * Drives the LoadJarClass calls against a FakeJavaVm, which records each attach and each Java call
 * made through it. A first call sets up the Java handles and an engine object named JarLoaderObj;
 * later calls reuse both, while a failed attach is tried again by the next call. The ready flag
 * and the log switch sit in a LoadJarClassState service, so they outlast a scene load that drops
 * the object. Calls that cannot reach Java return a fallback instead: an empty package list, or
 * the density taken from the Device service.
 */
#include "houseads/load_jar_class.h"
#include "platform/device/device.h"
#include "tests/houseads/houseads_fixture.h"

namespace sky::test {
namespace {

// World with the bridge types registered, a fake VM in place and debug lines switched on, because
// the tests compare log texts.
struct Bridge {
    Bridge() {
        registerHouseads(world.engine().registry());
        auto vm = std::make_unique<FakeJavaVm>();
        // The raw pointer has to be taken before the move below, which leaves vm null; after that
        // it is just a view for settings and recorded calls.
        fake = vm.get();
        world.engine().service<Java>().setVm(std::move(vm));
        state().isLogEnabled = true;
    }
    LoadJarClassState& state() { return world.engine().service<LoadJarClassState>(); }
    Engine& engine() { return world.engine(); }
    TestWorld world;
    FakeJavaVm* fake = nullptr;
};

TEST(LoadJarClass, ListsPackagesThroughTheHelperClassAndKeepsItsHandles) {
    Bridge b;
    b.fake->packages["com.quillorn."] = "com.quillorn.a,com.quillorn.b,";
    EXPECT_EQ(LoadJarClass::FetchAllPackages("com.quillorn.", b.engine()), "com.quillorn.a,com.quillorn.b,");
    EXPECT_EQ(LoadJarClass::FetchAllPackages("com.doz.", b.engine()), "");
    EXPECT_EQ(b.fake->attaches, 1);  // handles are kept after the first set-up
    ASSERT_EQ(b.fake->calls.size(), 2u);
    EXPECT_EQ(b.fake->calls[0].method, "GetPackageList");
    EXPECT_EQ(b.fake->calls[0].args, (std::vector<JavaValue>{FakeJavaVm::kActivity, std::string("com.quillorn.")}));
    EXPECT_EQ(b.world.log.texts(), (std::vector<std::string>{"Running InstanceFetch..", "debug: com.quillorn.a,com.quillorn.b,",
                                                             "Running InstanceFetch..", "list empty"}));
    EXPECT_EQ(b.engine().findAll<LoadJarClass>().size(), 1u);
    EXPECT_EQ(b.engine().find("JarLoaderObj")->name(), "JarLoaderObj");
}

TEST(LoadJarClass, WithoutAVmEveryCallFallsBackAndRetriesTheSetUp) {
    Bridge b;
    b.fake->attachResult = -1;
    // 441.5 and, further down, 440.5 are both exact halves: they go to the even neighbours 442 and
    // 440, so plain rounding up would fail the second check.
    b.engine().service<Device>().setDpi(441.5f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(LoadJarClass::FetchAllPackages("com.doz.", b.engine()), "");
    EXPECT_EQ(b.fake->attaches, 3);
    EXPECT_EQ(LoadJarClass::GetDensity(b.engine()), 442);
    b.engine().service<Device>().setDpi(440.5f);
    EXPECT_EQ(LoadJarClass::GetDensity(b.engine()), 440);
    LoadJarClass::DisplayToastMessage("hi", b.engine());
    LoadJarClass::msgCancelation(b.engine());
    EXPECT_TRUE(b.fake->calls.empty());
    // One failed attach per call: three fetches, two density reads, one toast and one cancel make
    // 7.
    EXPECT_EQ(b.world.log.count("Failed to attach current thread to Java (Dalvik) VM"), 7u);
    EXPECT_TRUE(b.world.log.contains("The class is not ready"));
    EXPECT_TRUE(b.world.log.contains("Failed to get display density!"));
    EXPECT_TRUE(b.world.log.contains("The Java class wasn't ready when displaying a toast!"));
    EXPECT_EQ(b.engine().findAll<LoadJarClass>().size(), 1u);  // the object is made once
}

TEST(LoadJarClass, DensityAndToastsGoToTheHelperClass) {
    Bridge b;
    b.fake->density = 420;
    EXPECT_EQ(LoadJarClass::GetDensity(b.engine()), 420);
    LoadJarClass::DisplayToastMessage("Saved!", b.engine());
    LoadJarClass::msgCancelation(b.engine());
    ASSERT_EQ(b.fake->calls.size(), 3u);
    EXPECT_EQ(b.fake->calls[1].method, "DisplayToast");
    EXPECT_EQ(b.fake->calls[1].args, (std::vector<JavaValue>{FakeJavaVm::kActivity, std::string("Saved!"), int32_t(5)}));
    EXPECT_EQ(b.fake->calls[2].method, "canceltoast");
    EXPECT_TRUE(b.fake->calls[2].args.empty());
    EXPECT_TRUE(b.world.log.contains("Toast has been popped!"));
}

TEST(LoadJarClass, DebugLinesStaySilentWhileLoggingIsOff) {
    Bridge b;
    b.state().isLogEnabled = false;
    // With the attach failing, both calls below would log if the switch were on, so an empty log
    // proves the switch.
    b.fake->attachResult = -1;
    LoadJarClass::FetchAllPackages("com.doz.", b.engine());
    LoadJarClass::GetDensity(b.engine());
    EXPECT_TRUE(b.world.log.texts().empty());
}

TEST(LoadJarClass, ASecondBridgeObjectRemovesItselfOnCreation) {
    Bridge b;
    LoadJarClass::FetchAllPackages("com.doz.", b.engine());
    b.world.loadJson(R"({"scene":"Later","objects":[{"name":"Bridge","components":[{"type":"LoadJarClass"}]}]})");
    b.world.frame();
    EXPECT_EQ(b.world.find("/Bridge"), nullptr);
    // Readiness lives in the service and not in the object, so the scene load leaves it set.
    EXPECT_TRUE(b.state().isReady);
    // The scene load dropped JarLoaderObj; the bridge is not set up again.
    LoadJarClass::FetchAllPackages("com.doz.", b.engine());
    EXPECT_EQ(b.world.find("JarLoaderObj"), nullptr);
}

TEST(LoadJarClass, RoundsHalvesToEven) {
    // Ties go to the even neighbour, also below zero: -0.5 gives 0 and -1.5 gives -2. 440.49 and
    // 440.51 are no ties and go to the nearest whole number.
    const std::pair<double, int> cases[] = {{441.5, 442}, {440.5, 440}, {440.49, 440}, {440.51, 441}, {-0.5, 0}, {-1.5, -2}, {96, 96}};
    for (auto [in, out] : cases) EXPECT_EQ(roundHalfToEven(in), out) << in;
}

}  // namespace
}  // namespace sky::test
