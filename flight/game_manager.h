// Resets the game time scale and the master volume when a scene starts, and offers the pause,
// restart and leave buttons (back to the menus, or into "GamePlay" behind a loading panel).
#pragma once

#include <string>

#include "platform/core/object.h"
#include "platform/core/registry.h"

namespace sky {

class Level1Complete;

class GameManager : public Component {
public:
    Ref<Level1Complete> player;
    Ref<GameObject> LoadingPnl;

    void start() override;

    void Pause(bool state);
    void MainMenuButton(std::string btnName);
    void RestartLevel();

private:
    Sequence AdLoading();
};

void registerGameManager(Registry& registry);

}  // namespace sky
