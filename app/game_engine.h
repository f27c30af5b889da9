// One engine set up as the game runs it: every component type registered and the presentation
// services attached. The runner, the tests and the benchmarks all start from here.
#pragma once

#include <memory>

#include "platform/core/engine.h"

namespace sky {

std::unique_ptr<Engine> makeGameEngine(const EngineConfig& config = {});

}  // namespace sky
