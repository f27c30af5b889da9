// Adds the physics component types to the registry.
#pragma once

namespace sky {
class Registry;
void registerPhysics(Registry& registry);
}  // namespace sky
