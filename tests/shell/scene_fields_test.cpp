// Every public field of the shell's components can be set from a scene file.
#include <gtest/gtest.h>

#include "shell/age_gate.h"
#include "tests/shell/fixture.h"

namespace sky {
namespace {

class SceneFieldsTest : public test::ShellTest {};

// The names are spelled as a scene file spells them and the list is kept by hand, so a field added
// to a component is covered only once it is added here.
TEST_F(SceneFieldsTest, EveryFieldIsKnownToTheSceneLoader) {
    const std::pair<const char*, std::vector<const char*>> types[] = {
        {"NextLoad", {"videoGameId"}},
        {"LoadingScript", {"loadingTime", "loadingBar"}},
        {"MainMenuManager", {"LoadingPanel", "MainSound", "PlayButtonSound"}},
        {"Mute", {"CanMute", "MuteOnText", "MuteOffText"}},
        {"MenuAppear", {"bundleId", "menu"}},
        {"DropDownScript",
         {"month", "day", "year", "ageVarification_Pnl", "selectButton", "dateOfBirth", "Month", "Day", "Year"}},
    };
    const Registry& registry = world.engine().registry();
    for (const auto& [type, fields] : types) {
        const TypeInfo* info = registry.find(type);
        // Has to stop the test, since the loop below reads through the pointer.
        ASSERT_NE(info, nullptr) << type;
        for (const char* field : fields) EXPECT_TRUE(info->fields.count(field)) << type << "." << field;
    }
}

// Only the year has a dropdown in this scene; the month and day references stay unset, and the
// component has to start without them.
TEST_F(SceneFieldsTest, ASceneCanGiveTheAgeGateItsOwnLists) {
    world.loadJson(R"({ "scene": "Gate", "objects": [
        { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
            { "name": "Year", "components": [ { "type": "Dropdown" } ], "children": [
                { "name": "Label", "components": [ { "type": "Text" } ] } ] } ] },
        { "name": "Gate", "components": [
            { "type": "DropDownScript", "year": "@/Canvas/Year", "dateOfBirth": "Mar/7/1994",
              "Month": ["Select"], "Day": ["Select", "1"], "Year": ["Select", "2000", "2001"] } ] } ] })");
    // The first frame runs the gate's start, which hands its Year list to the dropdown; before it
    // the options would not be there.
    world.frame();
    auto& gate = world.component<DropDownScript>("/Gate");
    // The date given by the scene must outlive the start, even though no choice has been made in a
    // dropdown.
    EXPECT_EQ(gate.dateOfBirth, "Mar/7/1994");
    EXPECT_EQ(gate.Day, (std::vector<std::string>{"Select", "1"}));
    EXPECT_EQ(world.component<Dropdown>("/Canvas/Year").options, (std::vector<std::string>{"Select", "2000", "2001"}));
}

}  // namespace
}  // namespace sky
