/*
 * Adds the level selection and hangar components to a registry by calling each one's own
 * registration.
 */
#include "progression/register.h"

#include "progression/hangar.h"
#include "progression/level_selection.h"

namespace sky {

void registerProgression(Registry& registry) {
    registerLevelSelection(registry);
    registerHangar(registry);
}

}  // namespace sky
