/*
 * Checks that the Java service starts with a VM that refuses to attach and hands out empty
 * references, and that an installed VM takes its place until setVm(nullptr) brings the refusing
 * one back.
 */
#include <gtest/gtest.h>

#include "platform/java/java.h"
#include "tests/platform/java/fake_vm.h"
#include "tests/support/test_world.h"

namespace sky::test {
namespace {

TEST(Java, DesktopHasNoVmSoAttachFails) {
    TestWorld world;
    JavaVm& vm = world.engine().service<Java>().vm();
    EXPECT_LT(vm.attachCurrentThread(), 0);
    EXPECT_FALSE(vm.findClass("com.vexa.PackageLister.PackageLister"));
    EXPECT_FALSE(vm.currentActivity());
}

TEST(Java, AFakeVmCanBeInstalledAndRemoved) {
    TestWorld world;
    auto& java = world.engine().service<Java>();
    auto fake = std::make_unique<FakeJavaVm>();
    fake->packages["com.doz."] = "com.doz.a,";
    java.setVm(std::move(fake));
    JavaRef helper = java.vm().findClass("com.vexa.PackageLister.PackageLister");
    ASSERT_TRUE(helper);
    EXPECT_EQ(javaString(java.vm().callStatic(helper, "GetPackageList", {FakeJavaVm::kActivity, std::string("com.doz.")})),
              "com.doz.a,");
    // No package list is registered for this prefix, so the fake answers with an empty value,
    // which javaString turns into an empty string.
    EXPECT_EQ(javaString(java.vm().callStatic(helper, "GetPackageList", {FakeJavaVm::kActivity, std::string("x.")})), "");
    java.setVm(nullptr);
    EXPECT_LT(java.vm().attachCurrentThread(), 0);
}

}  // namespace
}  // namespace sky::test
