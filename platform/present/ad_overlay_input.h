// The adverts on screen take the pointer before the game's UI: while a full-screen advert shows,
// its buttons act on a release inside them and the UI underneath gets nothing; a press on a
// banner strip stays the banner's until released, the frame of its release included.
#pragma once

#include "platform/adnet/overlay_layout.h"
#include "platform/core/service.h"

namespace sky {

class AdOverlayInput : public Service {
public:
    explicit AdOverlayInput(Engine& engine) : Service(engine) {}
    int order() const override { return int(ServiceOrder::AdOverlayInput); }  // after the input script, before the UI pointer
    void readInput() override;

private:
    OverlayAction pressed_ = OverlayAction::None;
    bool captured_ = false;
};

}  // namespace sky
