// Registration of the ad network module's scene-file names (the ad position enumeration).
#pragma once

namespace sky {

class Registry;

void registerAdnet(Registry& registry);

}  // namespace sky
