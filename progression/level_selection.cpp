/*
 * Drives the level list: picking a level, turning its two pages, showing which levels are open and
 * framing the chosen button. selectLevel sets Levelselected, Play waits and loads GamePlay, and
 * onDisable saves the number as LevelNo. LevelUnlocker reads the saved progress in start and turns
 * it into locked or unlocked objects in update. ChosenLevelMark joins the two, using Levelselected
 * to find the button among the unlocker's objects. Three tables with one row per level hold what
 * differs between levels.
 */
#include "progression/level_selection.h"

#include <algorithm>
#include <array>

#include "platform/core/engine.h"
#include "platform/ui/layout.h"
#include "platform/storage/prefs.h"

namespace sky {
namespace {

// button is the name selectLevel() matches; number is what ends up in LevelNo.
struct LevelRow {
    const char* button;
    int number;
    const char* caption;
    const char* objective;
};

constexpr std::array<LevelRow, 20> kLevels = {{
    {"Level1", 1, "Level 1", "Objective : Deliver Luggage Safely.."},
    {"Level2", 2, "Level 2", "Objective : Safely Take 6 Passengers To Destination Airport"},
    {"Level3", 3, "Level 3", "Objective : Safely Take 55 Passengers To Destination Airport"},
    {"Level4", 4, "Level 4", "Objective : Safely Take 55 Passengers To Destination Airport"},
    {"Level5", 5, "Level 5", "Objective : Fly And Land Carefully To Destination Airport"},
    {"Level6", 6, "Level 6", "Objective : Safely Take 105 Passengers To Destination Airport"},
    {"Level7", 7, "Level 7", "Objective : Safely Take 75 Passengers To Destination Airport"},
    {"Level8", 8, "Level 8", "Objective : Fly And Land Carefully To Destination Airport"},
    {"Level9", 9, "Level 9", "Objective : Deliver Luggage Safely"},
    {"Level10", 10, "Level 10", "Objective : Safely Take 95 Passengers To Destination Airport"},
    {"Level11", 11, "Level 11", "Objective : Safely Take 6 Passengers To Destination Airport"},
    {"Level12", 12, "Level 12", "Objective : Safely Take 55 Passengers To Destination Airport"},
    {"Level13", 13, "Level 13", "Objective : Safely Take 55 Passengers To Destination Airport"},
    {"Level14", 14, "Level 14", "Objective : Fly And Land Carefully To Destination Airport"},
    {"Level15", 15, "Level 15", "Objective : Safely Take 105 Passengers To Destination Airport"},
    {"Level16", 16, "Level 16", "Objective : Safely Take 75 Passengers To Destination Airport"},
    {"Level17", 17, "Level 17", "Objective : Fly And Land Carefully To Destination Airport"},
    {"Level18", 18, "Level 18", "Objective : Deliver Luggage Safely"},
    {"Level19", 19, "Level 19", "Objective : Safely Take 95 Passengers To Destination Airport"},
    {"Level20", 20, "Level 20", "Objective : Safely Take 95 Passengers To Destination Airport"},
}};

}  // namespace

// ---- LevelSelectionManager

void LevelSelectionManager::awake() { Money = engine().service<Prefs>().getInt("SavedMoney", 0); }

void LevelSelectionManager::start() {
    Prefs& prefs = engine().service<Prefs>();
    prefs.setInt("SavedMoney", Money);
    // SavedMoney is written by nobody else, so the label shows the player's own money instead,
    // as it stands when the scene starts.
    if (Moneytext) Moneytext->text = "Money: " + std::to_string(prefs.getInt("MoneyPrize", 0));
    // 0 means no level is chosen. It goes with levelSelect = false: Play tests the flag, while
    // ChosenLevelMark tests the number.
    Levelselected = 0;
    setShown(LoadingPnl, false);
    levelSelect = false;
    setShown(levelNotSelect, false);
    setShown(levelNumber, false);
}

// LevelNo is written here and not in selectLevel or Play, so it takes the choice as it stands when
// the component is disabled, 0 if there was none.
void LevelSelectionManager::onDisable() { engine().service<Prefs>().setInt("LevelNo", Levelselected); }

// Compares whole names, so "Level1" does not catch "Level10". A name that is not in the table
// leaves the earlier choice and its texts as they were.
void LevelSelectionManager::selectLevel(std::string name) {
    for (const LevelRow& row : kLevels) {
        if (name != row.button) continue;
        if (ObjectiveText) ObjectiveText->text = row.objective;
        if (LevelText) LevelText->text = row.caption;
        Levelselected = row.number;
        levelSelect = true;
        setShown(levelNumber, true);
        setShown(levelNotSelect, false);
        return;
    }
}

void LevelSelectionManager::Play() {
    if (levelSelect)
        startSequence(AdLoading());
    else
        setShown(levelNotSelect, true);
}

// Keeps the loading panel up for two seconds before the scene change. Levelselected is not copied
// here, so a choice made during the wait still counts.
Sequence LevelSelectionManager::AdLoading() {
    setShown(LoadingPnl, true);
    co_await waitSeconds(2);
    engine().loadScene("GamePlay");
}

// ---- LevelPanelSelector

void LevelPanelSelector::start() {
    // Shows the first page without touching LevelSelect, so the two agree as long as that field
    // starts at 1.
    setShown(LevelPanel1to10, true);
    setShown(LevelPanel10to20, false);
}

// With two pages both directions swap them: Next takes 1 to 2 and 2 to 1, and so does Previous.
// Another name keeps the number and shows its page again.
void LevelPanelSelector::SelectPanel(std::string name) {
    if (name == "Next")
        LevelSelect = LevelSelect > 1 ? 1 : LevelSelect + 1;
    else if (name == "Previous")
        LevelSelect = LevelSelect < 2 ? 2 : LevelSelect - 1;
    if (LevelSelect == 2) {
        setShown(LevelPanel1to10, false);
        setShown(LevelPanel10to20, true);
    } else if (LevelSelect == 1) {
        setShown(LevelPanel1to10, true);
        setShown(LevelPanel10to20, false);
    }
}

// ---- LevelUnlocker

namespace {

using L = LevelUnlocker;
// Row order is level order, as pairOf() finds a row by position. The strings repeat the member
// names letter for letter, including the change between "Locked" and "locked", because
// registerLevelSelection registers the fields under them.
const std::array<L::Pair, 20> kPairs = {{
    {&L::Level1Unlocked, &L::Level1Locked, "Level1Unlocked", "Level1Locked"},
    {&L::Level2Unlocked, &L::Level2Locked, "Level2Unlocked", "Level2Locked"},
    {&L::Level3Unlocked, &L::Level3Locked, "Level3Unlocked", "Level3Locked"},
    {&L::Level4Unlocked, &L::Level4locked, "Level4Unlocked", "Level4locked"},
    {&L::Level5Unlocked, &L::Level5locked, "Level5Unlocked", "Level5locked"},
    {&L::Level6Unlocked, &L::Level6Locked, "Level6Unlocked", "Level6Locked"},
    {&L::Level7Unlocked, &L::Level7Locked, "Level7Unlocked", "Level7Locked"},
    {&L::Level8Unlocked, &L::Level8Locked, "Level8Unlocked", "Level8Locked"},
    {&L::Level9Unlocked, &L::Level9locked, "Level9Unlocked", "Level9locked"},
    {&L::Level10Unlocked, &L::Level10locked, "Level10Unlocked", "Level10locked"},
    {&L::Level11Unlocked, &L::Level11locked, "Level11Unlocked", "Level11locked"},
    {&L::Level12Unlocked, &L::Level12locked, "Level12Unlocked", "Level12locked"},
    {&L::Level13Unlocked, &L::Level13locked, "Level13Unlocked", "Level13locked"},
    {&L::Level14Unlocked, &L::Level14locked, "Level14Unlocked", "Level14locked"},
    {&L::Level15Unlocked, &L::Level15locked, "Level15Unlocked", "Level15locked"},
    {&L::Level16Unlocked, &L::Level16locked, "Level16Unlocked", "Level16locked"},
    {&L::Level17Unlocked, &L::Level17locked, "Level17Unlocked", "Level17locked"},
    {&L::Level18Unlocked, &L::Level18locked, "Level18Unlocked", "Level18locked"},
    {&L::Level19Unlocked, &L::Level19locked, "Level19Unlocked", "Level19locked"},
    {&L::Level20Unlocked, &L::Level20locked, "Level20Unlocked", "Level20locked"},
}};

// Also in level order: entry 0 is filled from SavedLevel1 and decides whether level 2 is open.
const std::array<int L::*, 20> kReached = {
    &L::LevelReached1,  &L::LevelReached2,  &L::LevelReached3,  &L::LevelReached4,  &L::LevelReached5,
    &L::LevelReached6,  &L::LevelReached7,  &L::LevelReached8,  &L::LevelReached9,  &L::LevelReached10,
    &L::LevelReached11, &L::LevelReached12, &L::LevelReached13, &L::LevelReached14, &L::LevelReached15,
    &L::LevelReached16, &L::LevelReached17, &L::LevelReached18, &L::LevelReached19, &L::LevelReached20,
};

}  // namespace

// Compares the declared sizes, so the three tables must grow together. The order of the rows is
// not checked.
static_assert(kReached.size() == kPairs.size() && kLevels.size() == kPairs.size(),
              "every level on the list has its pair of objects and its saved key");

int LevelUnlocker::levelCount() { return int(kPairs.size()); }
// Levels count from 1, and at() throws for a level outside the table, 0 included, since 0 - 1
// becomes a huge size_t. Callers with a number from elsewhere check it first, as ChosenLevelMark
// does.
const LevelUnlocker::Pair& LevelUnlocker::pairOf(int level) { return kPairs.at(size_t(level - 1)); }
int LevelUnlocker::*LevelUnlocker::reachedOf(int level) { return kReached.at(size_t(level - 1)); }

void LevelUnlocker::start() {
    Prefs& prefs = engine().service<Prefs>();
    // Progress is read once into the fields, and update() works from those; a key changed later
    // shows after the next start(). A missing key counts as 0, not reached.
    for (int k = 1; k <= levelCount(); ++k) this->*reachedOf(k) = prefs.getInt("SavedLevel" + std::to_string(k), 0);
}

void LevelUnlocker::update() {
    // Sets both objects of a level to opposite states, so the open and the locked button are not
    // shown together.
    auto apply = [this](int level, bool unlocked) {
        const Pair& pair = pairOf(level);
        setShown(this->*pair.unlocked, unlocked);
        setShown(this->*pair.locked, !unlocked);
    };
    // Level 1 opens here whether its value is 0 or 1, and the same value decides level 2. A value
    // other than 0 or 1 leaves the objects as they are, here and in the loop below.
    if (LevelReached1 == 0 || LevelReached1 == 1) {
        apply(1, true);
        apply(2, LevelReached1 == 1);
    }
    // the last level's key opens nothing
    for (int k = 2; k < levelCount(); ++k) {
        // Each level looks at the one before it alone: LevelReached5 = 1 opens level 6 even if
        // LevelReached4 is 0. The loop ends at k = 19, as k + 1 = 21 would make pairOf() throw.
        int reached = this->*reachedOf(k);
        if (reached == 0 || reached == 1) apply(k + 1, reached == 1);
    }
}

void ChosenLevelMark::lateUpdate() {
    if (!mark) return;
    GameObject* button = nullptr;
    // The range test comes before pairOf(), which throws for the 0 that stands for no choice.
    if (levels && unlocker && levels->Levelselected >= 1 &&
        levels->Levelselected <= LevelUnlocker::levelCount())
        button = (unlocker.get()->*LevelUnlocker::pairOf(levels->Levelselected).unlocked).get();
    // activeInHierarchy() also covers the parents, so turning to the other page hides the mark
    // though the choice stands.
    bool onShow = button && button->activeInHierarchy() && button->rect();
    setShown(mark, onShow);
    if (!onShow) return;
    // Placed from where the button is on screen, whatever lies between it and the mark's parent
    // (a page need not fill the list): from the parent's lower left corner, grown evenly.
    Vec2 screen = screenSize(engine());
    Canvas* canvas = canvasOf(*mark);
    auto at = screenRect(*button, screen);
    auto parent = mark->parent() ? screenRect(*mark->parent(), screen) : std::nullopt;
    // Without a canvas scale and both screen rects there is nothing to work the place out from, so
    // the mark keeps its earlier rect.
    if (!canvas || !at || !parent) return;
    // The lower bound keeps the divisions below from dividing by zero.
    float scale = std::max(canvasScale(*canvas, screen), 1e-6f);
    RectLayout r;
    r.anchor = Vec4(0, 0, 0, 0);
    r.pivot = Vec2(0, 0);
    // Screen pixels become reference pixels, then the margin is taken off once here and added
    // twice to the size, so the frame grows evenly. At scale 2 and margin 10, a button 200 by 80
    // lying (200, 200) from the parent's corner gives pos (90, 90) and size (120, 60).
    r.pos = (at->min - parent->min) / scale - Vec2(margin);
    r.size = at->size() / scale + Vec2(2 * margin);
    mark->rect() = r;
}

void registerLevelSelection(Registry& registry) {
    registry.add<LevelSelectionManager>("LevelSelectionManager")
        .field("Levelselected", &LevelSelectionManager::Levelselected)
        .field("Money", &LevelSelectionManager::Money)
        .field("Moneytext", &LevelSelectionManager::Moneytext)
        .field("ObjectiveText", &LevelSelectionManager::ObjectiveText)
        .field("LevelText", &LevelSelectionManager::LevelText)
        .field("LoadingPnl", &LevelSelectionManager::LoadingPnl)
        .field("levelSelect", &LevelSelectionManager::levelSelect)
        .field("levelNotSelect", &LevelSelectionManager::levelNotSelect)
        .field("levelNumber", &LevelSelectionManager::levelNumber)
        .method("selectLevel", &LevelSelectionManager::selectLevel)
        .method("Play", &LevelSelectionManager::Play);
    registry.add<LevelPanelSelector>("LevelPanelSelector")
        .field("LevelPanel1to10", &LevelPanelSelector::LevelPanel1to10)
        .field("LevelPanel10to20", &LevelPanelSelector::LevelPanel10to20)
        .field("LevelSelect", &LevelPanelSelector::LevelSelect)
        .method("SelectPanel", &LevelPanelSelector::SelectPanel);
    // The handle is kept so that the loops can add the fields level by level from the tables.
    auto unlocker = registry.add<LevelUnlocker>("LevelUnlocker");
    for (int level = 1; level <= LevelUnlocker::levelCount(); ++level) {
        const LevelUnlocker::Pair& pair = LevelUnlocker::pairOf(level);
        // Names come from the table because their spelling varies; the LevelReached names are
        // regular and can be built from the number.
        unlocker.field(pair.unlockedName, pair.unlocked).field(pair.lockedName, pair.locked);
    }
    for (int level = 1; level <= LevelUnlocker::levelCount(); ++level)
        unlocker.field("LevelReached" + std::to_string(level), LevelUnlocker::reachedOf(level));
    registry.add<ChosenLevelMark>("ChosenLevelMark")
        .field("levels", &ChosenLevelMark::levels)
        .field("unlocker", &ChosenLevelMark::unlocker)
        .field("mark", &ChosenLevelMark::mark)
        .field("margin", &ChosenLevelMark::margin);
}

}  // namespace sky
