// Registration of the storage module's component types (it has none; the store is a service).
#pragma once

namespace sky {

class Registry;

void registerStorage(Registry& registry);

}  // namespace sky
