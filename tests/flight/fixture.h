// A plane rig for the flight tests: a free body without gravity (so the pose only changes
// through what the flight model does), its HUD objects, three wheels, and a stick that
// calls Move with fixed values every physics step, as the pilot input would.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "flight/aeroplane_controller.h"
#include "flight/aeroplane_user_control_4axis.h"
#include "flight/register.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/physics/register.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"
#include "platform/animation/animation.h"
#include "platform/render/register.h"
#include "tests/support/test_world.h"

namespace sky::test {

inline void registerFlightTypes(Registry& registry) {
    if (!registry.find("Rigidbody")) registerPhysics(registry);
    if (!registry.find("Animation")) registerAnimation(registry);
    if (!registry.find("MeshRenderer")) registerRender(registry);
    if (!registry.find("AeroplaneController")) registerFlight(registry);
}

// Calls Move each step with what the test set, like the pilot input does.
class Stick : public Component {
public:
    float roll = 0, pitch = 0, yaw = 0, throttle = 0;
    bool airBrakes = false;
    float speedBeforeMove = 0;  // |velocity| the step's Move saw
    void fixedUpdate() override {
        auto* plane = gameObject().getComponent<AeroplaneController>();
        speedBeforeMove = glm::length(gameObject().getComponent<Rigidbody>()->velocity());
        plane->Move(roll, pitch, yaw, throttle, airBrakes);
    }
};

inline std::string wheelJson(const std::string& name, const std::string& tag, const std::string& clip,
                             const std::string& position) {
    return R"({ "name": ")" + name + R"(", "tag": ")" + tag + R"(", "position": )" + position +
           R"(, "components": [ { "type": "WheelCollider" }, { "type": "Animation", "clips": { ")" + clip +
           R"(": { "length": 1, "keys": [ { "t": 0, "position": )" + position + R"( },
               { "t": 1, "position": [0, 0, 0] } ] } } } ] })";
}

// `extraRoots` goes into the scene's object list (a ground box, say).
inline std::string rigJson(const std::string& extraRoots = "", const std::string& pilot = "") {
    return R"({ "objects": [
      { "name": "Plane", "tag": "Plane", "components": [
          { "type": "Rigidbody", "mass": 1, "drag": 0.01, "angularDrag": 0.1, "useGravity": false },
          { "type": "AeroplaneController", "AltitudeText": "@/HUD/Alt", "Wheelupbutton": "@/HUD/Up",
            "Wheeldownbutton": "@/HUD/Down", "CameraWheel": "@/HUD/WheelView", "brakeButton": "@/HUD/Brake" })" +
           pilot + R"( ],
        "children": [
          { "name": "Body", "components": [ { "type": "BoxCollider", "size": [2, 2, 10] } ] },
          )" + wheelJson("Nose", "frontwheel", "FrontWheel", "[0, -1, 3]") + ",\n" +
           wheelJson("Left", "leftwheel", "RearLeftWheel", "[-1.5, -1, -1]") + ",\n" +
           wheelJson("Right", "rightwheel", "RearRight", "[1.5, -1, -1]") + R"( ] },
      { "name": "HUD", "components": [ { "type": "Canvas" } ], "children": [
          { "name": "Alt", "components": [ { "type": "Text" } ] },
          { "name": "Up", "components": [ { "type": "Button", "onClick": [
              { "target": "@/Plane", "call": "AeroplaneController.Landingwheel" } ] } ] },
          { "name": "Down", "components": [ { "type": "Button", "onClick": [
              { "target": "@/Plane", "call": "AeroplaneController.Landingwheeldown" } ] } ] },
          { "name": "WheelView" },
          { "name": "Brake" } ] } )" +
           (extraRoots.empty() ? "" : ",\n" + extraRoots) + " ] }";
}

// A static box whose top face is at y = 0.
inline const char* kGround = R"({ "name": "Ground", "position": [0, -1, 0],
    "components": [ { "type": "BoxCollider", "size": [4000, 2, 4000] } ] })";

class PlaneRig : public ::testing::Test {
protected:
    void load(const std::string& extraRoots = "", bool withStick = true, const std::string& pilot = "") {
        registerFlightTypes(world.engine().registry());
        world.frameDt = 0.02;  // one physics step a frame
        world.loadJson(rigJson(extraRoots, pilot));
        plane = &world.get("/Plane");
        controller = plane->getComponent<AeroplaneController>();
        body = plane->getComponent<Rigidbody>();
        if (withStick) stick = &plane->addComponent<Stick>();
    }
    // Puts the plane where the next step's Move will see it, moving along its nose.
    void place(float y, Vec3 velocity = {0, 0, 0}, Quat rotation = Quat(1, 0, 0, 0)) {
        plane->transform().setPosition({0, y, 0});
        plane->transform().setRotation(rotation);
        body->setVelocity(velocity);
        body->setAngularVelocity({0, 0, 0});
    }
    void step(int n = 1) { world.runFrames(n); }
    bool shown(const std::string& path) { return world.get(path).activeSelf(); }
    Input& input() { return world.engine().service<Input>(); }

    TestWorld world;
    GameObject* plane = nullptr;
    AeroplaneController* controller = nullptr;
    Rigidbody* body = nullptr;
    Stick* stick = nullptr;
};

}  // namespace sky::test
