// Registers the net module's components (none yet: requests are made from code).
#pragma once

namespace sky {
class Registry;
void registerNet(Registry& registry);
}  // namespace sky
