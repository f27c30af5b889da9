// What the level-play components share: showing through a handle that may be empty, finding
// the live plane's or level's components by tag, the global time scale and volume, and the ad
// break (a loaded interstitial, else an unrewarded video). Every lookup may come back empty: a
// scene without a level, a plane or the ad services leaves the feature idle instead of failing.
#pragma once

#include <string_view>

#include "platform/core/engine.h"
#include "platform/core/object.h"

// Kept apart from the other folders' helpers of the same kind (the shell has its own).
namespace sky::levelplay {

// An empty handle shows or hides nothing.
inline void setShown(const Ref<GameObject>& object, bool shown) {
    if (object) object->setActive(shown);
}

// The first component T of the active object tagged `tag`, or nullptr.
template <class T>
T* componentOnTagged(Engine& engine, std::string_view tag) {
    GameObject* object = engine.findWithTag(tag);
    return object ? object->getComponent<T>() : nullptr;
}

// Child `index` (zero-based) of the active object tagged `tag`, or empty.
Ref<GameObject> childOfTagged(Engine& engine, std::string_view tag, size_t index);

void setTimeScale(Engine& engine, double scale);
// The current scene again, by its build position.
void reloadCurrentScene(Engine& engine);
void setMasterVolume(Engine& engine, float volume);

// The interstitial service reports an interstitial loaded.
bool interstitialLoaded(Engine& engine);
void showInterstitial(Engine& engine);
void showStandardVideo(Engine& engine);
void requestInterstitial(Engine& engine);  // load one for the next break, without showing it
// One ad break: the loaded interstitial, else the video network's default placement.
void showAdBreak(Engine& engine);

}  // namespace sky::levelplay
