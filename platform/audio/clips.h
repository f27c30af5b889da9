// The game's sounds, synthesised when first played so no sound files ship: "engine" (a drone that
// loops), "music" (an 8 s loop), "ring" (the ring chime; also "chime"), "explosion", "splash",
// "click" (the button click; also "button").
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace sky {

inline constexpr int kAudioRate = 44100;

struct AudioClip {
    std::vector<float> samples;  // mono, -1..1, at kAudioRate
    double seconds() const { return double(samples.size()) / kAudioRate; }
};

// nullptr for a name that is no clip.
std::shared_ptr<const AudioClip> synthesizeClip(std::string_view name);

// The length synthesizeClip(name) will have, at once; nothing for a name that is no clip.
std::optional<double> clipSeconds(std::string_view name);

// The name of the clip that `name` plays ("chime" plays "ring"); an unknown name as it is.
std::string_view clipMadeAs(std::string_view name);

}  // namespace sky
