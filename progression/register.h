// Registration of the progression components: level list, unlock display, hangar.
#pragma once

namespace sky {

class Registry;

void registerProgression(Registry& registry);

}  // namespace sky
