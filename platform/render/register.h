// Adds the presentation components (render, effects, on-screen controls) to the registry, and
// starts the services that route the pointer and mix sound for an engine.
#pragma once

#include "platform/core/registry.h"

namespace sky {

class Engine;

void registerRender(Registry& registry);

// The pointer router of the UI, the ad overlays' pointer handling and the mixer: the same in
// headless runs and the window build (only the window adds drawing and the sound device).
void attachPresentation(Engine& engine);

}  // namespace sky
