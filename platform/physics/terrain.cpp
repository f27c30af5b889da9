// Terrain: fractal value noise on a square grid, seeded, rebuilt when its fields change.
#include "platform/physics/terrain.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/core/engine.h"
#include "platform/core/files.h"
#include "platform/core/log.h"

namespace sky {

namespace {

// With fewer than 2 samples a side there would be no cell: cellSize() divides by the count less
// one, and heightAt() reads the sample after its own. The same bounds decide which height map
// files are accepted.
constexpr int kMinResolution = 2;
constexpr int kMaxResolution = 4097;

// Unsigned arithmetic wraps on overflow and takes negative coordinates, so the same point and seed
// give the same value. The low 24 bits fit a float exactly, giving 0 to 1 inclusive.
float lattice(int x, int z, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(z) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float>(h & 0xffffff) / float(0xffffff);
}

// The slope is zero at 0 and 1, so neighbouring noise cells join without a crease; 0.25 becomes
// 0.15625.
float smooth(float t) { return t * t * (3 - 2 * t); }

float valueNoise(float x, float z, int seed) {
    int x0 = static_cast<int>(std::floor(x)), z0 = static_cast<int>(std::floor(z));
    float fx = smooth(x - x0), fz = smooth(z - z0);
    float a = lattice(x0, z0, seed), b = lattice(x0 + 1, z0, seed);
    float c = lattice(x0, z0 + 1, seed), d = lattice(x0 + 1, z0 + 1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fz;
}

}  // namespace

const std::vector<float>& Terrain::heights() {
    // The fields are public and can change without a call, so they are compared with the values
    // last built from. A rebuild refills the same vector, so pointers into it must not be kept
    // across a field change.
    if (resolution != builtResolution_ || size != builtSize_ || height != builtHeight_ || seed != builtSeed_ ||
        heightmap != builtHeightmap_ || heights_.empty())
        rebuild();
    return heights_;
}

int Terrain::sampleCount() {
    // Brings mapSide_ and builtResolution_ up to date before they are read.
    heights();
    if (mapSide_ > 0) return mapSide_;
    return std::clamp(builtResolution_, kMinResolution, kMaxResolution);
}

float Terrain::cellSize() { return size / static_cast<float>(sampleCount() - 1); }

void Terrain::rebuild() {
    // Recorded before the work starts, so a height map that fails is not read and logged again
    // until a field changes.
    builtResolution_ = resolution;
    builtSize_ = size;
    builtHeight_ = height;
    builtSeed_ = seed;
    builtHeightmap_ = heightmap;
    mapSide_ = 0;
    if (!heightmap.empty()) {
        if (!readHeightmap()) {
            // Flat, and still a grid of the asked resolution, so nothing downstream divides by zero.
            int n = std::clamp(resolution, kMinResolution, kMaxResolution);
            heights_.assign(static_cast<size_t>(n) * n, 0.0f);
            mapSide_ = n;
        }
        ++generation_;
        return;
    }
    int n = std::clamp(resolution, kMinResolution, kMaxResolution);
    if (n != resolution)
        Log::info("physics: Terrain resolution " + std::to_string(resolution) + " is outside 2..4097; using " +
                  std::to_string(n));
    heights_.assign(static_cast<size_t>(n) * n, 0.0f);
    constexpr int kOctaves = 5;
    constexpr float kBaseCells = 4;  // noise cells across the terrain at the coarsest octave
    for (int z = 0; z < n; ++z) {
        for (int x = 0; x < n; ++x) {
            // Both run from 0 to 1 inclusive, so a finer resolution samples the same landscape
            // more densely.
            float u = static_cast<float>(x) / (n - 1), v = static_cast<float>(z) / (n - 1);
            float sum = 0, amplitude = 1, total = 0, frequency = kBaseCells;
            for (int o = 0; o < kOctaves; ++o) {
                // The shifted seed gives each octave its own lattice values.
                sum += amplitude * valueNoise(u * frequency, v * frequency, seed + o * 101);
                total += amplitude;
                amplitude *= 0.5f;
                frequency *= 2;
            }
            // The weights 1, 0.5, 0.25, 0.125 and 0.0625 total 1.9375; dividing by that keeps
            // samples within 0 to `height`.
            heights_[static_cast<size_t>(z) * n + x] = height * sum / total;
        }
    }
    ++generation_;
}

Terrain::HeightMap Terrain::readHeightmapFile(const std::string& name, const std::filesystem::path& assetsDir) {
    std::string label = "height map assets/";
    for (char c : name) label += c == '\0' ? std::string("\\0") : std::string(1, c);  // a NUL would end the message
    if (std::string why = assetNameError(name); !why.empty()) throw std::runtime_error(label + ": " + why);
    std::vector<uint8_t> bytes;
    try {
        // nothing past the largest grid there can be is read
        bytes = readRegularFile(assetsDir / name, size_t(kMaxResolution) * size_t(kMaxResolution) * 2);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(label + ": " + e.what());
    }
    size_t samples = bytes.size() / 2;
    // The rounded root is only a candidate, and squaring it back decides: 132098 bytes are 66049
    // samples, 257 a side, while 132096 bytes also round to 257 but are refused.
    int n = static_cast<int>(std::lround(std::sqrt(static_cast<double>(samples))));
    if (bytes.size() % 2 != 0 || n < kMinResolution || n > kMaxResolution || static_cast<size_t>(n) * n != samples)
        throw std::runtime_error(label + ": " + std::to_string(bytes.size()) +
                                 " bytes are not n x n 16-bit samples (2 .. 4097 a side)");
    HeightMap map;
    map.side = n;
    map.samples.resize(samples);
    for (size_t i = 0; i < samples; ++i) map.samples[i] = uint16_t(bytes[2 * i] | (unsigned(bytes[2 * i + 1]) << 8));
    return map;
}

void Terrain::loadHeightmap(const std::string& name, const std::filesystem::path& assetsDir) {
    HeightMap map;
    // Read into a local first, so a throw leaves the name and the cached samples untouched.
    if (!name.empty()) map = readHeightmapFile(name, assetsDir);
    heightmap = name;
    loadedName_ = name;
    loaded_ = std::move(map);
}

bool Terrain::readHeightmap() {
    // While the name matches, a new `size` or `height` reuses the cached samples without reading
    // the file.
    if (heightmap != loadedName_ || loaded_.samples.empty()) {
        // named by code after the load: the game goes on over flat ground
        try {
            loaded_ = readHeightmapFile(heightmap, engine().config().assetsDir);
            loadedName_ = heightmap;
        } catch (const std::runtime_error& e) {
            Log::warning(std::string("physics: Terrain ") + e.what() + "; the terrain is flat");
            return false;
        }
    }
    heights_.resize(loaded_.samples.size());
    for (size_t i = 0; i < heights_.size(); ++i) heights_[i] = height * static_cast<float>(loaded_.samples[i]) / 65535.0f;
    mapSide_ = loaded_.side;
    return true;
}

float Terrain::heightAt(float localX, float localZ) {
    const std::vector<float>& h = heights();
    int n = sampleCount();
    float cell = cellSize();
    float gx = std::clamp(localX / cell, 0.0f, static_cast<float>(n - 1));
    float gz = std::clamp(localZ / cell, 0.0f, static_cast<float>(n - 1));
    // At the far edge gx is n - 1, so i stops at n - 2 and fx becomes 1, keeping i + 1 inside the
    // grid.
    int i = std::min(static_cast<int>(gx), n - 2), j = std::min(static_cast<int>(gz), n - 2);
    float fx = gx - i, fz = gz - j;
    auto at = [&](int a, int b) { return h[static_cast<size_t>(b) * n + a]; };
    float h00 = at(i, j), h10 = at(i + 1, j), h01 = at(i, j + 1), h11 = at(i + 1, j + 1);
    // The triangle is h00, h10, h11: with heights 0, 4, 6 and fx 0.75, fz 0.25 this gives 3 + 0.5
    // = 3.5. On the diagonal both formulas agree, so the surface has no step.
    if (fx >= fz) return h00 + fx * (h10 - h00) + fz * (h11 - h10);
    return h00 + fz * (h01 - h00) + fx * (h11 - h01);
}

}  // namespace sky
