/*
 * Moves the player between scenes and keeps the global time scale and volume in step. start resets
 * both, Pause switches them together, and the restart and leave buttons set time running again
 * before they ask for a scene. The plane's Level1Complete is looked up only in "GamePlay", where
 * RestartLevel uses it for silence.
 */
#include "flight/game_manager.h"

#include "flight/level1_complete.h"
#include "flight/level_common.h"

namespace sky {

using namespace levelplay;

void GameManager::start() {
    setTimeScale(engine(), 1);
    setMasterVolume(engine(), 1);
    setShown(LoadingPnl, false);
    if (engine().sceneName() == "GamePlay")
        player = Ref<Level1Complete>(componentOnTagged<Level1Complete>(engine(), "Plane"));
}

void GameManager::Pause(bool state) {
    setTimeScale(engine(), state ? 0 : 1);
    setMasterVolume(engine(), state ? 0.0f : 1.0f);
}

void GameManager::MainMenuButton(std::string btnName) {
    // A pause leaves volume and time scale at 0, so both are restored before the name is tested; a
    // name that matches no branch does only this.
    setMasterVolume(engine(), 1);
    setTimeScale(engine(), 1);
    if (btnName == "Selection")
        engine().loadScene("SelectionMenu");
    else if (btnName == "Play")
        startSequence(AdLoading());
    else if (btnName == "Main")
        engine().loadScene("MainMenu");
}

Sequence GameManager::AdLoading() {
    setShown(LoadingPnl, true);
    // The load is requested only after this wait, which keeps the panel on show until then.
    co_await waitSeconds(2);
    engine().loadScene("GamePlay");
}

void GameManager::RestartLevel() {
    showAdBreak(engine());
    setTimeScale(engine(), 1);
    reloadCurrentScene(engine());
    // The reload waits for the next frame: this silences the scene being left.
    if (engine().sceneName() == "GamePlay" && player) player->SoundManager(false);
}

void registerGameManager(Registry& registry) {
    registry.add<GameManager>("GameManager")
        .field("LoadingPnl", &GameManager::LoadingPnl)
        .method("Pause", &GameManager::Pause)
        .method("MainMenuButton", &GameManager::MainMenuButton)
        .method("RestartLevel", &GameManager::RestartLevel);
}

}  // namespace sky
