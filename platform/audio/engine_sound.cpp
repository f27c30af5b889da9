/*
 * Estimates the object's speed from its movement between frames, mixes it with the throttle into
 * one share, and derives pitch and loudness from that. The voice is renewed in each update(); once
 * updates stop, the mixer drops it.
 */
#include "platform/audio/engine_sound.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/mixer.h"
#include "platform/core/engine.h"

namespace sky {

// Otherwise a move made while disabled would be measured as a burst of speed.
void EngineSound::onEnable() { havePosition_ = false; }

void EngineSound::update() {
    float dt = float(engine().clock().deltaTime);
    Vec3 p = transform().position();
    if (havePosition_ && dt > 0) {
        float measured = glm::length(p - lastPosition_) / dt;
        // At dt = 0.02 this closes 8% of the gap; the cap at 1 stops long frames from
        // overshooting.
        speed_ += (measured - speed_) * std::min(1.0f, dt * 4);
    }
    lastPosition_ = p;
    havePosition_ = true;
    float share = std::clamp(0.5f * std::clamp(throttle, 0.0f, 1.0f) + 0.5f * speed_ / std::max(fullSpeed, 1.0f), 0.0f, 1.0f);
    pitch_ = minPitch + (maxPitch - minPitch) * share;
    loudness_ = volume * (0.45f + 0.55f * share);
    engine().service<AudioMixer>().keepVoice(this, clip, loudness_, pitch_);
}

}  // namespace sky
