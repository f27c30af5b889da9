/*
 * Turns playing sources and kept voices into a voice list that the device thread mixes. Once a
 * frame render() advances the playheads, builds a new list without holding a lock, then merges it
 * into playing_ under lock_. From then on mix() moves each voice's own position. Clips have a
 * separate lock, so samples can be made while the game goes on. keepVoice() has to be called
 * before render() in the same frame for its voice to be heard.
 */
#include "platform/audio/mixer.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace sky {

AudioMixer::AudioMixer(Engine& engine) : Service(engine) {}

AudioMixer::~AudioMixer() = default;

std::shared_ptr<const AudioClip> AudioMixer::clip(const std::string& name) {
    if (!known(name)) return nullptr;
    return made(name);
}

// Asks only for the length, so checking a name never makes samples. mix() calls made() directly
// and so does not touch reported_, which has no lock.
bool AudioMixer::known(const std::string& name) {
    if (clipSeconds(name)) return true;
    if (reported_.insert(name).second) Log::info("audio: unknown clip \"" + name + "\"");
    return false;
}

std::shared_ptr<const AudioClip> AudioMixer::cached(const std::string& name) const {
    std::lock_guard<std::mutex> guard(clipsLock_);
    auto it = clips_.find(std::string(clipMadeAs(name)));
    return it == clips_.end() ? nullptr : it->second;
}

std::shared_ptr<const AudioClip> AudioMixer::made(const std::string& name) {
    if (auto c = cached(name)) return c;
    std::string as(clipMadeAs(name));  // a clip known by two names is made once
    // Made outside the lock. If two threads make the same clip at once, emplace keeps the first
    // and both get that one.
    auto c = synthesizeClip(as);
    std::lock_guard<std::mutex> guard(clipsLock_);
    return clips_.emplace(as, std::move(c)).first->second;
}

void AudioMixer::keepVoice(const void* key, const std::string& clipName, float volume, float pitch) {
    kept_[key] = Kept{clipName, volume, pitch, engine().clock().frameCount};
}

void AudioMixer::render() {
    Audio& audio = engine().service<Audio>();
    // Unscaled time: sounds keep their speed when the game is slowed down or stopped by timeScale.
    double dt = engine().clock().unscaledDeltaTime;
    bool silent = audio.paused || suspended_;
    float master = std::clamp(audio.masterVolume, 0.0f, 1.0f);

    std::vector<std::pair<const void*, Voice>> next;
    for (AudioSource* source : engine().findAll<AudioSource>()) {
        if (!source->isPlaying() || !source->isActiveAndEnabled() || source->clip.empty()) continue;
        if (!known(source->clip)) continue;
        double length = *clipSeconds(source->clip);
        // a restarted source (play() sets the playhead back) starts over on the device as well
        auto last = lastPlayhead_.find(source);
        bool restart = last == lastPlayhead_.end() || source->playhead + 1e-9 < last->second;
        // When silent, the playheads hold but the voices still go into the list, so their device
        // positions are kept for when sound returns.
        if (!silent) {
            source->playhead += dt * std::max(0.0f, source->pitch);
            if (source->playhead >= length) {
                if (source->loop) {
                    // With a length of 1.0 s, a playhead of 1.01 wraps to 0.01. The floor keeps
                    // fmod from dividing by zero.
                    source->playhead = std::fmod(source->playhead, std::max(length, 1e-6));
                    // The wrap lines the device's position up with the playhead again.
                    restart = true;
                } else {
                    // A finished source is left out of the new list, which also ends its voice on
                    // the device.
                    source->stop();
                    lastPlayhead_.erase(source);
                    continue;
                }
            }
        }
        lastPlayhead_[source] = source->playhead;
        Voice v;
        v.clip = cached(source->clip);
        v.clipName = source->clip;
        v.gain = source->mute ? 0.0f : std::clamp(source->volume, 0.0f, 1.0f) * master;
        v.pitch = std::max(0.0f, source->pitch);
        v.loop = source->loop;
        v.position = source->playhead * kAudioRate;
        v.restart = restart;
        next.emplace_back(source, std::move(v));
    }
    uint64_t frame = engine().clock().frameCount;
    for (auto it = kept_.begin(); it != kept_.end();) {
        // keepVoice() stamps the frame number, and updates run before render(), so a live owner's
        // stamp equals the current frame.
        if (it->second.frame != frame) {  // not renewed this frame: its owner stopped
            it = kept_.erase(it);
            continue;
        }
        if (known(it->second.clip)) {
            Voice v;
            v.clip = cached(it->second.clip);
            v.clipName = it->second.clip;
            v.gain = std::clamp(it->second.volume, 0.0f, 1.0f) * master;
            v.pitch = std::max(0.0f, it->second.pitch);
            v.loop = true;
            next.emplace_back(it->first, std::move(v));
        }
        ++it;
    }
    // forget playheads of sources no longer playing
    for (auto it = lastPlayhead_.begin(); it != lastPlayhead_.end();) {
        // A source that plays again after a gap then has no entry here and counts as restarted.
        bool present = std::any_of(next.begin(), next.end(), [&](auto& p) { return p.first == it->first; });
        it = present ? std::next(it) : lastPlayhead_.erase(it);
    }

    std::lock_guard<std::mutex> guard(lock_);
    std::map<const void*, Voice> playing;
    for (auto& [key, v] : next) {
        auto old = playing_.find(key);
        // A voice that simply goes on keeps the device's position: the playhead follows frame
        // times, and setting it each frame would make audible jumps. Comparing resolved names lets
        // "chime" and "ring" count as the same clip.
        if (old != playing_.end() && !v.restart && clipMadeAs(old->second.clipName) == clipMadeAs(v.clipName)) {
            v.position = old->second.position;
            // The device may have made the samples after cached() was asked above.
            if (!v.clip) v.clip = old->second.clip;
        }
        v.restart = false;
        playing[key] = std::move(v);
    }
    // Voices missing from the new list end here.
    playing_ = std::move(playing);
    silent_ = silent;
}

