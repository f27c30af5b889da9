/*
 * Builds an engine, fills its registry, then attaches the presentation, and passes ownership to
 * the caller.
 */
#include "app/game_engine.h"

#include "app/register_all.h"
#include "platform/host/presentation.h"
#include "platform/render/register.h"

namespace sky {

std::unique_ptr<Engine> makeGameEngine(const EngineConfig& config) {
    auto engine = std::make_unique<Engine>(config);
    registerAll(engine->registry());
    attachPresentation(*engine);
    return engine;
}

}  // namespace sky
