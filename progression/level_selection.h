// The level list: choosing a level with its caption and objective, the two pages of buttons,
// and play, which hands the chosen level to the gameplay scene through LevelNo. Depends on the
// prefs.
#pragma once

#include <string>

#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace sky {

class LevelSelectionManager : public Component {
public:
    int Levelselected = 0;
    int Money = 0;
    Ref<Text> Moneytext;
    Ref<Text> ObjectiveText;
    Ref<Text> LevelText;
    Ref<GameObject> LoadingPnl;
    bool levelSelect = false;
    Ref<GameObject> levelNotSelect;
    Ref<GameObject> levelNumber;

    void awake() override;
    void start() override;
    void onDisable() override;

    void selectLevel(std::string name);
    void Play();

private:
    Sequence AdLoading();
};

class LevelPanelSelector : public Component {
public:
    Ref<GameObject> LevelPanel1to10;
    Ref<GameObject> LevelPanel10to20;
    int LevelSelect = 1;

    void start() override;
    void SelectPanel(std::string name);
};

// Level 1 is always open; level n + 1 opens once SavedLevel n holds 1.
class LevelUnlocker : public Component {
public:
    Ref<GameObject> Level1Unlocked, Level1Locked, Level2Unlocked, Level2Locked, Level3Unlocked, Level3Locked,
        Level4Unlocked, Level4locked, Level5Unlocked, Level5locked, Level6Unlocked, Level6Locked, Level7Unlocked,
        Level7Locked, Level8Unlocked, Level8Locked, Level9Unlocked, Level9locked, Level10Unlocked, Level10locked,
        Level11Unlocked, Level11locked, Level12Unlocked, Level12locked, Level13Unlocked, Level13locked,
        Level14Unlocked, Level14locked, Level15Unlocked, Level15locked, Level16Unlocked, Level16locked,
        Level17Unlocked, Level17locked, Level18Unlocked, Level18locked, Level19Unlocked, Level19locked,
        Level20Unlocked, Level20locked;
    int LevelReached1 = 0, LevelReached2 = 0, LevelReached3 = 0, LevelReached4 = 0, LevelReached5 = 0,
        LevelReached6 = 0, LevelReached7 = 0, LevelReached8 = 0, LevelReached9 = 0, LevelReached10 = 0,
        LevelReached11 = 0, LevelReached12 = 0, LevelReached13 = 0, LevelReached14 = 0, LevelReached15 = 0,
        LevelReached16 = 0, LevelReached17 = 0, LevelReached18 = 0, LevelReached19 = 0, LevelReached20 = 0;

    void start() override;
    void update() override;

    static int levelCount();  // the levels on the list
    // The two objects of level `level` (1 to levelCount()), unlocked first, with their field names.
    struct Pair {
        Ref<GameObject> LevelUnlocker::*unlocked;
        Ref<GameObject> LevelUnlocker::*locked;
        const char* unlockedName;
        const char* lockedName;
    };
    static const Pair& pairOf(int level);
    static int LevelUnlocker::*reachedOf(int level);  // LevelReached1 onwards
};

// Frames the chosen level's button on the page on show: `mark` takes that button's place, grown
// by `margin` reference pixels each way, drawn behind it; hidden while no level is chosen or its
// page is away.
class ChosenLevelMark : public Component {
public:
    Ref<LevelSelectionManager> levels;
    Ref<LevelUnlocker> unlocker;
    Ref<GameObject> mark;
    float margin = 10;

    void lateUpdate() override;
};

void registerLevelSelection(Registry& registry);

}  // namespace sky
