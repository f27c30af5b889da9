/*
 * Runs the registration function of each module on one registry, the platform modules first and
 * the advert, flight, shell and progression modules after them.
 */
#include "app/register_all.h"

#include "ads/register.h"
#include "flight/register.h"
#include "houseads/register.h"
#include "platform/adnet/register.h"
#include "platform/audio/audio.h"
#include "platform/core/registry.h"
#include "platform/java/register.h"
#include "platform/net/register.h"
#include "platform/physics/register.h"
#include "platform/render/register.h"
#include "platform/storage/register.h"
#include "platform/ui/ui.h"
#include "progression/register.h"
#include "shell/register.h"

namespace sky {

// A new module needs its call in this list, or engines built by makeGameEngine will not know its
// component types.
void registerAll(Registry& registry) {
    registerUi(registry);
    registerAudio(registry);
    registerStorage(registry);
    registerNet(registry);
    registerJava(registry);
    registerPhysics(registry);
    registerRender(registry);
    registerAdnet(registry);
    registerAds(registry);
    registerHouseads(registry);
    registerFlight(registry);
    registerShell(registry);
    registerProgression(registry);
}

}  // namespace sky
