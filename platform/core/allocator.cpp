/*
 * Turns glibc's fast bins off by setting their size limit to zero.
 */
#include "platform/core/allocator.h"

#include <malloc.h>

namespace sky {

bool tuneAllocatorForScenes() { return mallopt(M_MXFAST, 0) == 1; }

}  // namespace sky
