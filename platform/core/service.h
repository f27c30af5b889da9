// Engine services: one instance of each per engine, created on first use.
// A module that must act at a fixed moment of the frame overrides the matching hook.
#pragma once

namespace sky {

class Engine;

// When each service's frame hooks run, lower first, in one list so that the frame's readers of
// input can be seen in order. Services not named here run at Default, in creation order.
enum class ServiceOrder : int {
    HostEvents = -300,      // window and device events (tests put a held finger here)
    InputScript = -200,     // scripted input, before Input latches the frame's presses
    AdOverlayInput = -160,  // taps on ad overlays, before the UI pointer sees them
    UiPointer = -150,       // pointer on the UI, before Input latches
    Input = -100,           // latches keys, buttons and axes for the frame
    Default = 0,
    AudioMixer = 900,
    Renderer = 1000,        // after every other service's render hook
};

class Service {
public:
    explicit Service(Engine& engine) : engine_(engine) {}
    virtual ~Service() = default;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    Engine& engine() const { return engine_; }

    // Lower runs first within a hook; see ServiceOrder.
    virtual int order() const { return int(ServiceOrder::Default); }

    virtual void readInput() {}                   // frame step 2
    virtual void physicsStep(double /*dt*/) {}    // inside a fixed step, after fixedUpdate
    virtual void beforeUpdate() {}                // before update(): polling of outside work
    virtual void render() {}                      // frame step 7
    virtual void sceneUnloaded() {}               // after the old scene's objects are gone

private:
    Engine& engine_;
};

}  // namespace sky
