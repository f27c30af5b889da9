// Our own small mixer: plays the audio sources of the scene and any looping voice a component
// keeps alive (the engine drone), at their volume and pitch, under the master volume and the
// global audio pause. The playheads move in headless runs too; only the window build's device
// (platform/host/audio_device.h) makes sound, pulling mix() from its own thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/audio/clips.h"
#include "platform/core/service.h"

namespace sky {

class AudioMixer : public Service {
public:
    explicit AudioMixer(Engine& engine);
    ~AudioMixer() override;

    int order() const override { return int(ServiceOrder::AudioMixer); }
    void render() override;  // once a frame: playheads, then the device's voice list

    // The window went to the background: the playheads hold (the window pauses the device).
    void setSuspended(bool suspended) { suspended_ = suspended; }
    bool suspended() const { return suspended_; }

    // A looping voice that plays while it is renewed every frame (the key is its owner).
    void keepVoice(const void* key, const std::string& clip, float volume, float pitch);

    // Made on first use and cached; nullptr (logged once) for an unknown name.
    std::shared_ptr<const AudioClip> clip(const std::string& name);

    // What the device would play now, for tests: gain after master volume, pitch.
    struct VoiceInfo {
        std::string clip;
        float gain = 0, pitch = 1;
    };
    std::vector<VoiceInfo> activeVoices() const;

    // Mixes `frames` stereo frames; the device callback's body, public for tests.
    void mix(float* out, int frames);

private:
    bool known(const std::string& name);  // logs an unknown name once
    std::shared_ptr<const AudioClip> cached(const std::string& name) const;
    std::shared_ptr<const AudioClip> made(const std::string& name);  // any thread

    struct Voice {
        std::shared_ptr<const AudioClip> clip;  // null until the device first mixes it
        std::string clipName;
        float gain = 0, pitch = 1;
        bool loop = false;
        double position = 0;  // samples
        bool restart = false;
    };
    struct Kept {
        std::string clip;
        float volume, pitch;
        uint64_t frame;
    };

    mutable std::mutex clipsLock_;  // the device thread makes clips too
    std::map<std::string, std::shared_ptr<const AudioClip>> clips_;
    std::set<std::string> reported_;
    std::map<const void*, Kept> kept_;
    std::map<const void*, double> lastPlayhead_;
    std::vector<std::pair<const void*, Voice>> next_;  // built each frame

    mutable std::mutex lock_;  // guards playing_ against the device thread
    std::map<const void*, Voice> playing_;
    bool silent_ = false;      // global pause or suspended

    bool suspended_ = false;
};

}  // namespace sky
