// Adds the drawn components (cameras, lights, meshes, effects, the follow camera) to the registry.
#pragma once

#include "platform/core/registry.h"

namespace sky {

class Engine;

void registerRender(Registry& registry);

}  // namespace sky
