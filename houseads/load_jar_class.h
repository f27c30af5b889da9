// The bridge to the app's Android helper class "com.vexa.PackageLister.PackageLister": installed
// packages, display density and toasts, reached through the engine's Java seam. Its handles
// are fetched lazily and kept per engine; without a VM every call takes its fallback.
#pragma once

#include <string>

#include "platform/core/engine.h"
#include "platform/core/object.h"
#include "platform/java/java.h"

namespace sky {

class LoadJarClass : public Component {
public:
    static std::string FetchAllPackages(const std::string& searchString, Engine& engine);
    static int GetDensity(Engine& engine);
    static void DisplayToastMessage(const std::string& inString, Engine& engine);
    static void msgCancelation(Engine& engine);

    void awake() override;

    void DebugTimer() const;           // nothing calls it
    float CalculateIntensity() const;  // 0..1 pulse over 0.52 s; nothing calls it

    static constexpr const char* kClassName = "com.vexa.PackageLister.PackageLister";

private:
    static void InstanceFetch(Engine& engine);
    static void Debugger(Engine& engine, const std::string& Message);
};

// The bridge's static state, one per engine.
class LoadJarClassState : public Service {
public:
    using Service::Service;
    JavaRef act;
    JavaRef loaderJava;
    bool isReady = false;
    bool isLogEnabled = false;
};

// Nearest whole number, halves to even (441.5 -> 442, 440.5 -> 440).
int roundHalfToEven(double value);

}  // namespace sky
