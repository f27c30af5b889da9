/*
 * Synthesises the named clips as mono sample buffers from sines and filtered noise. A name goes
 * through find(), which resolves second names and yields a table row with the length and the maker
 * function. Each maker takes a zeroed buffer of that length from silence(), fills it sample by
 * sample and scales it with normalise(). Nothing is cached here, so each synthesizeClip() call
 * computes the samples again; clipSeconds() and clipMadeAs() read the table alone.
 */
#include "platform/audio/clips.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

namespace sky {

namespace {

constexpr double kTau = 6.283185307179586;

struct Noise {
    // An xorshift generator: the state must not be zero, or it would stay zero. The fixed seed
    // gives a clip the same samples each time it is made.
    uint32_t state = 0x12345678u;
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The low 24 bits are mapped to about -1..1.
        return float(state & 0xFFFFFF) / float(0x7FFFFF) - 1.0f;
    }
};

std::vector<float> engineDrone();
std::vector<float> musicLoop();
std::vector<float> chime();
std::vector<float> explosion();
std::vector<float> splash();
std::vector<float> click();

// Each clip's length, known without making it: the mixer moves playheads by it before (or
// without) the samples being made.
struct Clip {
    std::string_view name;
    double seconds;
    std::vector<float> (*make)();
};
// The seconds given here also set the buffer size through silence(), so a maker has no length of
// its own to keep in step.
constexpr Clip kClips[] = {{"engine", 1.0, engineDrone}, {"music", 8.0, musicLoop},  {"ring", 0.9, chime},
                           {"explosion", 1.6, explosion}, {"splash", 1.1, splash}, {"click", 0.04, click}};
// second names of a clip, made once
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {{"chime", "ring"}, {"button", "click"}};

const Clip* find(std::string_view name) {
    // A second name is swapped for the table's name before the search, so "button" finds the row
    // of "click".
    for (auto [alias, clip] : kAliases)
        if (alias == name) name = clip;
    for (const Clip& c : kClips)
        if (c.name == name) return &c;
    return nullptr;
}

size_t samplesFor(double seconds) { return size_t(seconds * kAudioRate); }

// The name must be in kClips, since the result of find() is used unchecked.
std::vector<float> silence(std::string_view name) { return std::vector<float>(samplesFor(find(name)->seconds), 0.0f); }

void normalise(std::vector<float>& s, float peak) {
    float m = 0;
    for (float v : s) m = std::max(m, std::abs(v));
    // An all-zero buffer is left alone, as its peak would be a division by zero.
    if (m > 0)
        for (float& v : s) v *= peak / m;
}

// Whole cycles in one second, so the loop has no seam.
std::vector<float> engineDrone() {
    auto s = silence("engine");
    Noise noise;
    float rumble = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double t = double(i) / kAudioRate;
        double v = 0;
        for (int h = 1; h <= 8; ++h) v += std::sin(kTau * 55 * h * t) / h;  // a soft sawtooth
        v *= 0.6 + 0.4 * std::sin(kTau * 11 * t);                           // propeller beat
        // One-pole low-pass: the value moves 5% of the way to the new noise sample each time,
        // which leaves a low rumble.
        rumble += (noise.next() - rumble) * 0.05f;
        s[i] = float(v * 0.5 + rumble * 0.6);
    }
    normalise(s, 0.8f);
    return s;
}

