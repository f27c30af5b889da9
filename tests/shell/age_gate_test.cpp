/*
 * Tests the age gate from its date arithmetic up to the change to the main menu. The first tests
 * call the age calculation and the option lists without a scene; the others load Launch, set the
 * three dropdowns and press Confirm. That press ties the parts together: it joins the choices into
 * a date text, stores the age, requests adverts marked according to that age, and leaves for the
 * menu after a delay. The device's date is set before the scene loads wherever a case depends on a
 * particular day.
 */
#include "shell/age_gate.h"

#include "platform/ui/ui.h"
#include "tests/shell/fixture.h"

namespace sky {
namespace {

TEST(AgeArithmetic, WholeYearsAsTheGateCountsThem) {
    // A fixed day makes the expected ages independent of the date on which the tests run.
    const LocalDateTime june15{2024, 6, 15};
    struct Case {
        const char* name;
        int y, m, d;
        LocalDateTime today;
        int age;
    };
    // The age is the difference in years, less one if the birthday is still to come this year. A
    // birth date 400 days ahead therefore gives -1 - 1 = -2, and one ten days ahead gives 0 - 1 =
    // -1: future dates turn negative instead of being clamped to 0.
    const Case cases[] = {
        {"the day before the 13th birthday", 2011, 6, 16, june15, 12},
        {"the 13th birthday", 2011, 6, 15, june15, 13},
        {"the day before the 30th birthday", 1994, 6, 16, june15, 29},
        {"the 30th birthday", 1994, 6, 15, june15, 30},
        {"the earliest date the lists offer", 1950, 1, 1, june15, 74},
        {"the latest date the lists offer", 2019, 12, 31, june15, 4},
        {"ten days after today", 2024, 6, 25, june15, -1},
        {"a month after today", 2024, 7, 15, june15, -1},
        {"400 days after today", 2025, 7, 20, june15, -2},
        {"born today", 2024, 6, 15, june15, 0},
        // a day the month lacks counts by the same formula: 31 April sits after 30 April
        {"31 April, on 30 April", 2000, 4, 31, LocalDateTime{2024, 4, 30}, 23},
        {"31 April, on 1 May", 2000, 4, 31, LocalDateTime{2024, 5, 1}, 24},
        {"30 February, on 29 February", 2012, 2, 30, LocalDateTime{2024, 2, 29}, 11},
        {"30 February, on 1 March", 2012, 2, 30, LocalDateTime{2024, 3, 1}, 12},
        {"29 February, on 28 February of a common year", 2012, 2, 29, LocalDateTime{2023, 2, 28}, 10},
        {"29 February, on 1 March of a common year", 2012, 2, 29, LocalDateTime{2023, 3, 1}, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DropDownScript::ageOn(c.y, c.m, c.d, c.today), c.age);
    }
}

// The entry at index 0 makes a month's or day's index equal to its number. For years the index is
// the year minus 1949: 1 is 1950 and 70 is 2019.
TEST(AgeArithmetic, OptionListsBeginWithSelect) {
    DropDownScript gate;
    ASSERT_EQ(gate.Month.size(), 13u);
    ASSERT_EQ(gate.Day.size(), 32u);
    ASSERT_EQ(gate.Year.size(), 71u);
    EXPECT_EQ(gate.Month[0], "Select");
    EXPECT_EQ(gate.Month[3], "Mar");
    EXPECT_EQ(gate.Month[12], "Dec");
    EXPECT_EQ(gate.Day[0], "Select");
    EXPECT_EQ(gate.Day[31], "31");
    EXPECT_EQ(gate.Year[0], "Select");
    EXPECT_EQ(gate.Year[1], "1950");
    EXPECT_EQ(gate.Year[70], "2019");
}

class AgeGateTest : public test::ShellTest {
protected:
    Dropdown& dropdown(const char* name) { return world.component<Dropdown>(std::string("/Canvas/AgeGate/") + name); }
    DropDownScript& gate() { return world.component<DropDownScript>("/Launch"); }
    Color caption(const char* name) { return dropdown(name).captionText()->color; }
    // Month and day double as list indexes, but the year has to be converted: 2011 becomes 1 +
    // 2011 - 1950 = 62.
    void choose(int month, int day, int year) {
        dropdown("Month").setValue(month);
        dropdown("Day").setValue(day);
        dropdown("Year").setValue(1 + year - 1950);
    }

