// The benchmarks' main: the allocator set as the game's main() sets it, then Google Benchmark.
#include <benchmark/benchmark.h>

#include "platform/core/allocator.h"

int main(int argc, char** argv) {
    sky::tuneAllocatorForScenes();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
