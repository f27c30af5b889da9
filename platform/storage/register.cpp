#include "platform/storage/register.h"

namespace sky {

void registerStorage(Registry&) {}

}  // namespace sky
