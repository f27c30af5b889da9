// Registers the house-ad components: Ads, Call, LoadJarClass.
#pragma once

namespace sky {
class Registry;
void registerHouseads(Registry& registry);
}  // namespace sky
