// Fuzz target: any bytes as a scene file. Loading either builds the scene or throws SceneError;
// it never crashes, hangs or leaves a half-built scene behind.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/register_all.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto path = std::filesystem::temp_directory_path() / ("skylane-fuzz-" + std::to_string(getpid()) + ".json");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    sky::Log::setSink(nullptr);
    sky::Engine engine;
    sky::registerAll(engine.registry());
    try {
        engine.loadSceneNow(path.string());
        for (int i = 0; i < 3; ++i) engine.frame(1.0 / 60);
    } catch (const sky::SceneError&) {
    }
    return 0;
}
