// Registration of the advertising components.
#pragma once

namespace sky {

class Registry;

void registerAds(Registry& registry);

}  // namespace sky
