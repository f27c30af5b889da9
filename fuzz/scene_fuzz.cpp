// Fuzz target: a scene file and the prefab files it uses. Loading either builds the scene or
// throws SceneError; it never crashes, hangs or leaves a half-built scene behind.
//
// Input: the scene, then any number of prefabs, each after a line "--- NAME" (NAME: letters,
// digits, '.', '_', '-'), written to prefabs/NAME of a private assets folder. The engine's data
// folder is private too, so nothing reaches the user's saved progress.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/register.h"
#include "platform/ui/ui.h"

namespace fs = std::filesystem;

namespace {

const fs::path& root() {
    static const fs::path path = [] {
        fs::path p = fs::temp_directory_path() / ("skylane-fuzz-scene-" + std::to_string(getpid()));
        fs::remove_all(p);
        fs::create_directories(p / "assets" / "prefabs");
        fs::create_directories(p / "data");
        return p;
    }();
    return path;
}

bool plainName(std::string_view name) {
    if (name.empty() || name.size() > 40 || name.front() == '.') return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path prefabs = root() / "assets" / "prefabs";
    for (const auto& entry : fs::directory_iterator(prefabs)) fs::remove_all(entry.path());

    std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kMark = "\n--- ";
    size_t end = input.find(kMark);
    writeFile(root() / "scene.json", input.substr(0, end));
    while (end != std::string_view::npos) {
        size_t nameStart = end + kMark.size();
        size_t nameEnd = input.find('\n', nameStart);
        if (nameEnd == std::string_view::npos) break;
        std::string_view name = input.substr(nameStart, nameEnd - nameStart);
        end = input.find(kMark, nameEnd);
        std::string_view body = input.substr(nameEnd + 1, end == std::string_view::npos ? std::string_view::npos : end - nameEnd - 1);
        if (plainName(name)) writeFile(prefabs / std::string(name), body);
    }

    sky::Log::setSink([](sky::LogLevel, std::string_view) {});
    sky::EngineConfig config;
    config.assetsDir = root() / "assets";
    config.dataDir = root() / "data";
    sky::Engine engine(config);
    sky::registerUi(engine.registry());
    sky::registerPhysics(engine.registry());
    try {
        engine.loadSceneNow((root() / "scene.json").string());
        for (int i = 0; i < 3; ++i) engine.frame(1.0 / 60);
    } catch (const sky::SceneError&) {
    }
    return 0;
}
