/*
 * Playback state of an audio source: these methods only set a flag and the playhead, and
 * AudioMixer reads both once a frame. Setting the playhead back to zero is what the mixer notices
 * as a restart.
 */
#include "platform/audio/audio.h"

#include "platform/core/registry.h"

namespace sky {

void AudioSource::play() {
    playing_ = true;
    playhead = 0;
}

void AudioSource::stop() {
    playing_ = false;
    playhead = 0;
}

// The playhead stays where it was, but play() does not resume from it: it starts at zero.
void AudioSource::pause() { playing_ = false; }

void AudioSource::onEnable() {
    if (playOnAwake && !clip.empty()) play();
}

void AudioSource::onDisable() { playing_ = false; }

void registerAudio(Registry& registry) {
    registry.add<AudioSource>("AudioSource")
        .field("clip", &AudioSource::clip)
        .field("volume", &AudioSource::volume)
        .field("pitch", &AudioSource::pitch)
        .field("loop", &AudioSource::loop)
        .field("playOnAwake", &AudioSource::playOnAwake)
        .field("mute", &AudioSource::mute);
}

}  // namespace sky
