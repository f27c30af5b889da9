#include "platform/host/presentation.h"

#include "platform/audio/mixer.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/present/ad_overlay_input.h"
#include "platform/present/render_feeds.h"
#include "platform/ui/pointer.h"

namespace sky {

void attachPresentation(Engine& engine) {
    engine.service<Input>();  // first, so the first frame's latch sees every press
    engine.service<AdOverlayInput>();
    engine.service<UiPointer>();
    engine.service<AudioMixer>();
    engine.service<RenderFeeds>();
}

}  // namespace sky
