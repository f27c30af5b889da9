/*
 * Loads keyframe clips from JSON and plays one at a time on the object's local position and
 * rotation. The readers check keys as they load, and sampling relies on their time order. play
 * picks a clip, update advances its time and applies the pose, and playback ends at the end of the
 * clip, or at its start when running backwards. Each clip's speed and time live in states_, apart
 * from the clip itself. awake must run before sampling, since it records the pose used for
 * channels without keys.
 */
#include "platform/animation/animation.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace sky {

namespace {

std::string describeKey(const std::string& clip, size_t index) {
    return "Animation.clips." + clip + ".keys[" + std::to_string(index) + "]";
}

void readKey(AnimationKey& key, const Json& j, LoadContext& ctx) {
    if (!j.is_object()) ctx.fail("expected { \"t\", \"position\", \"rotation\" }");
    // ctx.field names the place an error message points to; it is extended for each member and put
    // back for the missing time error.
    std::string base = ctx.field;
    bool hasTime = false;
    for (auto it = j.begin(); it != j.end(); ++it) {
        ctx.field = base + "." + it.key();
        if (it.key() == "t") {
            readField(key.t, it.value(), ctx);
            hasTime = true;
        } else if (it.key() == "position") {
            Vec3 p{0};
            readField(p, it.value(), ctx);
            key.position = p;
        } else if (it.key() == "rotation") {
            Quat q{1, 0, 0, 0};
            readField(q, it.value(), ctx);
            key.rotation = q;
        } else {
            ctx.fail("unknown field");
        }
    }
    ctx.field = base;
    if (!hasTime) ctx.fail("a key needs its time \"t\"");
}

void readClip(const std::string& name, AnimationClip& clip, const Json& j, LoadContext& ctx) {
    std::string base = "Animation.clips." + name;
    ctx.field = base;
    if (!j.is_object()) ctx.fail("expected { \"length\", \"keys\" }");
    // The length is read in a pass of its own, because the key times are checked against it and
    // "keys" may come before "length" in the file.
    for (auto it = j.begin(); it != j.end(); ++it) {
        ctx.field = base + "." + it.key();
        if (it.key() == "length") {
            readField(clip.length, it.value(), ctx);
            if (!std::isfinite(clip.length) || clip.length < 0) ctx.fail("a clip's length is 0 or more seconds");
        } else if (it.key() != "keys") {
            ctx.fail("unknown field");
        }
    }
    clip.keys.clear();
    if (!j.contains("keys")) return;
    ctx.field = base + ".keys";
    const Json& keys = j["keys"];
    if (!keys.is_array()) ctx.fail("expected a list of keys");
    for (size_t i = 0; i < keys.size(); ++i) {
        ctx.field = describeKey(name, i);
        AnimationKey key;
        readKey(key, keys[i], ctx);
        // The finite test is needed for NaN, which would pass both range comparisons.
        if (!std::isfinite(key.t) || key.t < 0 || key.t > clip.length)
            ctx.fail("a key's time lies within the clip (0 to " + std::to_string(clip.length) + ")");
        // Equal times are allowed and make a jump: with two keys at 1 s, the first ends the
        // stretch before and the second starts the one after.
        if (!clip.keys.empty() && key.t < clip.keys.back().t) ctx.fail("keys are in time order");
        clip.keys.push_back(key);
    }
}

void readClips(Animation& animation, const Json& j, LoadContext& ctx) {
    if (!j.is_object()) ctx.fail("expected an object of clip name -> clip");
    std::map<std::string, AnimationClip> clips;
    for (auto it = j.begin(); it != j.end(); ++it) readClip(it.key(), clips[it.key()], it.value(), ctx);
    // The clips are replaced as a whole, after every new one has been read.
    animation.clips = std::move(clips);
}

// Interpolates one channel over the keys that carry it; nullopt when none does.
template <class V, class Get, class Mix>
std::optional<V> channel(const AnimationClip& clip, float t, Get get, Mix mix) {
    // The last key before t that carries this channel. Keys without it are skipped, so position
    // and rotation may be keyed at different times.
    const AnimationKey* before = nullptr;
    for (const AnimationKey& key : clip.keys) {
        const std::optional<V>& v = get(key);
        if (!v) continue;
        if (key.t >= t) {
            // Before the channel's first key its value is held. Otherwise the two neighbours are
            // mixed: keys at 1 s and 3 s with t at 1.5 give f = 0.25.
            if (!before || key.t <= before->t) return *v;
            float f = (t - before->t) / (key.t - before->t);
            return mix(*get(*before), *v, f);
        }
        before = &key;
    }
    // Past the channel's last key, its value is held.
    if (before) return *get(*before);
    return std::nullopt;
}

}  // namespace

