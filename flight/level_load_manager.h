// Shows only the level root chosen by the saved "LevelNo" and offers the next-level and
// restart buttons of the gameplay scene.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/registry.h"

namespace sky {

class Level1Complete;

class LevelLoadManager : public Component {
public:
    std::vector<Ref<GameObject>> Level;  // the level roots
    int32_t LevelSelected = 0;
    Ref<Level1Complete> player;

    void awake() override;
    void start() override;

    void ActivateLevel();
    void NextLevel();
    void RestartLevel();
};

void registerLevelLoadManager(Registry& registry);

}  // namespace sky