std::vector<float> musicLoop() {
    // four bars of pads and an arpeggio: C, A minor, F, G
    const double chords[4][3] = {{261.63, 329.63, 392.0}, {220.0, 261.63, 329.63}, {174.61, 220.0, 261.63}, {196.0, 246.94, 293.66}};
    auto s = silence("music");
    for (size_t i = 0; i < s.size(); ++i) {
        double t = double(i) / kAudioRate;
        // At t = 5.3 s the bar is 2, inBar is 1.3 and step is 5; 5 % 3 picks the third chord note,
        // 261.63, doubled to 523.26 Hz, and the note began 0.05 s ago.
        int bar = std::min(3, int(t / 2));
        double inBar = t - bar * 2;
        double pad = 0;
        for (double f : chords[bar]) pad += std::sin(kTau * f * 0.5 * t) + 0.3 * std::sin(kTau * f * t);
        double swell = std::min(1.0, inBar * 4) * std::min(1.0, (2 - inBar) * 4);  // no clicks at bar lines
        int step = int(inBar * 4);
        double note = chords[bar][step % 3] * 2;
        double inStep = inBar - step * 0.25;
        // The last factor is a 2.5 ms attack, so that a note does not begin with a jump.
        double pluck = std::sin(kTau * note * t) * std::exp(-inStep * 12) * std::min(1.0, inStep * 400);
        s[i] = float(pad * swell * 0.12 + pluck * 0.35);
    }
    normalise(s, 0.6f);
    return s;
}

std::vector<float> chime() {
    auto s = silence("ring");
    for (size_t i = 0; i < s.size(); ++i) {
        double t = double(i) / kAudioRate;
        // The higher partials decay faster, so the tone grows duller as it fades.
        double v = std::sin(kTau * 1046.5 * t) * std::exp(-t * 5) + 0.6 * std::sin(kTau * 1568.0 * t) * std::exp(-t * 7) +
                   0.3 * std::sin(kTau * 2093.0 * t) * std::exp(-t * 9);
        s[i] = float(v * std::min(1.0, t * 2000));
    }
    normalise(s, 0.7f);
    return s;
}

std::vector<float> explosion() {
    auto s = silence("explosion");
    Noise noise;
    float low = 0, lower = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double t = double(i) / kAudioRate;
        low += (noise.next() - low) * 0.08f;
        lower += (low - lower) * 0.05f;
        // The pitch heard is the slope of the phase, 60 - 60t Hz, not the factor 60 - 30t: at 0.5
        // s it is 30 Hz.
        double boom = std::sin(kTau * (60 - 30 * t) * t) * std::exp(-t * 3);
        s[i] = float((low * 0.7 + lower * 2.0) * std::exp(-t * 2.5) + boom * 0.6);
    }
    normalise(s, 0.9f);
    return s;
}

std::vector<float> splash() {
    auto s = silence("splash");
    Noise noise;
    float a = 0, b = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double t = double(i) / kAudioRate;
        float n = noise.next();
        a += (n - a) * 0.35f;  // band: a low-pass minus a lower one
        b += (n - b) * 0.04f;
        double envelope = std::min(1.0, t * 60) * std::exp(-t * 4);
        s[i] = float((a - b) * envelope);
    }
    normalise(s, 0.7f);
    return s;
}

std::vector<float> click() {
    auto s = silence("click");
    for (size_t i = 0; i < s.size(); ++i) {
        double t = double(i) / kAudioRate;
        // The decay has reached about 0.0025 by the clip's end at 0.04 s, so the cut there is
        // hardly heard.
        s[i] = float(std::sin(kTau * 1800 * t) * std::exp(-t * 150));
    }
    normalise(s, 0.5f);
    return s;
}

}  // namespace

std::shared_ptr<const AudioClip> synthesizeClip(std::string_view name) {
    const Clip* known = find(name);
    if (!known) return nullptr;
    auto clip = std::make_shared<AudioClip>();
    clip->samples = known->make();
    return clip;
}

std::optional<double> clipSeconds(std::string_view name) {
    const Clip* known = find(name);
    if (!known) return std::nullopt;
    // Goes through the whole number of samples, as AudioClip::seconds() does, so both give the
    // same length.
    return double(samplesFor(known->seconds)) / kAudioRate;
}

// The view returned for an unknown name is the caller's own, so it lasts only as long as the
// caller's string.
std::string_view clipMadeAs(std::string_view name) {
    const Clip* known = find(name);
    return known ? known->name : name;
}

}  // namespace sky
