// Registers the Java module's components (none: the seam is a service).
#pragma once

namespace sky {
class Registry;
void registerJava(Registry& registry);
}  // namespace sky
