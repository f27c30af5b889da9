#include "app/register_all.h"

#include "ads/register.h"
#include "flight/animated_text.h"
#include "platform/adnet/register.h"
#include "platform/audio/audio.h"
#include "platform/core/registry.h"
#include "platform/storage/register.h"
#include "platform/ui/ui.h"

namespace sky {

void registerAll(Registry& registry) {
    registerUi(registry);
    registerAudio(registry);
    registerStorage(registry);
    registerAdnet(registry);
    registerAds(registry);
    registerAnimatedText(registry);
}

}  // namespace sky
