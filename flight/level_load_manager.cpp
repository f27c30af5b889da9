/*
 * Decides which level root of the gameplay scene is visible, by a number kept in the preferences.
 * Waking reads the number and shows the matching root; moving on saves a new number and reloads
 * the scene, so the switch itself happens at the next waking.
 */
#include "flight/level_load_manager.h"

#include <string>

#include "flight/level1_complete.h"
#include "flight/level_common.h"
#include "platform/storage/prefs.h"

namespace sky {

using namespace levelplay;

void LevelLoadManager::awake() {
    LevelSelected = engine().service<Prefs>().getInt("LevelNo", 0);
    ActivateLevel();
}

void LevelLoadManager::ActivateLevel() {
    std::string wanted = "Level" + std::to_string(LevelSelected);
    // The name must match exactly: 3 shows Level3 but not Level30. The null test keeps name() off
    // an empty entry.
    for (const Ref<GameObject>& root : Level) setShown(root, root && root->name() == wanted);
}

void LevelLoadManager::start() {
    player = Ref<Level1Complete>(componentOnTagged<Level1Complete>(engine(), "Plane"));
}

void LevelLoadManager::NextLevel() {
    setTimeScale(engine(), 0);
    if (player) player->SoundManager(false);
    // after the last of the scene's level roots, back to the first
    LevelSelected = LevelSelected < int32_t(Level.size()) ? LevelSelected + 1 : 1;
    // Saved before the reload, because awake() reads it back. With three roots, 2 becomes 3 and 3
    // becomes 1.
    engine().service<Prefs>().setInt("LevelNo", LevelSelected);
    engine().loadScene(engine().sceneName());
}

void LevelLoadManager::RestartLevel() {
    reloadCurrentScene(engine());
    setMasterVolume(engine(), 0);
    setTimeScale(engine(), 1);
}

void registerLevelLoadManager(Registry& registry) {
    registry.add<LevelLoadManager>("LevelLoadManager")
        .field("Level", &LevelLoadManager::Level)
        .method("ActivateLevel", &LevelLoadManager::ActivateLevel)
        .method("NextLevel", &LevelLoadManager::NextLevel)
        .method("RestartLevel", &LevelLoadManager::RestartLevel);
}

}  // namespace sky
