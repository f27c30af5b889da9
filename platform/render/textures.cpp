/*
 * Paints the built-in textures from code and shrinks RGBA textures that are too large. A name
 * picks a small shading function, which is evaluated at the centre of each texel and stored as
 * 8-bit RGBA, larger images being split over a few threads. The surface patterns get their
 * irregularity from hashed value noise with fixed seeds, so a name gives the same picture on each
 * call. No state is kept between calls, and a texture is built afresh each time it is asked for.
 */
#include "platform/render/textures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "platform/core/math.h"

namespace sky {

namespace {

float hash(int x, int y, int seed) {
    // Unsigned arithmetic, so the products wrap instead of overflowing; the low 16 bits end up as
    // a value from 0 to 1, both included.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Value noise that tiles with period `period` cells.
float noise(float x, float y, int period, int seed) {
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - float(x0), fy = y - float(y0);
    // The second modulo brings negative cells into range. With period 8, cell 8 reads cell 0, so
    // the right edge blends into the left one.
    auto at = [&](int a, int b) { return hash(((a % period) + period) % period, ((b % period) + period) % period, seed); };
    // Smoothstep: its slope is zero at both ends, which hides the cell borders.
    auto s = [](float t) { return t * t * (3 - 2 * t); };
    float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * s(fx);
    float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * s(fx);
    return top + (bottom - top) * s(fy);
}

// Four octaves of 8, 16, 32 and 64 cells. Each spans a whole number of periods over u and v from 0
// to 1, so the sum tiles too.
float fractal(float u, float v, int seed) {
    float sum = 0, amp = 0.5f;
    for (int octave = 0, period = 8; octave < 4; ++octave, period *= 2, amp *= 0.5f)
        sum += amp * noise(u * float(period), v * float(period), period, seed + octave);
    // The amplitudes add up to 0.5 + 0.25 + 0.125 + 0.0625 = 0.9375; dividing by that brings the
    // result back to 0 to 1.
    return sum / 0.9375f;
}

using Shader = std::function<Color(float u, float v)>;

// `shade` may run on several threads at once, so it must not change shared state. The pixels are
// allocated before the threads start, and each band writes only its own rows.
TexturePtr make(std::string_view name, int size, const Shader& shade) {
    auto t = std::make_shared<Texture>();
    t->name = std::string(name);
    t->width = t->height = size;
    t->rgba.resize(size_t(size) * size_t(size) * 4);
    auto rows = [&](int from, int to) {
        for (int y = from; y < to; ++y)
            for (int x = 0; x < size; ++x) {
                Color c = shade((float(x) + 0.5f) / float(size), (float(y) + 0.5f) / float(size));
                uint8_t* p = &t->rgba[(size_t(y) * size_t(size) + size_t(x)) * 4];
                // Clamped first, since converting an out-of-range float to a byte is undefined;
                // adding 0.5 rounds to nearest.
                p[0] = uint8_t(std::clamp(c.r, 0.0f, 1.0f) * 255 + 0.5f);
                p[1] = uint8_t(std::clamp(c.g, 0.0f, 1.0f) * 255 + 0.5f);
                p[2] = uint8_t(std::clamp(c.b, 0.0f, 1.0f) * 255 + 0.5f);
                p[3] = uint8_t(std::clamp(c.a, 0.0f, 1.0f) * 255 + 0.5f);
            }
    };
    // the surfaces are made while the first frame waits for them: in bands, side by side
    int bands = size >= 128 ? int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)) : 1;
    std::vector<std::thread> helpers;
    // Neighbouring bands share the same rounded bound, so no row is missed or done twice: 256 rows
    // in 3 bands split at 85 and 170.
    for (int b = 1; b < bands; ++b) helpers.emplace_back(rows, size * b / bands, size * (b + 1) / bands);
    rows(0, size / bands);
    // The threads use this call's locals by reference, so they must end before it returns.
    for (auto& h : helpers) h.join();
    return t;
}

Color mix(Color a, Color b, float t) {
    return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

}  // namespace

// Returns null for an unknown name.
TexturePtr proceduralTexture(std::string_view name) {
    if (name == "grass")
        return make(name, 256, [](float u, float v) {
            float n = fractal(u, v, 11);
            return mix(Color{0.22f, 0.42f, 0.16f, 1}, Color{0.38f, 0.58f, 0.22f, 1}, n);
        });
    if (name == "ground")
        // the island's detail: grey from 0.67 to 1 over the colours the terrain shader mixes
        return make(name, 256, [](float u, float v) {
            float g = (0.8f + 0.4f * fractal(u, v, 11)) / 1.2f;
            return Color{g, g, g, 1};
        });
    if (name == "sand")
        return make(name, 256, [](float u, float v) {
            float n = fractal(u, v, 23);
            return mix(Color{0.76f, 0.68f, 0.48f, 1}, Color{0.9f, 0.83f, 0.62f, 1}, n);
        });
    if (name == "rock")
        return make(name, 256, [](float u, float v) {
            float n = fractal(u, v, 37);
            // Darkens thin lines where the noise passes through 0.5; scale and period are both 16,
            // so they tile.
            float cracks = std::abs(noise(u * 16, v * 16, 16, 41) - 0.5f) < 0.03f ? 0.7f : 1.0f;
            Color c = mix(Color{0.36f, 0.34f, 0.32f, 1}, Color{0.58f, 0.55f, 0.52f, 1}, n);
            return Color{c.r * cracks, c.g * cracks, c.b * cracks, 1};
        });
    if (name == "water")
        return make(name, 256, [](float u, float v) {
            float n = fractal(u, v, 53);
            // Eight whole waves along v, so the ripples meet at the tile's edge; the noise bends
            // them.
            float ripple = 0.5f + 0.5f * std::sin((v + 0.15f * n) * 6.2831853f * 8);
            return mix(Color{0.08f, 0.3f, 0.5f, 1}, Color{0.2f, 0.5f, 0.7f, 1}, 0.6f * n + 0.4f * ripple);
        });
    if (name == "runway")
        // across u: white edge lines and a dashed centre line along v, on asphalt light enough
        // for a scene's tint to darken
        return make(name, 256, [](float u, float v) {
            float n = fractal(u, v, 67);
            Color asphalt = mix(Color{0.5f, 0.5f, 0.52f, 1}, Color{0.66f, 0.66f, 0.68f, 1}, n);
            Color white{1, 1, 1, 1};
            bool edge = (u > 0.02f && u < 0.05f) || (u > 0.95f && u < 0.98f);
            // Four dashes a tile, each filling the first half of its quarter of v.
            bool centre = std::abs(u - 0.5f) < 0.015f && std::fmod(v * 4, 1.0f) < 0.5f;
            return (edge || centre) ? white : asphalt;
        });
    if (name == "checker")
        return make(name, 64, [](float u, float v) {
            bool dark = (int(u * 8) + int(v * 8)) % 2 == 0;
            return dark ? Color{0.3f, 0.3f, 0.3f, 1} : Color{0.85f, 0.85f, 0.85f, 1};
        });
    if (name == "circle" || name == "knob")
        return make(name, 128, [](float u, float v) {
            float d = std::hypot(u - 0.5f, v - 0.5f) * 2;
            // The edge fades over 1/64 of the radius, one texel at this size.
            return Color{1, 1, 1, std::clamp((1 - d) * 64, 0.0f, 1.0f)};
        });
    if (name == "particle")
        return make(name, 64, [](float u, float v) {
            float d = std::hypot(u - 0.5f, v - 0.5f) * 2;
            float a = std::clamp(1 - d, 0.0f, 1.0f);
            return Color{1, 1, 1, a * a};
        });
    if (name == "star")
        return make(name, 128, [](float u, float v) {
            // five points: the edge's radius swings with the angle from straight up
            float x = u - 0.5f, y = 0.5f - v;
            // With x passed first, the angle is 0 straight up.
            float r = std::hypot(x, y) * 2, a = std::atan2(x, y);
            // The radius is 0.95 at a tip (angle 0) and 0.45 in a notch (36 degrees, where the
            // cosine is 0).
            float bound = 0.45f + 0.5f * std::pow(std::abs(std::cos(2.5f * a)), 4.0f);
            return Color{1, 1, 1, std::clamp((bound - r) * 40, 0.0f, 1.0f)};
        });
    return nullptr;
}

Texture fitTexture(const Texture& t, int maxSide) {
    maxSide = std::max(maxSide, 1);
    int side = std::max(t.width, t.height);
    if (side <= maxSide) return t;
    // The smallest whole factor that fits, rounded up: 300 x 100 with a limit of 128 gives 3,
    // hence 100 x 34.
    int k = (side + maxSide - 1) / maxSide;
    Texture out;
    out.name = t.name;
    out.width = std::max(1, (t.width + k - 1) / k);
    out.height = std::max(1, (t.height + k - 1) / k);
    out.rgba.resize(size_t(out.width) * size_t(out.height) * 4);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            uint32_t sum[4] = {0, 0, 0, 0}, n = 0;
            // Blocks at the far edges are cut off at the source's border, so they average fewer
            // texels.
            for (int sy = y * k; sy < std::min((y + 1) * k, t.height); ++sy)
                for (int sx = x * k; sx < std::min((x + 1) * k, t.width); ++sx) {
                    const uint8_t* p = &t.rgba[(size_t(sy) * size_t(t.width) + size_t(sx)) * 4];
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                    ++n;
                }
            uint8_t* q = &out.rgba[(size_t(y) * size_t(out.width) + size_t(x)) * 4];
            // Adding half of n rounds to nearest; the max avoids dividing by zero when a source
            // side is 0.
            for (int c = 0; c < 4; ++c) q[c] = uint8_t((sum[c] + n / 2) / std::max(n, 1u));
        }
    return out;
}

}  // namespace sky
