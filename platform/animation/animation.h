// Keyframed clips of an object's local position and rotation, played forwards or backwards.
// State only: the clip drives the transform in update(); whatever draws the object follows it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"

namespace sky {

struct AnimationKey {
    float t = 0;                    // seconds from the clip's start
    std::optional<Vec3> position;   // local; absent: the object's pose when the player woke
    std::optional<Quat> rotation;   // local; given in scene files as Euler degrees
};

struct AnimationClip {
    float length = 0;               // seconds
    std::vector<AnimationKey> keys; // in time order
};

class Animation : public Component {
public:
    std::map<std::string, AnimationClip> clips;

    // Plays a clip, stopping any other of this player. A clip already playing goes on from
    // where it stands; otherwise it starts at its beginning, or at its end when its speed is
    // negative. Unknown names leave everything as it is, with a log line.
    void play(const std::string& name);
    // Takes effect at once, also on a clip that is playing.
    void setSpeed(const std::string& name, float speed);
    void stop();

    bool isPlaying() const { return !playing_.empty(); }
    bool isPlaying(const std::string& name) const { return playing_ == name; }
    float speed(const std::string& name) const;
    float time(const std::string& name) const;  // where the clip stands, seconds

    void awake() override;
    void update() override;

    // Pose of a clip at time t (clamped to the clip), from the rest pose for absent channels.
    void sample(const AnimationClip& clip, float t, Vec3& position, Quat& rotation) const;

private:
    struct State {
        float speed = 1;
        float time = 0;
    };
    State* state(const std::string& name);
    void apply(const AnimationClip& clip, float t);

    std::map<std::string, State> states_;
    std::string playing_;
    Vec3 restPosition_{0};
    Quat restRotation_{1, 0, 0, 0};
};

void registerAnimation(Registry& registry);

}  // namespace sky
