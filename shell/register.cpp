/*
 * Adds the launch, main menu and age gate components to one registry.
 */
#include "shell/register.h"

#include "shell/age_gate.h"
#include "shell/launch.h"
#include "shell/main_menu.h"

namespace sky {

void registerShell(Registry& registry) {
    registerLaunch(registry);
    registerMainMenu(registry);
    registerAgeGate(registry);
}

}  // namespace sky
