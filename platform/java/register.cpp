#include "platform/java/register.h"

namespace sky {

void registerJava(Registry&) {}

}  // namespace sky
