// Every public field of the level list's and the hangar's components can be set from a scene file.
#include <gtest/gtest.h>

#include "progression/level_selection.h"
#include "tests/shell/fixture.h"

namespace sky {
namespace {

class SceneFieldsTest : public test::ShellTest {};

// Takes the object names from the unlocker's own table, so a renamed pair is followed here. The
// result has 60 names: two per level and then twenty LevelReached fields.
std::vector<std::string> unlockerFields() {
    std::vector<std::string> out;
    for (int level = 1; level <= 20; ++level) {
        out.push_back(LevelUnlocker::pairOf(level).unlockedName);
        out.push_back(LevelUnlocker::pairOf(level).lockedName);
    }
    for (int level = 1; level <= 20; ++level) out.push_back("LevelReached" + std::to_string(level));
    return out;
}

TEST_F(SceneFieldsTest, EveryFieldIsKnownToTheSceneLoader) {
    // These strings are the keys a scene file uses, spelled and cased as registered, so renaming a
    // field breaks this list together with the scenes. The check runs one way: a registered field
    // that is missing here goes unnoticed.
    const std::pair<const char*, std::vector<std::string>> types[] = {
        {"LevelSelectionManager",
         {"Levelselected", "Money", "Moneytext", "ObjectiveText", "LevelText", "LoadingPnl", "levelSelect",
          "levelNotSelect", "levelNumber"}},
        {"LevelPanelSelector", {"LevelPanel1to10", "LevelPanel10to20", "LevelSelect"}},
        {"LevelUnlocker", unlockerFields()},
        {"CarSelection",
         {"MainCar", "PlayerCar1", "PlayerCar2", "PlayerCar3", "ImageLock", "LockImage", "SelectionPanel",
          "selectButton", "TotalMoney", "TotalMoneyText", "PlayerCar1ValueText", "PlayerCar1Value",
          "PlayerCar2ValueText", "PlayerCar2Value", "PlayerCar3ValueText", "PlayerCar3Value", "InsufMoney",
          "BuyButton1", "BuyButton2", "BuyButton3", "moneyAnimm", "SavedCar", "carSelected"}},
        {"rotateCar", {"sensitivity", "target", "mouseReference", "mouseOffset", "rotation", "ZoomIn", "zin", "zout"}},
        {"MoneyVideoAd", {"AdnotText", "Moneyaddd", "PanelDisable"}},
    };
    const Registry& registry = world.engine().registry();
    for (const auto& [type, fields] : types) {
        const TypeInfo* info = registry.find(type);
        // Ends the test on an unknown type, because the loop below reads through the pointer.
        ASSERT_NE(info, nullptr) << type;
        for (const std::string& field : fields) EXPECT_TRUE(info->fields.count(field)) << type << "." << field;
    }
}

TEST_F(SceneFieldsTest, APageSetInTheSceneIsKeptAtStart) {
    // A small scene of its own replaces the menu. The unlocker here has none of its forty object
    // fields set, so the frame also runs it with references left empty.
    world.loadJson(R"({ "scene": "Pages", "objects": [
        { "name": "One" }, { "name": "Two" },
        { "name": "List", "components": [
            { "type": "LevelPanelSelector", "LevelPanel1to10": "@/One", "LevelPanel10to20": "@/Two", "LevelSelect": 2 },
            { "type": "LevelUnlocker", "LevelReached3": 1 } ] } ] })");
    world.frame();
    auto& pages = world.component<LevelPanelSelector>("/List");
    EXPECT_EQ(pages.LevelSelect, 2) << "start shows the first page but leaves the number";
    EXPECT_TRUE(world.get("/One").activeSelf());
    // Tells a kept number from a reset one: had the start put it back to 1, this step would have
    // led to 2.
    pages.SelectPanel("Next");  // from 2: back to 1
    EXPECT_EQ(pages.LevelSelect, 1);
    // The scene file asks for 1, but the store has nothing for level 3, and the stored value
    // replaces the one from the file.
    EXPECT_EQ(world.component<LevelUnlocker>("/List").LevelReached3, 0) << "start reads the store";
}

}  // namespace
}  // namespace sky
