/*
 * Small lookups and switches over the engine's objects, clock, scenes and audio; a tag that finds
 * no object gives an empty reference, which callers must test before use.
 */
#include "flight/level_common.h"

#include "platform/audio/audio.h"

namespace sky::levelplay {

Ref<GameObject> childOfTagged(Engine& engine, std::string_view tag, size_t index) {
    GameObject* object = engine.findWithTag(tag);
    return Ref<GameObject>(object ? object->child(index) : nullptr);
}

bool anyShown(const std::vector<Ref<GameObject>>& objects) {
    // Empty references are skipped, and an empty list counts as nothing on show.
    for (const Ref<GameObject>& object : objects)
        if (object && object->activeInHierarchy()) return true;
    return false;
}

void setTimeScale(Engine& engine, double scale) { engine.clock().timeScale = scale; }

void reloadCurrentScene(Engine& engine) { engine.loadScene(engine.sceneBuildIndex()); }

void setMasterVolume(Engine& engine, float volume) { engine.service<Audio>().masterVolume = volume; }

}  // namespace sky::levelplay
