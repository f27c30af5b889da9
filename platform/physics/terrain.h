// Terrain: a heightfield, procedural or read from a designed height map. The grid covers local
// x and z from 0 to `size` (the object's position is its corner), heights run from 0 to
// `height` on local y. The renderer draws heights() and TerrainCollider collides with the very
// same numbers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/object.h"

namespace sky {

class Terrain : public Component {
public:
    float size = 1000;      // m, along local x and z
    float height = 100;     // m, the highest a sample can be
    int resolution = 257;   // samples per side (2 .. 4097)
    int seed = 0;
    float seaLevel = 0;     // local height of the water surface, for the renderer
    // A designed height map instead of the noise: a file under the assets folder of n x n
    // little-endian 16-bit samples, rows along z, 0..65535 spanning 0..`height`; n comes from
    // the file's size and replaces `resolution`. A scene's is read as the scene loads
    // (loadHeightmap), so one that cannot be stops the load; a name set later by code that
    // names no height map gives a flat grid and a log line.
    std::string heightmap;

    // Sets `heightmap` to `name` (relative to `assetsDir`) and reads the file now; an empty name
    // means the noise. Throws std::runtime_error naming the file and what is wrong with it,
    // leaving the terrain as it was.
    void loadHeightmap(const std::string& name, const std::filesystem::path& assetsDir);

    // resolution() × resolution() samples, row by row along z: heights()[z * resolution() + x].
    // Each cell is two triangles split along its diagonal from (x, z) to (x + 1, z + 1).
    // Rebuilt when a field has changed since the last call.
    const std::vector<float>& heights();
    int sampleCount();                // samples per side actually used
    float cellSize();                 // size / (samples - 1)
    float heightAt(float localX, float localZ);  // on the triangle surface, clamped to the grid
    // Bumped each time the grid is rebuilt, so drawers and colliders can tell.
    uint64_t generation() const { return generation_; }

private:
    void rebuild();
    bool readHeightmap();
    struct HeightMap {
        int side = 0;
        std::vector<uint16_t> samples;
    };
    static HeightMap readHeightmapFile(const std::string& name, const std::filesystem::path& assetsDir);

    std::vector<float> heights_;
    int builtResolution_ = 0;
    float builtSize_ = -1, builtHeight_ = -1;
    int builtSeed_ = 0;
    std::string builtHeightmap_;
    int mapSide_ = 0;  // samples per side of the height map in use; 0: noise
    std::string loadedName_;  // the height map read at load, kept until its name changes
    HeightMap loaded_;
    uint64_t generation_ = 0;
};

}  // namespace sky
