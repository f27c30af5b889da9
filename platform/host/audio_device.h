// The sound card: an SDL audio device whose callback pulls the mixer's voices. Only the window
// build opens one; headless runs and tests mix without it.
#pragma once

#include <cstdint>

namespace sky {

class AudioMixer;

class AudioDevice {
public:
    explicit AudioDevice(AudioMixer& mixer) : mixer_(mixer) {}
    ~AudioDevice() { close(); }
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // False (with a log line) when there is no sound device.
    bool open();
    void close();
    bool isOpen() const { return device_ != 0; }
    // The window went to the background: the device stops (the mixer holds its playheads).
    void setPaused(bool paused);

private:
    AudioMixer& mixer_;
    uint32_t device_ = 0;
};

}  // namespace sky
