/*
 * Tests the level list that opens from the hangar: choosing a level, flipping its two pages,
 * locking and unlocking, and the start of play. Three components share the object /LevelList. The
 * unlocker reads the SavedLevel keys to show or hide the level buttons, the selection manager
 * holds the choice, which is saved as LevelNo when the scene is left, and the panel selector
 * decides which page is up. Tests set the preferences they need before open().
 */
#include "progression/level_selection.h"

#include "platform/input/input.h"
#include "platform/ui/layout.h"

#include "tests/shell/fixture.h"

namespace sky {
namespace {

class LevelListTest : public test::ShellTest {
protected:
    // Goes in through the hangar's own button, as a player does. Money set after this call comes
    // too late for the label, which is set once per scene.
    void open() {
        world.load("SelectionMenu");
        world.frame();
        world.press("/Canvas/Hangar/SelectButton");  // the free plane is owned: on to the level list
        world.frame();
    }
    LevelSelectionManager& list() { return world.component<LevelSelectionManager>("/LevelList"); }
    LevelPanelSelector& pages() { return world.component<LevelPanelSelector>("/LevelList"); }
    std::string text(const std::string& path) { return world.component<Text>(path).text; }
    std::string caption() { return text("/Canvas/LevelList/Chosen/Caption"); }
    std::string objective() { return text("/Canvas/LevelList/Chosen/Objective"); }
    // Levels 1 to 10 are on the first page, 11 to 20 on the second. The two objects of a pair must
    // differ, so this helper fails the test for a pair left undecided, where both are on.
    bool unlocked(int level) {
        std::string page = level <= 10 ? "Page1" : "Page2";
        const auto& pair = LevelUnlocker::pairOf(level);
        auto& unlockedObject = world.get("/Canvas/LevelList/" + page + "/" + pair.unlockedName);
        auto& lockedObject = world.get("/Canvas/LevelList/" + page + "/" + pair.lockedName);
        EXPECT_NE(unlockedObject.activeSelf(), lockedObject.activeSelf()) << "level " << level;
        return unlockedObject.activeSelf();
    }
};

TEST_F(LevelListTest, EveryLevelNameShowsItsCaptionAndObjective) {
    open();
    const char* objectives[20] = {
        "Objective : Deliver Luggage Safely..",
        "Objective : Safely Take 6 Passengers To Destination Airport",
        "Objective : Safely Take 55 Passengers To Destination Airport",
        "Objective : Safely Take 55 Passengers To Destination Airport",
        "Objective : Fly And Land Carefully To Destination Airport",
        "Objective : Safely Take 105 Passengers To Destination Airport",
        "Objective : Safely Take 75 Passengers To Destination Airport",
        "Objective : Fly And Land Carefully To Destination Airport",
        "Objective : Deliver Luggage Safely",
        "Objective : Safely Take 95 Passengers To Destination Airport",
        "Objective : Safely Take 6 Passengers To Destination Airport",
        "Objective : Safely Take 55 Passengers To Destination Airport",
        "Objective : Safely Take 55 Passengers To Destination Airport",
        "Objective : Fly And Land Carefully To Destination Airport",
        "Objective : Safely Take 105 Passengers To Destination Airport",
        "Objective : Safely Take 75 Passengers To Destination Airport",
        "Objective : Fly And Land Carefully To Destination Airport",
        "Objective : Deliver Luggage Safely",
        "Objective : Safely Take 95 Passengers To Destination Airport",
        "Objective : Safely Take 95 Passengers To Destination Airport",
    };
    for (int level = 1; level <= 20; ++level) {
        SCOPED_TRACE(level);
        // Called directly, since with nothing saved all but level 1 are locked and have no button
        // to press; selectLevel itself takes a locked level too.
        list().selectLevel("Level" + std::to_string(level));
        EXPECT_EQ(list().Levelselected, level);
        EXPECT_EQ(caption(), "Level " + std::to_string(level));
        EXPECT_EQ(objective(), objectives[level - 1]);
        EXPECT_TRUE(list().levelSelect);
        EXPECT_TRUE(shown("/Canvas/LevelList/Chosen"));
    }
}

TEST_F(LevelListTest, NamesOutsideTheTableChangeNothing) {
    open();
    list().selectLevel("Level5");
    // A name must match to the letter. "Level012" and "Level12 " would both yield 12 if the digits
    // were read as a number, so they show that the name as a whole is compared.
    for (const char* name : {"Level21", "Level0", "level5", "LEVEL12", "Level 12", "Level012", "", "Level12 "}) {
        SCOPED_TRACE(name);
        list().selectLevel(name);
        EXPECT_EQ(list().Levelselected, 5);
        EXPECT_EQ(caption(), "Level 5");
        EXPECT_EQ(objective(), "Objective : Fly And Land Carefully To Destination Airport");
    }
    // and before any choice, nothing at all
    test::TestWorld fresh;
    fresh.load("SelectionMenu");
    fresh.frame();
    auto& other = fresh.component<LevelSelectionManager>("/LevelList");
    other.selectLevel("Level21");
    EXPECT_FALSE(other.levelSelect);
    EXPECT_FALSE(fresh.get("/Canvas/LevelList/Chosen").activeSelf());
}

TEST_F(LevelListTest, PlayBeforeALevelPromptsAndALevelHidesThePrompt) {
    open();
    world.press("/Canvas/LevelList/PlayButton");
    EXPECT_TRUE(shown("/Canvas/LevelList/ChooseLevel"));
    // Longer than the two seconds between Play and the change of scene, so a load wrongly begun
    // would have shown.
    world.runFor(3);
    EXPECT_EQ(scene(), "SelectionMenu");
    EXPECT_FALSE(shown("/Canvas/LoadingPanel"));
    world.press("/Canvas/LevelList/Page1/Level1Unlocked");
    EXPECT_FALSE(shown("/Canvas/LevelList/ChooseLevel"));
}

TEST_F(LevelListTest, PlayShowsTheLoadingPanelAndLoadsGamePlayWithTheLevel) {
    prefs().setInt("SavedLevel11", 1);
    open();
    EXPECT_EQ(world.find("/Canvas/LevelList/Page1/Level5Unlocked"), nullptr) << "a locked level has no button";
    world.press("/Canvas/LevelList/Page1/Level1Unlocked");
    world.press("/Canvas/LevelList/NextPage");
    world.press("/Canvas/LevelList/Page2/Level12Unlocked");
    EXPECT_EQ(caption(), "Level 12");
    world.press("/Canvas/LevelList/PlayButton");
    EXPECT_TRUE(shown("/Canvas/LoadingPanel"));
    // 1.9 s and then 2.1 s stand on either side of the two-second wait. Before it LevelNo is still
    // unwritten, shown by the default -1; after it the key holds the last level chosen, 12 and not
    // 1.
    world.runFor(1.9);
    EXPECT_EQ(scene(), "SelectionMenu");
    EXPECT_EQ(prefs().getInt("LevelNo", -1), -1);
    world.runFor(0.2);
    EXPECT_EQ(scene(), "GamePlay");
    EXPECT_EQ(prefs().getInt("LevelNo", -1), 12);
}

TEST_F(LevelListTest, LeavingSavesTheChoiceOrZero) {
    struct Case {
        const char* name;
        const char* pressed;
        int saved;
    };
    for (const Case& c : {Case{"a level chosen", "Level1", 1}, Case{"none chosen", nullptr, 0}}) {
        SCOPED_TRACE(c.name);
        test::TestWorld run;
        // An old choice of 7 makes the second case tell: leaving without a choice writes 0 over
        // it, so a level from an earlier visit does not carry over.
        run.engine().service<Prefs>().setInt("LevelNo", 7);
        run.load("SelectionMenu");
        run.frame();
        if (c.pressed) run.component<LevelSelectionManager>("/LevelList").selectLevel(c.pressed);
        run.engine().loadScene("MainMenu");
        run.frame();
        EXPECT_EQ(run.engine().service<Prefs>().getInt("LevelNo", -1), c.saved);
    }
}

TEST_F(LevelListTest, PagesFlipBothWays) {
    open();
    auto onPage = [&](int page) {
        EXPECT_EQ(pages().LevelSelect, page);
        EXPECT_EQ(shown("/Canvas/LevelList/Page1"), page == 1);
        EXPECT_EQ(shown("/Canvas/LevelList/Page2"), page == 2);
    };
    onPage(1);
    world.press("/Canvas/LevelList/NextPage");
    onPage(2);
    world.press("/Canvas/LevelList/NextPage");
    onPage(1);
    // With two pages both directions come to the same: Previous from 1 wraps to 2, as Next from 2
    // wraps to 1.
    world.press("/Canvas/LevelList/PreviousPage");
    onPage(2);
    world.press("/Canvas/LevelList/PreviousPage");
    onPage(1);
    pages().SelectPanel("next");
    onPage(1);
    pages().LevelSelect = 5;  // a value no button makes: the pages stay as they are
    pages().SelectPanel("Other");
    EXPECT_TRUE(shown("/Canvas/LevelList/Page1"));
    EXPECT_FALSE(shown("/Canvas/LevelList/Page2"));
}

TEST_F(LevelListTest, MoneyLabelShowsThePlayersMoneyAndSavedMoneyIsWrittenBack) {
    prefs().setInt("MoneyPrize", 25000);
    open();
    EXPECT_EQ(text("/Canvas/LevelList/Money"), "Money: 25000");
    // The key was absent, so 0 was read and written back; -1 would mean no write. The label goes
    // by MoneyPrize, not by this value.
    EXPECT_EQ(prefs().getInt("SavedMoney", -1), 0);
    EXPECT_EQ(list().Money, 0);
    // the label is set once per scene: a purchase in the hangar of the same scene leaves it
    world.press("/Canvas/LevelList/BackButton");
    world.press("/Canvas/Hangar/NextButton");
    world.press("/Canvas/Hangar/BuyButton1");
    ASSERT_EQ(prefs().getInt("MoneyPrize", 0), 5000);
    world.runFrames(2);
    EXPECT_EQ(text("/Canvas/LevelList/Money"), "Money: 25000");
}

TEST_F(LevelListTest, MoneyLabelOnAFreshInstallShowsZero) {
    open();
    EXPECT_EQ(text("/Canvas/LevelList/Money"), "Money: 0");
}

struct UnlockCase {
    const char* name;
    std::vector<std::pair<int, int>> saved;  // SavedLevel k = value
    std::vector<int> unlockedLevels;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UnlockCase; without it a failing case is printed as raw bytes.
void PrintTo(const UnlockCase& c, std::ostream* out) { *out << c.name; }

class UnlockTable : public LevelListTest, public ::testing::WithParamInterface<UnlockCase> {};

TEST_P(UnlockTable, ShowsEachLevelUnlockedOrLocked) {
    for (auto [k, value] : GetParam().saved) prefs().setInt("SavedLevel" + std::to_string(k), value);
    open();
    world.runFrames(2);
    for (int level = 1; level <= 20; ++level) {
        bool want = std::find(GetParam().unlockedLevels.begin(), GetParam().unlockedLevels.end(), level) !=
                    GetParam().unlockedLevels.end();
        EXPECT_EQ(unlocked(level), want) << "level " << level;
    }
}

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i) out.push_back(i);
    return out;
}

std::vector<std::pair<int, int>> allCompleted() {
    std::vector<std::pair<int, int>> out;
    // k = 20 has no level 21 to open, so the full store still unlocks just levels 1 to 20.
    for (int k = 1; k <= 20; ++k) out.emplace_back(k, 1);
    return out;
}

// Level 1 is open in each case here, and a 1 under key k opens level k + 1. So key 2 alone opens
// level 3 while level 2 stays locked, because key 1 is missing. The case names become part of the
// test names, where googletest wants them unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Store, UnlockTable,
    ::testing::Values(UnlockCase{"Empty", {}, {1}}, UnlockCase{"OnlyLevel1", {{1, 1}}, {1, 2}},
                      UnlockCase{"OnlyLevel2", {{2, 1}}, {1, 3}}, UnlockCase{"AllTwenty", allCompleted(), range(1, 20)},
                      UnlockCase{"Level19OpensLevel20", {{19, 1}}, {1, 20}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LevelListTest, AValueOfTwoLeavesThePairAsTheSceneHasIt) {
    // Key 1 decides two pairs, level 1's own and level 2's, so a 2 in it leaves both undecided;
    // key 5 decides level 6.
    prefs().setInt("SavedLevel1", 2);
    prefs().setInt("SavedLevel5", 2);
    open();
    auto& unlocker = world.component<LevelUnlocker>("/LevelList");
    EXPECT_EQ(unlocker.LevelReached1, 2);
    // the scene shows every object of a pair; an undecided pair keeps both
    for (const char* path : {"Page1/Level1Unlocked", "Page1/Level1Locked", "Page1/Level2Unlocked", "Page1/Level2Locked",
                             "Page1/Level6Unlocked", "Page1/Level6Locked"})
        EXPECT_TRUE(world.get(std::string("/Canvas/LevelList/") + path).activeSelf()) << path;
    EXPECT_FALSE(unlocked(3));
    // a change by hand to a decided pair is undone next frame; to an undecided one it stays
    world.get("/Canvas/LevelList/Page1/Level6Locked").setActive(false);
    world.get("/Canvas/LevelList/Page1/Level4Unlocked").setActive(true);
    // Key 3 is absent, so level 4 is decided as locked and is set back; level 6 hangs on key 5,
    // whose 2 leaves it alone.
    world.frame();
    EXPECT_FALSE(world.get("/Canvas/LevelList/Page1/Level6Locked").activeSelf());
    EXPECT_FALSE(world.get("/Canvas/LevelList/Page1/Level4Unlocked").activeSelf());
}

// The chosen level's button is framed: a tap on a button (the real pointer) moves the frame
// around it, behind it, so the button still takes the tap; the frame is away while the chosen
// level's page is.
TEST_F(LevelListTest, TheChosenLevelIsFramedOnItsPage) {
    // Keys 1 to 14 open levels 1 to 15, which takes in each level tapped below.
    for (int level = 1; level <= 14; ++level) prefs().setInt("SavedLevel" + std::to_string(level), 1);
    device().setScreenSize(1280, 720);
    open();
    Input& input = world.engine().service<Input>();
    auto rectOf = [&](const std::string& path) { return *screenRect(world.get(path), Vec2(1280, 720)); };
    // A tap lands at a place on the screen, not on a named object, so a mark lying over the button
    // would take it and the choice would not change. Press and release each get a frame.
    auto tap = [&](const std::string& path) {
        Vec2 p = rectOf(path).center();
        input.setPointer(p, true);
        world.frame();
        input.setPointer(p, false);
        world.frame();
    };
    const std::string mark = "/Canvas/LevelList/ChosenMark";
    EXPECT_FALSE(world.get(mark).activeSelf()) << "no level chosen yet";
    struct Step {
        const char* press;  // a level button or a page button
        int chosen;
        bool framed;
    };
    // Flipping pages keeps the choice and changes whether the mark shows. From page 2 the first
    // PreviousPage goes to page 1, away from level 12, and the second wraps back to it.
    const Step steps[] = {
        {"Page1/Level7Unlocked", 7, true},  {"Page1/Level2Unlocked", 2, true}, {"NextPage", 2, false},
        {"Page2/Level12Unlocked", 12, true}, {"PreviousPage", 12, false},      {"PreviousPage", 12, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.press);
        tap("/Canvas/LevelList/" + std::string(s.press));
        EXPECT_EQ(list().Levelselected, s.chosen) << "the tap reached the button";
        ASSERT_EQ(world.get(mark).activeSelf(), s.framed);
        if (!s.framed) continue;
        std::string page = s.chosen <= 10 ? "Page1/" : "Page2/";
        ScreenRect button = rectOf("/Canvas/LevelList/" + page + LevelUnlocker::pairOf(s.chosen).unlockedName);
        ScreenRect frame = rectOf(mark);
        // The mark stands 10 px out on each side, making it 20 px wider and higher than the
        // button.
        EXPECT_NEAR(frame.min.x, button.min.x - 10, 0.01);
        EXPECT_NEAR(frame.max.x, button.max.x + 10, 0.01);
        EXPECT_NEAR(frame.min.y, button.min.y - 10, 0.01);
        EXPECT_NEAR(frame.max.y, button.max.y + 10, 0.01);
    }
    // a page laid out smaller than the list and off its centre: the frame still goes round the button
    RectLayout page;
    page.anchor = Vec4(0.1f, 0.2f, 0.7f, 0.9f);
    page.size = Vec2(0, 0);
    page.pos = Vec2(30, -20);
    // Page 2 is still up from the last step. The mark is a child of the list and not of the page,
    // so the page's own offset and size have to be worked into its place; a copy of the button's
    // layout within the page would miss here.
    world.get("/Canvas/LevelList/Page2").rect() = page;
    tap("/Canvas/LevelList/Page2/Level13Unlocked");
    world.frame();
    ASSERT_TRUE(world.get(mark).activeSelf());
    ScreenRect button = rectOf("/Canvas/LevelList/Page2/Level13Unlocked");
    EXPECT_EQ(list().Levelselected, 13);
    ScreenRect frame = rectOf(mark);
    EXPECT_NEAR(frame.min.x, button.min.x - 10, 0.01);
    EXPECT_NEAR(frame.max.x, button.max.x + 10, 0.01);
    EXPECT_NEAR(frame.min.y, button.min.y - 10, 0.01);
    EXPECT_NEAR(frame.max.y, button.max.y + 10, 0.01);
}

}  // namespace
}  // namespace sky