void Animation::awake() {
    restPosition_ = transform().localPosition();
    restRotation_ = transform().localRotation();
}

// Creates the entry on first use, so a speed can be set before the clip first plays, and it stays
// for later plays.
Animation::State* Animation::state(const std::string& name) {
    if (!clips.count(name)) {
        Log::info("animation: no clip \"" + name + "\" on " + gameObject().path());
        return nullptr;
    }
    return &states_[name];
}

void Animation::play(const std::string& name) {
    State* s = state(name);
    if (!s) return;
    // Playing the running clip again does not restart it. Once it has ended or been stopped,
    // playing_ is empty and play starts it over.
    if (playing_ == name) return;
    // A clip with negative speed starts at its end and runs down to 0.
    s->time = s->speed < 0 ? clips[name].length : 0;
    playing_ = name;
}

void Animation::setSpeed(const std::string& name, float newSpeed) {
    if (State* s = state(name)) s->speed = newSpeed;
}

// The object keeps the pose it has; nothing returns it to rest.
void Animation::stop() { playing_.clear(); }

// Looks up without creating an entry; a clip not yet touched reports speed 1.
float Animation::speed(const std::string& name) const {
    auto it = states_.find(name);
    return it == states_.end() ? 1.0f : it->second.speed;
}

float Animation::time(const std::string& name) const {
    auto it = states_.find(name);
    return it == states_.end() ? 0.0f : it->second.time;
}

void Animation::update() {
    if (playing_.empty()) return;
    auto clip = clips.find(playing_);
    if (clip == clips.end()) {  // the clip was taken away while it played
        playing_.clear();
        return;
    }
    State& s = states_[playing_];
    const float length = clip->second.length;
    s.time += float(engine().clock().deltaTime) * s.speed;
    bool ended = false;
    // Overshoot is cut off: at 1.95 s of a 2 s clip, a step of 0.1 lands on 2. With speed 0
    // neither branch applies, so the clip holds its pose and stays playing.
    if (s.speed > 0 && s.time >= length) {
        s.time = length;
        ended = true;
    } else if (s.speed < 0 && s.time <= 0) {
        s.time = 0;
        ended = true;
    }
    apply(clip->second, s.time);
    // Cleared after apply, so the final pose is still set on the last frame.
    if (ended) playing_.clear();
}

void Animation::sample(const AnimationClip& clip, float t, Vec3& position, Quat& rotation) const {
    t = std::clamp(t, 0.0f, clip.length);
    auto p = channel<Vec3>(
        clip, t, [](const AnimationKey& k) -> const std::optional<Vec3>& { return k.position; },
        [](Vec3 a, Vec3 b, float f) { return glm::mix(a, b, f); });
    auto r = channel<Quat>(
        clip, t, [](const AnimationKey& k) -> const std::optional<Quat>& { return k.rotation; },
        [](Quat a, Quat b, float f) { return glm::slerp(a, b, f); });
    // A channel with no keys falls back to the pose from awake, so a clip that only moves the
    // object also puts its rotation back to rest.
    position = p.value_or(restPosition_);
    rotation = r.value_or(restRotation_);
}

void Animation::apply(const AnimationClip& clip, float t) {
    // A clip without keys leaves the transform alone instead of setting the rest pose.
    if (clip.keys.empty()) return;
    Vec3 p;
    Quat q;
    sample(clip, t, p, q);
    transform().setLocalPosition(p);
    transform().setLocalRotation(q);
}

void registerAnimation(Registry& registry) { registry.add<Animation>("Animation").custom("clips", &readClips); }

}  // namespace sky
