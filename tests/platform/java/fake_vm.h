// A Java VM for tests that plays the app's helper class com.vexa.PackageLister.PackageLister:
// its four static methods with their argument and result types, and a record of every call.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/java/java.h"

namespace sky::test {

class FakeJavaVm : public JavaVm {
public:
    static constexpr JavaRef kActivity{7};
    static constexpr JavaRef kHelper{42};

    struct CallRecord {
        std::string method;
        std::vector<JavaValue> args;
    };

    int attachResult = 0;
    bool hasHelper = true;
    // Answers of GetPackageList by prefix; an absent prefix answers null.
    std::map<std::string, std::string> packages;
    int32_t density = 480;
    int attaches = 0;
    std::vector<CallRecord> calls;

    int attachCurrentThread() override {
        ++attaches;
        return attachResult;
    }
    JavaRef currentActivity() override { return kActivity; }
    JavaRef findClass(const std::string& name) override {
        return hasHelper && name == "com.vexa.PackageLister.PackageLister" ? kHelper : JavaRef{};
    }
    JavaValue callStatic(JavaRef cls, const std::string& method, const std::vector<JavaValue>& args) override {
        calls.push_back({method, args});
        if (cls != kHelper) return {};
        if (method == "GetPackageList" && args.size() == 2 && args[0] == JavaValue(kActivity)) {
            const auto* prefix = std::get_if<std::string>(&args[1]);
            if (auto it = prefix ? packages.find(*prefix) : packages.end(); it != packages.end()) return it->second;
            return {};
        }
        if (method == "GetDensity" && args.size() == 1 && args[0] == JavaValue(kActivity)) return density;
        return {};  // DisplayToast(act, text, 5) and canceltoast() return nothing
    }
};

}  // namespace sky::test
