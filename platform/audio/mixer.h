// Our own small mixer: plays the audio sources of the scene and any looping voice a component
// keeps alive (the engine drone), at their volume and pitch, under the master volume and the
// global audio pause. The playheads move in headless runs too; only the SDL device makes sound.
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

    // Opens the SDL audio device; false (with a log line) when there is none.
    bool openDevice();
    void closeDevice();
    bool deviceOpen() const { return device_ != 0; }
    // The window went to the background: the device stops, the playheads hold.
    void setSuspended(bool suspended);
    bool suspended() const { return suspended_; }

    // A looping voice that plays while it is renewed every frame (the key is its owner).
    void keepVoice(const void* key, const std::string& clip, float volume, float pitch);

    // Cached; nullptr (logged once) for an unknown name.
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
    struct Voice {
        std::shared_ptr<const AudioClip> clip;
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

    std::map<std::string, std::shared_ptr<const AudioClip>> clips_;
    std::set<std::string> reported_;
    std::map<const void*, Kept> kept_;
    std::map<const void*, double> lastPlayhead_;
    std::vector<std::pair<const void*, Voice>> next_;  // built each frame

    mutable std::mutex lock_;  // guards playing_ against the device thread
    std::map<const void*, Voice> playing_;
    bool silent_ = false;      // global pause or suspended

    uint32_t device_ = 0;
    bool suspended_ = false;
};

}  // namespace sky
