/*
 * Asks for a date of birth, turns it into an age and keeps the result in the prefs. start fills
 * the dropdowns and shows the panel while AgedSaved is 0; OkButton reveals the confirm button once
 * three entries are chosen. SelectButton joins the entries into text, Main parses it and stores
 * SavedAge and AgedSaved, then adverts are requested and Wait moves on to the main menu. The age
 * has to be stored before those requests, since their child-directed mark follows SavedAge.
 */
#include "shell/age_gate.h"

#include <chrono>
#include <charconv>
#include <tuple>

#include "ads/admob_ads.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/storage/prefs.h"
#include "shell/common.h"

namespace sky {


namespace {

namespace chr = std::chrono;

const std::vector<std::string> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr Color kUnchosen{255 / 255.0f, 0 / 255.0f, 8 / 255.0f, 1};
constexpr Color kChosen{52 / 255.0f, 115 / 255.0f, 45 / 255.0f, 1};

using DateKey = std::tuple<int, int, int>;  // year, month, day: orders any day, lacking or not

// A month or year step that lands on a day the month lacks falls back to its last day.
DateKey clampedKey(chr::year_month_day d) {
    // 29 February 2024 less one year gives 29 February 2023, which is not ok() and becomes the
    // 28th.
    if (!d.ok()) d = chr::year_month_day(chr::year_month_day_last(d.year(), chr::month_day_last(d.month())));
    return {int(d.year()), int(unsigned(d.month())), int(unsigned(d.day()))};
}

DateKey keyOf(chr::year_month_day d) { return {int(d.year()), int(unsigned(d.month())), int(unsigned(d.day()))}; }

bool parseInt(std::string_view s, int& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

}  // namespace

DropDownScript::DropDownScript() {
    // The placeholder takes index 0, so a dropdown value of 0 means unchosen; day 5 sits at index
    // 5 and 1950 at index 1.
    Month.push_back("Select");
    for (const std::string& m : kMonthNames) Month.push_back(m);
    Day.push_back("Select");
    for (int d = 1; d <= 31; ++d) Day.push_back(std::to_string(d));
    Year.push_back("Select");
    for (int y = 1950; y <= 2019; ++y) Year.push_back(std::to_string(y));
}

void DropDownScript::start() {
    setShown(ageVarification_Pnl, engine().service<Prefs>().getInt("AgedSaved", 0) == 0);
    setShown(selectButton, false);
    AgeList();
}

void DropDownScript::AgeList() {
    // Entries go behind whatever the dropdown already holds, so a second call would list them
    // twice, and Select is at index 0 only in a list that started empty.
    auto append = [](const Ref<Dropdown>& list, const std::vector<std::string>& entries) {
        if (!list) return;
        list->options.insert(list->options.end(), entries.begin(), entries.end());
        list->refreshCaption();
    };
    append(month, Month);
    append(day, Day);
    append(year, Year);
}

void DropDownScript::OkButton(int /*index*/) {
    // The three dropdowns are read again whichever one changed, so going back to Select hides the
    // button.
    auto chosen = [](const Ref<Dropdown>& list) { return list && list->value != 0; };
    setShown(selectButton, chosen(month) && chosen(day) && chosen(year));
    for (const Ref<Dropdown>* list : {&month, &day, &year})
        if (*list)
            if (Text* caption = (*list)->captionText()) caption->color = chosen(*list) ? kChosen : kUnchosen;
}

void DropDownScript::SelectButton() {
    auto entry = [](const Ref<Dropdown>& list) {
        if (!list || list->value < 0 || size_t(list->value) >= list->options.size()) return std::string();
        return list->options[size_t(list->value)];
    };
    dateOfBirth = entry(month) + "/" + entry(day) + "/" + entry(year);
    setShown(ageVarification_Pnl, false);
    Main(engine(), dateOfBirth);
    Log::info("Check Age Indexxxxxxxxx" + std::to_string(engine().service<Prefs>().getInt("SavedAge", 0)));
    if (auto* ads = AdmobAds_Custom::instance(engine())) {
        ads->RequestBanner();
        ads->RequestInterstitial(false);
    }
    Log::info("Req Sent Press Okkkkkkkkkkkkkk");
    startSequence(Wait());
}

void DropDownScript::Main(Engine& engine, const std::string& dob) {
    size_t first = dob.find('/');
    size_t second = first == std::string::npos ? first : dob.find('/', first + 1);
    // Zero stands for not read: Select matches no month and parses as no number, so the check
    // below rejects it.
    int monthNumber = 0, dayNumber = 0, yearNumber = 0;
    if (second != std::string::npos) {
        std::string name = dob.substr(0, first);
        for (size_t i = 0; i < kMonthNames.size(); ++i)
            if (kMonthNames[i] == name) monthNumber = int(i) + 1;
        parseInt(std::string_view(dob).substr(first + 1, second - first - 1), dayNumber);
        parseInt(std::string_view(dob).substr(second + 1), yearNumber);
    }
    if (monthNumber == 0 || dayNumber < 1 || dayNumber > 31 || yearNumber < 1 || yearNumber > 9999) {
        // Nothing is saved, so the gate asks again on the next run.
        Log::error("age gate: not a date of birth: " + dob);
        return;
    }
    Prefs& prefs = engine.service<Prefs>();
    // A date such as Feb/30 gets this far, since only 1..31 is checked and ageOn can order it.
    prefs.setInt("SavedAge", ageOn(yearNumber, monthNumber, dayNumber, engine.service<Device>().now()));
    prefs.setInt("AgedSaved", 1);
}

int DropDownScript::ageOn(int birthYear, int birthMonth, int birthDay, const LocalDateTime& today) {
    // Months of 31 days make a year of 372, and the month and day parts together come to at most
    // 371, so the division counts completed years. Born 16 June 2011, on 15 June 2024: (13 * 372 -
    // 1) / 372 = 12; one day later, 13.
    int age = ((today.year - birthYear) * 372 + (today.month - birthMonth) * 31 + (today.day - birthDay)) / 372;

    chr::year_month_day now{chr::year(today.year), chr::month(unsigned(today.month)), chr::day(unsigned(today.day))};
    DateKey born{birthYear, birthMonth, birthDay};
    DateKey yearsBack = clampedKey(now - chr::years(age));
    DateKey monthsBack = clampedKey(now - chr::months(age));
    DateKey daysBack = keyOf(chr::year_month_day(chr::sys_days(now) - chr::days(age)));
    // The division cuts toward zero, so a birth later than today needs one year less: born
    // tomorrow gives -1 / 372 = 0, the three dates are then today, and the age becomes -1.
    if (born > yearsBack && born > monthsBack && born > daysBack) --age;
    return age;
}

Sequence DropDownScript::Wait() {
    // Gives the interstitial asked for in SelectButton time to load. One still loading is not
    // shown, and the menu follows two seconds later either way.
    co_await waitSeconds(6);
    if (auto* ads = AdmobAds_Custom::instance(engine()); ads && ads->IsInterstitialLoaded()) {
        ads->ShowInterstitial();
        Log::info("Press Ok Ad Showwwwwwwwwwwwwwwww");
    }
    co_await waitSeconds(2);
    engine().loadScene("MainMenu");
}

void registerAgeGate(Registry& registry) {
    registry.add<DropDownScript>("DropDownScript")
        .field("month", &DropDownScript::month)
        .field("day", &DropDownScript::day)
        .field("year", &DropDownScript::year)
        .field("ageVarification_Pnl", &DropDownScript::ageVarification_Pnl)
        .field("selectButton", &DropDownScript::selectButton)
        .field("dateOfBirth", &DropDownScript::dateOfBirth)
        .field("Month", &DropDownScript::Month)
        .field("Day", &DropDownScript::Day)
        .field("Year", &DropDownScript::Year)
        .method("OkButton", &DropDownScript::OkButton)
        .method("SelectButton", &DropDownScript::SelectButton);
}

}  // namespace sky
