// The scenario tests' engine: the whole game, set up as the runner sets it up, so the real
// scenes load.
#include "app/game_engine.h"
#include "tests/support/test_world.h"

namespace sky::test {

std::unique_ptr<Engine> makeTestEngine(const EngineConfig& config) { return makeGameEngine(config); }

}  // namespace sky::test
