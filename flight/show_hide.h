// Lets a button show or hide a panel: bound as ShowHide.SetActive with true or false on the
// object to switch (the pause panel, the refill offer's close button).
#pragma once

#include "platform/core/object.h"
#include "platform/core/registry.h"

namespace sky {

class ShowHide : public Component {
public:
    void SetActive(bool shown) { gameObject().setActive(shown); }
};

inline void registerShowHide(Registry& registry) {
    registry.add<ShowHide>("ShowHide").method("SetActive", &ShowHide::SetActive);
}

}  // namespace sky
