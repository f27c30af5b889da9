// The process's allocator set for the game: a scene is millions of small blocks. With glibc's
// fast bins, every block a load or an unload frees waits to be sorted by the next large
// allocation, which makes big loads grow faster than their size; without them a block is merged
// when freed. Process-wide, so it is the program's to choose: main() and the benchmarks call it
// before anything else, engines never do.
#pragma once

namespace sky {

// True when the allocator took the setting (glibc); harmless to call again.
bool tuneAllocatorForScenes();

}  // namespace sky
