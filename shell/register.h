// Registration of the shell's components.
#pragma once

namespace sky {

class Registry;

void registerShell(Registry& registry);

}  // namespace sky
