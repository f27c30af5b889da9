/*
 * Connects the mixer to the default sound output. SDL calls deviceCallback on its own thread, so
 * the mixer must outlive the open device. A zero device_ means closed, which makes repeated open
 * and close calls harmless.
 */
#include "platform/host/audio_device.h"

#include <SDL.h>

#include <string>

#include "platform/audio/mixer.h"
#include "platform/core/log.h"

namespace sky {

namespace {
void deviceCallback(void* user, Uint8* stream, int bytes) {
    // A stereo float frame takes 8 bytes, so 8192 bytes ask for 1024 frames.
    static_cast<AudioMixer*>(user)->mix(reinterpret_cast<float*>(stream), bytes / int(2 * sizeof(float)));
}
}  // namespace

bool AudioDevice::open() {
    if (device_) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::info(std::string("audio: no audio (") + SDL_GetError() + ")");
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = kAudioRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = deviceCallback;
    want.userdata = &mixer_;
    // The final 0 allows no format changes: SDL converts if the hardware differs.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) {
        Log::info(std::string("audio: no audio device (") + SDL_GetError() + ")");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // SDL opens devices paused.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioDevice::close() {
    if (!device_) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice::setPaused(bool paused) {
    if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

}  // namespace sky
