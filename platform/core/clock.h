// The engine clock. Game code reads it here and nowhere else.
#pragma once

#include <cstdint>

namespace sky {

struct Clock {
    double timeScale = 1.0;          // global; survives scene loads
    double time = 0;                 // game clock: sum of scaled frame times
    double unscaledTime = 0;
    double deltaTime = 0;            // scaled frame time; inside a fixed step, the step length
    double unscaledDeltaTime = 0;
    double fixedDeltaTime = 0.02;
    double maximumDeltaTime = 1.0 / 3.0;  // cap on a frame's time before scaling
    uint64_t frameCount = 0;
    bool inFixedStep = false;
    double fixedTime = 0;            // game time of the last fixed step
};

}  // namespace sky
