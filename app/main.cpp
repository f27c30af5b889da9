// skylane: the game's executable. All of the runner's work is in runner.cpp.
#include "app/runner.h"
#include "platform/core/allocator.h"

int main(int argc, char** argv) {
    sky::tuneAllocatorForScenes();
    return sky::runMain(argc, argv);
}