std::vector<AudioMixer::VoiceInfo> AudioMixer::activeVoices() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<VoiceInfo> out;
    if (silent_) return out;
    // Muted voices are listed too, with gain 0, as are voices whose samples are not made yet.
    for (auto& [key, v] : playing_) out.push_back({v.clipName, v.gain, v.pitch});
    return out;
}

// The buffer must hold 2 * frames floats, left and right interleaved; it is filled with zeros even
// when nothing plays.
void AudioMixer::mix(float* out, int frames) {
    std::fill(out, out + size_t(frames) * 2, 0.0f);
    // Samples are made here, on the device's thread, the first time a voice of theirs is heard:
    // no frame of the game waits for them, and a run without a device never makes them.
    std::vector<std::string> wanted;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (silent_) return;
        for (auto& [key, v] : playing_)
            if (!v.clip) wanted.push_back(v.clipName);
    }
    // No lock_ is held while samples are made, so render() need not wait. The silent state is
    // therefore checked again afterwards.
    for (const std::string& name : wanted) made(name);
    std::lock_guard<std::mutex> guard(lock_);
    if (silent_) return;
    for (auto& [key, v] : playing_) {
        if (!v.clip) v.clip = cached(v.clipName);
        if (!v.clip) continue;  // came in while the others were made: heard from the next call
        const auto& s = v.clip->samples;
        if (s.empty()) continue;
        double length = double(s.size());
        for (int i = 0; i < frames; ++i) {
            if (v.position >= length) {
                if (!v.loop) break;
                v.position = std::fmod(v.position, length);
            }
            auto a = size_t(v.position);
            // The neighbour of the last sample is the first one in a loop, and otherwise the last
            // sample itself.
            size_t b = a + 1 < s.size() ? a + 1 : (v.loop ? 0 : a);
            // Position 10.25 gives sample 10 plus a quarter of the step to sample 11.
            float f = float(v.position - double(a));
            float sample = (s[a] + (s[b] - s[a]) * f) * v.gain;
            out[2 * i] += sample;
            out[2 * i + 1] += sample;
            // Pitch is the number of samples passed per output frame: 2 plays an octave up, and 0
            // stays on one spot.
            v.position += v.pitch;
        }
    }
    for (int i = 0; i < frames * 2; ++i) out[i] = std::tanh(out[i]);  // soft clip instead of wrapping
}

}  // namespace sky
