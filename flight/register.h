// Adds the flight components to the registry.
#pragma once

namespace sky {
class Registry;
void registerFlight(Registry& registry);
}  // namespace sky
