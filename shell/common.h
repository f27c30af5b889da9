// Small pieces the shell's components share: turning an audio source on as the scenes expect,
// and query values made safe for store links.
#pragma once

#include <string>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/object.h"

namespace sky::menu {

// A source turned on plays again when it is set to play on its own (the play button's click).
void turnOn(AudioSource& source);

// A query value made safe for a link: everything but unreserved characters percent-encoded.
std::string encodeQueryValue(const std::string& value);

}  // namespace sky::menu