    // Caption colours: red while the dropdown stands on its first entry, green once something is
    // chosen. They are compared exactly, so the channels are written as fractions of 255.
    static constexpr Color kRed{1, 0, 8 / 255.0f, 1};
    static constexpr Color kGreen{52 / 255.0f, 115 / 255.0f, 45 / 255.0f, 1};
};

TEST_F(AgeGateTest, ConfirmShowsOnlyOnceAllThreeAreChosen) {
    world.load("Launch");
    world.frame();
    EXPECT_TRUE(shown("/Canvas/AgeGate"));
    EXPECT_FALSE(shown("/Canvas/AgeGate/Confirm"));
    EXPECT_EQ(dropdown("Month").options.size(), 13u);
    EXPECT_EQ(dropdown("Month").captionText()->text, "Select");

    dropdown("Month").setValue(6);
    dropdown("Day").setValue(15);
    EXPECT_FALSE(shown("/Canvas/AgeGate/Confirm"));
    EXPECT_EQ(caption("Month"), kGreen);
    EXPECT_EQ(caption("Day"), kGreen);
    EXPECT_EQ(caption("Year"), kRed);

    dropdown("Year").setValue(62);  // 2011
    EXPECT_EQ(dropdown("Year").captionText()->text, "2011");
    EXPECT_TRUE(shown("/Canvas/AgeGate/Confirm"));
    EXPECT_EQ(caption("Year"), kGreen);

    // Going back to the first entry counts as not chosen, so the button must disappear again even
    // though it was already showing.
    dropdown("Day").setValue(0);
    EXPECT_FALSE(shown("/Canvas/AgeGate/Confirm"));
    EXPECT_EQ(caption("Day"), kRed);
}

struct ConfirmCase {
    const char* name;
    int month, day, year;
    LocalDateTime today;
    int age;
    bool childDirected;
};

void PrintTo(const ConfirmCase& c, std::ostream* out) { *out << c.name; }

class AgeGateConfirm : public AgeGateTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(AgeGateConfirm, SavesTheAgeAsksForAdvertsAndMovesOnAfterEightSeconds) {
    const ConfirmCase& c = GetParam();
    device().setNow(c.today);
    world.load("Launch");
    world.runFor(2);  // the interstitial the service asks for itself has loaded by now
    choose(c.month, c.day, c.year);
    // Both logs are emptied just before the press. Otherwise the interstitial requested during
    // loading would be counted along with the one the press causes.
    world.log.clear();
    world.engine().service<AdRequestLog>().clear();
    world.press("/Canvas/AgeGate/Confirm");

    // The date text holds the month's name from the list, not its number, as in "Jun/15/2011".
    EXPECT_EQ(gate().dateOfBirth,
              gate().Month[size_t(c.month)] + "/" + std::to_string(c.day) + "/" + std::to_string(c.year));
    EXPECT_FALSE(shown("/Canvas/AgeGate"));
    EXPECT_EQ(prefs().getInt("SavedAge", 99), c.age);
    EXPECT_EQ(prefs().getInt("AgedSaved", 0), 1);
    auto texts = world.log.texts();
    ASSERT_GE(texts.size(), 2u);
    // Only the first and last lines are fixed, so other lines may be logged between them.
    EXPECT_EQ(texts.front(), "Check Age Indexxxxxxxxx" + std::to_string(c.age));
    EXPECT_EQ(texts.back(), "Req Sent Press Okkkkkkkkkkkkkk");
    auto banners = requests(AdRequestKind::Banner);
    auto interstitials = requests(AdRequestKind::Interstitial);
    ASSERT_EQ(banners.size(), 1u);
    ASSERT_EQ(interstitials.size(), 1u);
    EXPECT_EQ(banners[0].childDirected, c.childDirected);
    EXPECT_EQ(interstitials[0].childDirected, c.childDirected);

    // The waits add up from the press: the advert is logged by 6.05 s, Launch is still there at
    // 7.95 s and the menu has replaced it by 8.05 s.
    world.runFor(6.05);
    EXPECT_TRUE(world.log.contains("Press Ok Ad Showwwwwwwwwwwwwwwww"));
    world.runFor(1.9);
    EXPECT_EQ(scene(), "Launch");
    world.runFor(0.1);
    EXPECT_EQ(scene(), "MainMenu");
}

// The limit is 13 whole years: 13 gives requests not marked as child-directed, 12 gives marked
// ones. A negative age falls on the marked side too. Its device date is set back to 2019, the last
// year on offer, so that a day in the future can be chosen.
INSTANTIATE_TEST_SUITE_P(
    Ages, AgeGateConfirm,
    ::testing::Values(ConfirmCase{"ThirteenToday", 6, 15, 2011, {2024, 6, 15}, 13, false},
                      ConfirmCase{"ThirteenTomorrow", 6, 16, 2011, {2024, 6, 15}, 12, true},
                      ConfirmCase{"BornTenDaysFromNow", 6, 25, 2019, {2019, 6, 15}, -1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AgeGateTest, NoInterstitialLoadedMeansNoAdvertBeforeTheMenu) {
    // Has to come before the load, since the service asks for an interstitial by itself soon after
    // the scene starts.
    noFill();
    world.load("Launch");
    world.frame();
    choose(1, 1, 1950);
    world.press("/Canvas/AgeGate/Confirm");
    EXPECT_EQ(prefs().getInt("SavedAge", 0), 74);
    // The menu follows after the same eight seconds with no advert to show, so the change of scene
    // does not wait for one.
    world.runFor(8.1);
    EXPECT_EQ(scene(), "MainMenu");
    EXPECT_FALSE(world.log.contains("Press Ok Ad Showwwwwwwwwwwwwwwww"));
}

TEST_F(AgeGateTest, MainSavesNothingForTextThatIsNoDate) {
    // The rows break the text in different ways: missing parts, an unknown month, a day that is no
    // number, a day beyond 31 and a missing year.
    for (const char* dob : {"", "Mar/7", "Foo/7/1994", "Mar/x/1994", "Mar/32/1994", "Mar/7/"}) {
        SCOPED_TRACE(dob);
        DropDownScript::Main(world.engine(), dob);
        // The fallback -5 stands for a key that was not written. It has to be a value the
        // arithmetic would not give for these rows, and -1 would be a poor choice because it is a
        // real result for future dates.
        EXPECT_EQ(prefs().getInt("AgedSaved", -5), -5);
        EXPECT_EQ(prefs().getInt("SavedAge", -5), -5);
    }
    DropDownScript::Main(world.engine(), "Mar/7/1994");
    EXPECT_EQ(prefs().getInt("SavedAge", -5), 30);
    EXPECT_EQ(prefs().getInt("AgedSaved", -5), 1);
}

}  // namespace
}  // namespace sky
