// What the level-play components share: finding the live plane's or level's components by tag,
// and the global time scale and volume. Every lookup may come back empty: a scene without a
// level or a plane leaves the feature idle instead of failing.
#pragma once

#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "ads/ad_break.h"
#include "platform/core/object.h"

// Kept apart from the other folders' helpers of the same kind (the shell has its own).
namespace sky::levelplay {

// The first component T of the active object tagged `tag`, or nullptr.
template <class T>
T* componentOnTagged(Engine& engine, std::string_view tag) {
    GameObject* object = engine.findWithTag(tag);
    return object ? object->getComponent<T>() : nullptr;
}

// Child `index` (zero-based) of the active object tagged `tag`, or empty.
Ref<GameObject> childOfTagged(Engine& engine, std::string_view tag, size_t index);

// Whether any of these objects is on show.
bool anyShown(const std::vector<Ref<GameObject>>& objects);

void setTimeScale(Engine& engine, double scale);
// The current scene again, by its build position.
void reloadCurrentScene(Engine& engine);
void setMasterVolume(Engine& engine, float volume);

}  // namespace sky::levelplay
