// Adds every component type of the engine and the game to a registry.
#pragma once

namespace sky {
class Registry;
void registerAll(Registry& registry);
}  // namespace sky
