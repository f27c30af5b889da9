/*
 * Gives the registry the banner position names; each number must equal the AdPosition enumerator
 * of that name.
 */
#include "platform/adnet/register.h"

#include "platform/adnet/ad_types.h"
#include "platform/core/registry.h"

namespace sky {

void registerAdnet(Registry& registry) {
    registry.enumeration<AdPosition>({{"Top", 0}, {"Bottom", 1}, {"TopLeft", 2}, {"TopRight", 3},
                                      {"BottomLeft", 4}, {"BottomRight", 5}, {"Center", 6}});
}

}  // namespace sky
