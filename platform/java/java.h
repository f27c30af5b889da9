// The Java interop seam: attach to a VM, the current activity, class lookup, static calls.
// The desktop has no VM, so attaching fails and callers stay idle; tests install a fake VM.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/service.h"

namespace sky {

// A handle to a Java object or class; 0 is none.
struct JavaRef {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const JavaRef&) const = default;
};

// An argument or result of a static call. monostate: void, or a null object.
using JavaValue = std::variant<std::monostate, bool, int32_t, float, std::string, JavaRef>;

class JavaVm {
public:
    virtual ~JavaVm() = default;
    // Attaches the calling thread; negative on failure.
    virtual int attachCurrentThread() = 0;
    // The activity the engine's player class publishes; none when there is none.
    virtual JavaRef currentActivity() = 0;
    // The class of that fully qualified name ("com.example.Thing"); none when absent.
    virtual JavaRef findClass(const std::string& name) = 0;
    virtual JavaValue callStatic(JavaRef cls, const std::string& method, const std::vector<JavaValue>& args) = 0;
};

// The VM of a machine without Java: every attach fails.
class NoJavaVm : public JavaVm {
public:
    int attachCurrentThread() override { return -1; }
    JavaRef currentActivity() override { return {}; }
    JavaRef findClass(const std::string&) override { return {}; }
    JavaValue callStatic(JavaRef, const std::string&, const std::vector<JavaValue>&) override { return {}; }
};

class Java : public Service {
public:
    explicit Java(Engine& engine) : Service(engine), vm_(std::make_unique<NoJavaVm>()) {}

    JavaVm& vm() { return *vm_; }
    void setVm(std::unique_ptr<JavaVm> vm) { vm_ = vm ? std::move(vm) : std::make_unique<NoJavaVm>(); }

private:
    std::unique_ptr<JavaVm> vm_;
};

// The string in a result, or empty when it holds none (a null or void result).
inline std::string javaString(const JavaValue& value) {
    const auto* s = std::get_if<std::string>(&value);
    return s ? *s : std::string();
}

}  // namespace sky
