// A small test pilot for the gameplay scene: flies the live plane from its start point through
// the live level's rings and lands it with the gear down in the landing zone, touching the
// plane only through the virtual inputs "H", "V", "Vertical" and "Fire1", as a player would.
// It can write what it fed as an input script that --script replays frame for frame.
#pragma once

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "flight/aeroplane_controller.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"

namespace sky::test {

class GameplayPilot : public Component {
public:
    enum class Phase { Takeoff, Route, Approach, Rollout, Stopped };

    double recordStart = 0;  // unscaled time the recording counts from
    bool record = false;

    Phase phase() const { return phase_; }
    int ringsAimed() const { return ring_; }

    void start() override {
        plane_ = engine().findWithTag("Plane");
        level_ = engine().findWithTag("Level");
        if (!plane_ || !level_) return;
        controller_ = plane_->getComponent<AeroplaneController>();
        body_ = plane_->getComponent<Rigidbody>();
        Vec3 startPos = plane_->transform().position();
        GameObject* destination = level_->child(0);
        dest_ = destination->transform().position();
        dir_ = dest_.z > startPos.z ? 1.0f : -1.0f;
        // The touchdown aim: 300 units into the runway, whose near end is 1500 before its centre.
        aim_ = Vec3(0, 2.05f, dest_.z - dir_ * 1200);
        if (GameObject* rings = level_->findChild("Rings"))
            for (const auto& r : rings->children()) rings_.push_back(r->transform().position());
        std::sort(rings_.begin(), rings_.end(), [&](Vec3 a, Vec3 b) { return a.z * dir_ < b.z * dir_; });
    }

    void update() override {
        if (!plane_ || !controller_ || phase_ == Phase::Stopped) return;
        // Controls change ten times a second, as a thumb would; the brake taps every other frame.
        if (engine().clock().frameCount % 6 == 0) steer();
        if (phase_ == Phase::Rollout) tapBrake();
    }

    // The inputs fed so far, then `brakeTail` seconds more of brake taps with the throttle closed:
    // a replay on a real clock (the window build) drifts from the recording and may still be
    // rolling where the recorded flight had stopped.
    void write(const std::string& path, double brakeTail = 20) const {
        std::vector<std::string> lines = script_;
        double at = engine().clock().unscaledTime - recordStart;
        lines.push_back("{\"at\": " + number(at) + ", \"axis\": \"Vertical\", \"value\": -1.000000}");
        bool down = brakeHeld_;
        for (double t = at; t < at + brakeTail; t += 1.0 / 30) {
            down = !down;
            lines.push_back("{\"at\": " + number(t) + ", \"button\": \"Fire1\", \"down\": " + (down ? "true" : "false") + "}");
        }
        if (down) lines.push_back("{\"at\": " + number(at + brakeTail) + ", \"button\": \"Fire1\", \"down\": false}");
        std::ofstream out(path);
        out << "[\n";
        for (size_t i = 0; i < lines.size(); ++i) out << "  " << lines[i] << (i + 1 < lines.size() ? ",\n" : "\n");
        out << "]\n";
    }

private:
    static float quantise(float v) { return std::round(std::clamp(v, -1.0f, 1.0f) * 64) / 64; }

    double stamp() const {
        // Half a frame on: the replay applies it at the start of the next frame, as here.
        return engine().clock().unscaledTime - recordStart + engine().clock().unscaledDeltaTime / 2;
    }
    static std::string number(double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%.6f", v);
        return b;
    }

    void setAxis(const char* name, float value, float& last) {
        value = quantise(value);
        if (value == last) return;
        last = value;
        engine().service<Input>().setAxis(name, value);
        if (record)
            script_.push_back("{\"at\": " + number(stamp()) + ", \"axis\": \"" + name + "\", \"value\": " + number(value) + "}");
    }
    void setBrake(bool down) {
        if (down == brakeHeld_) return;
        brakeHeld_ = down;
        Input& input = engine().service<Input>();
        down ? input.pressButton("Fire1") : input.releaseButton("Fire1");
        if (record)
            script_.push_back("{\"at\": " + number(stamp()) + ", \"button\": \"Fire1\", \"down\": " + (down ? "true" : "false") + "}");
    }

    bool grounded() const {
        for (WheelCollider* w : plane_->getComponentsInChildren<WheelCollider>())
            if (w->isGrounded()) return true;
        return false;
    }

    void steer() {
        Transform& t = plane_->transform();
        Vec3 pos = t.position();
        Vec3 v = body_->velocity();
        float kmh = glm::length(v) * 3.6f;

        Vec3 target = aim_;
        float targetThrottle = 0.55f;
        switch (phase_) {
            case Phase::Takeoff:
                targetThrottle = 1;
                if (kmh > 200) phase_ = Phase::Route;
                break;
            case Phase::Route:
                while (ring_ < int(rings_.size()) && (rings_[size_t(ring_)].z - pos.z) * dir_ < 5) ++ring_;
                if (ring_ >= int(rings_.size())) phase_ = Phase::Approach;
                else target = rings_[size_t(ring_)];
                break;
            case Phase::Approach:
                targetThrottle = 0;
                if (grounded()) phase_ = Phase::Rollout;
                break;
            case Phase::Rollout:
                targetThrottle = 0;
                if (kmh < 0.5f) phase_ = Phase::Stopped;
                break;
            case Phase::Stopped: break;
        }

        // Heading towards the target, banking at most 0.6 rad.
        Vec3 f = t.forward();
        float heading = std::atan2(f.x, f.z);
        Vec3 to = target - pos;
        float wanted = std::atan2(to.x, std::abs(to.z) < 1 ? dir_ : to.z);
        float err = std::remainder(wanted - heading, 6.2831853f);
        float bank = std::clamp(2.0f * err, -0.6f, 0.6f);
        float h = phase_ == Phase::Takeoff || phase_ == Phase::Rollout ? std::clamp(err * 2, -0.3f, 0.3f) : bank / 1.396f;

        // Height: on the glide path when approaching, else the target's height.
        float wantedY = target.y;
        if (phase_ == Phase::Approach) {
            float along = (aim_.z - pos.z) * dir_;
            wantedY = along > 0 ? 2.05f + 0.05f * along : 0.0f;
        }
        float noseUp = std::clamp(0.03f * (wantedY - pos.y) - 0.04f * v.y, -0.25f, 0.3f);
        if (phase_ == Phase::Takeoff) noseUp = 0;
        if (phase_ == Phase::Rollout) noseUp = 0;
        float vAxis = -noseUp / 1.396f;

        setAxis("H", h, lastH_);
        setAxis("V", vAxis, lastV_);
        setAxis("Vertical", std::clamp(5 * (targetThrottle - controller_->Throttle()), -1.0f, 1.0f), lastThrottle_);
    }

    void tapBrake() { setBrake(!brakeHeld_); }

    GameObject* plane_ = nullptr;
    GameObject* level_ = nullptr;
    AeroplaneController* controller_ = nullptr;
    Rigidbody* body_ = nullptr;
    Vec3 dest_{0}, aim_{0};
    float dir_ = 1;
    std::vector<Vec3> rings_;
    int ring_ = 0;
    Phase phase_ = Phase::Takeoff;
    float lastH_ = 0, lastV_ = 0, lastThrottle_ = 0;
    bool brakeHeld_ = false;
    std::vector<std::string> script_;
};

}  // namespace sky::test
