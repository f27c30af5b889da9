/*
 * Recomputes a button's interactable flag from two panel lists, the second of which counts only at
 * time scale 0.
 */
#include "flight/panel_guard.h"

#include "flight/level_common.h"
#include "platform/core/engine.h"
#include "platform/ui/ui.h"

namespace sky {

void PanelGuard::refresh() {
    Button* button = gameObject().getComponent<Button>();
    if (!button) return;
    // Assigned on both outcomes, so the button recovers once the panels close.
    button->interactable = !(levelplay::anyShown(panels) || (engine().clock().timeScale == 0 && levelplay::anyShown(whileStopped)));
}

void registerPanelGuard(Registry& registry) {
    registry.add<PanelGuard>("PanelGuard").field("panels", &PanelGuard::panels).field("whileStopped", &PanelGuard::whileStopped);
}

}  // namespace sky
