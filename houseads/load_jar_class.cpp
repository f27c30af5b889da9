/*
 * Reaches static methods of a Java helper class through the engine's Java service. Every public
 * static call begins with InstanceFetch, which creates the carrier object if needed and caches the
 * activity and class handles in LoadJarClassState. Calls that find a handle missing return a
 * fallback or do nothing. Progress messages pass through Debugger and appear only while
 * isLogEnabled is set.
 */
#include "houseads/load_jar_class.h"

#include <climits>
#include <cmath>
#include <numbers>

#include "platform/core/log.h"
#include "platform/core/text_units.h"
#include "platform/device/device.h"
#include "platform/net/log_text.h"

namespace sky {

int roundHalfToEven(double value) {
    // NaN and infinities give 0. The limits below matter as well, since converting a double
    // outside int's range is undefined.
    if (!std::isfinite(value)) return 0;
    double floor = std::floor(value);
    double diff = value - floor;
    double r = floor;
    // fmod keeps the sign of its first argument, hence the test against 0 rather than 1. For -2.5
    // the floor is -3 and fmod gives -1, so the result is -2; for -1.5 the floor -2 is even and
    // stays.
    if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0)) r = floor + 1;
    if (r >= double(INT_MAX)) return INT_MAX;
    if (r <= double(INT_MIN)) return INT_MIN;
    return int(r);
}

void LoadJarClass::awake() {
    // The first component to wake sets the flag; one that wakes with it already set removes its
    // own game object.
    auto& state = engine().service<LoadJarClassState>();
    if (state.isReady)
        engine().destroy(gameObject());
    else
        state.isReady = true;
}

void LoadJarClass::Debugger(Engine& engine, const std::string& Message) {
    if (engine.service<LoadJarClassState>().isLogEnabled) Log::info(Message);
}

void LoadJarClass::InstanceFetch(Engine& engine) {
    auto& state = engine.service<LoadJarClassState>();
    Debugger(engine, "Running InstanceFetch..");
    if (!state.isReady) {
        GameObject& object = engine.createObject("JarLoaderObj");
        object.addComponent<LoadJarClass>();
        state.isReady = true;
    }
    // Only a complete pair counts as cached; with either handle missing, the next call looks both
    // up again.
    if (state.act && state.loaderJava) return;
    JavaVm& vm = engine.service<Java>().vm();
    if (vm.attachCurrentThread() < 0) {
        Debugger(engine, "Failed to attach current thread to Java (Dalvik) VM");
        return;
    }
    state.act = vm.currentActivity();
    state.loaderJava = vm.findClass(kClassName);
}

// An empty result can mean that Java returned no text or that the bridge was not ready.
std::string LoadJarClass::FetchAllPackages(const std::string& searchString, Engine& engine) {
    InstanceFetch(engine);
    auto& state = engine.service<LoadJarClassState>();
    std::string result;
    if (state.loaderJava && state.act)
        result = javaString(engine.service<Java>().vm().callStatic(state.loaderJava, "GetPackageList",
                                                                   {state.act, searchString}));
    else
        Debugger(engine, "The class is not ready");
    Debugger(engine, result.empty() ? std::string("list empty") : "debug: " + logText(result));
    return result;
}

int LoadJarClass::GetDensity(Engine& engine) {
    InstanceFetch(engine);
    Debugger(engine, "Getting display density..");
    auto& state = engine.service<LoadJarClassState>();
    if (state.act && state.loaderJava) {
        JavaValue value = engine.service<Java>().vm().callStatic(state.loaderJava, "GetDensity", {state.act});
        // A reply of any other type falls through to the device's own dpi, as a missing handle
        // does.
        if (const auto* density = std::get_if<int32_t>(&value)) return *density;
    }
    Debugger(engine, "Failed to get display density!");
    return roundHalfToEven(engine.service<Device>().dpi());
}

void LoadJarClass::DisplayToastMessage(const std::string& inString, Engine& engine) {
    InstanceFetch(engine);
    auto& state = engine.service<LoadJarClassState>();
    if (!state.loaderJava) {
        Debugger(engine, "The Java class wasn't ready when displaying a toast!");
        return;
    }
    engine.service<Java>().vm().callStatic(state.loaderJava, "DisplayToast", {state.act, inString, int32_t(5)});
    Debugger(engine, "Toast has been popped!");
}

void LoadJarClass::msgCancelation(Engine& engine) {
    InstanceFetch(engine);
    auto& state = engine.service<LoadJarClassState>();
    if (state.loaderJava) engine.service<Java>().vm().callStatic(state.loaderJava, "canceltoast", {});
}

void LoadJarClass::DebugTimer() const {
    Debugger(engine(), "Timing before cancelation " + formatNumber(float(engine().clock().deltaTime)));
}

float LoadJarClass::CalculateIntensity() const {
    double t = engine().clock().time;
    // Starts at 1 when t is 0, falls to 0 at 0.26 and is back at 1 at 0.52.
    return float(0.5 + 0.5 * std::cos(2 * std::numbers::pi * t / 0.52));
}

}  // namespace sky
