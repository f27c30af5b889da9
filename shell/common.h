// Small pieces the shell's components share: showing or hiding through a handle that may be
// empty, the advert break of the menus, and turning an audio source on as the scenes expect.
#pragma once

#include <string>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/object.h"

namespace sky::menu {

// A scene reference left empty shows or hides nothing.
inline void setShown(const Ref<GameObject>& object, bool shown) {
    if (object) object->setActive(shown);
}

// A source turned on plays again when it is set to play on its own (the play button's click).
void turnOn(AudioSource& source);

// Shows a loaded interstitial, or asks for an unrewarded video when none has loaded.
void showAdBreak(Engine& engine);

// A query value made safe for a link: everything but unreserved characters percent-encoded.
std::string encodeQueryValue(const std::string& value);

}  // namespace sky::menu
