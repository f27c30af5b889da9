#include "platform/net/register.h"

namespace sky {

void registerNet(Registry&) {}

}  // namespace sky
