// Keeps its object's button idle, tap and key shortcut alike, while any of its panels is
// shown: the pause button under an end panel or the out-of-fuel menu would otherwise open the
// pause panel beneath them, and its RESUME would start the clock again under LEVEL FAILED.
#pragma once

#include <vector>

#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/core/registry.h"

namespace sky {

class PanelGuard : public Component {
public:
    std::vector<Ref<GameObject>> panels;
    // These only while the game clock is stopped: the out-of-fuel menu stays up through the
    // flight after a refill, and the flight may still be paused then.
    std::vector<Ref<GameObject>> whileStopped;

    void start() override { refresh(); }
    // after the frame's panels changed, before the next frame's taps and keys are read
    void lateUpdate() override { refresh(); }

private:
    void refresh();
};

void registerPanelGuard(Registry& registry);

}  // namespace sky
