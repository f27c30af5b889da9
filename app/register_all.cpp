#include "app/register_all.h"

#include "flight/animated_text.h"
#include "platform/audio/audio.h"
#include "platform/core/registry.h"
#include "platform/ui/ui.h"

namespace sky {

void registerAll(Registry& registry) {
    registerUi(registry);
    registerAudio(registry);
    registerAnimatedText(registry);
}

}  // namespace sky
