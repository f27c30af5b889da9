// Engine-wide audio state and audio sources. The mixer backend (SDL) reads this state; the
// null backend of headless runs only keeps it.
#pragma once

#include <string>

#include "platform/core/object.h"
#include "platform/core/service.h"

namespace sky {

class Audio : public Service {
public:
    explicit Audio(Engine& engine) : Service(engine) {}
    float masterVolume = 1.0f;  // 0..1; survives scene loads
    bool paused = false;        // the global audio pause; survives scene loads
};

class AudioSource : public Component {
public:
    std::string clip;  // name of a synthesised clip
    float volume = 1.0f;
    float pitch = 1.0f;
    bool loop = false;
    bool playOnAwake = true;  // plays from the start each time it becomes enabled, not only the first
    bool mute = false;

    void play();
    void stop();
    void pause();
    bool isPlaying() const { return playing_; }
    // Seconds into the clip; advanced by the mixer backend.
    double playhead = 0;

    void onEnable() override;
    void onDisable() override;

private:
    bool playing_ = false;
};

}  // namespace sky

namespace sky {
class Registry;
void registerAudio(Registry& registry);
}  // namespace sky
