// Engine services: one instance of each per engine, created on first use.
// A module that must act at a fixed moment of the frame overrides the matching hook.
#pragma once

namespace sky {

class Engine;

class Service {
public:
    explicit Service(Engine& engine) : engine_(engine) {}
    virtual ~Service() = default;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    Engine& engine() const { return engine_; }

    // Lower runs first within a hook.
    virtual int order() const { return 0; }

    virtual void readInput() {}                   // frame step 2
    virtual void physicsStep(double /*dt*/) {}    // inside a fixed step, after fixedUpdate
    virtual void beforeUpdate() {}                // before update(): polling of outside work
    virtual void render() {}                      // frame step 7
    virtual void sceneUnloaded() {}               // after the old scene's objects are gone

private:
    Engine& engine_;
};

}  // namespace sky
