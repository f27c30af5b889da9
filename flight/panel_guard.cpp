#include "flight/panel_guard.h"

#include "platform/core/engine.h"
#include "platform/ui/ui.h"

namespace sky {

void PanelGuard::refresh() {
    Button* button = gameObject().getComponent<Button>();
    if (!button) return;
    bool covered = false;
    for (const Ref<GameObject>& panel : panels)
        if (panel && panel->activeInHierarchy()) covered = true;
    if (engine().clock().timeScale == 0)
        for (const Ref<GameObject>& panel : whileStopped)
            if (panel && panel->activeInHierarchy()) covered = true;
    button->interactable = !covered;
}

void registerPanelGuard(Registry& registry) {
    registry.add<PanelGuard>("PanelGuard").field("panels", &PanelGuard::panels).field("whileStopped", &PanelGuard::whileStopped);
}

}  // namespace sky
