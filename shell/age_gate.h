// The age gate of the first run: three dropdowns for the date of birth, a confirm button, the
// age in whole years saved for the advert service's child-directed mark. Depends on the device's
// date, the prefs and the advert service.
#pragma once

#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/device/device.h"
#include "platform/ui/ui.h"

namespace sky {

class DropDownScript : public Component {
public:
    Ref<Dropdown> month;
    Ref<Dropdown> day;
    Ref<Dropdown> year;
    Ref<GameObject> ageVarification_Pnl;
    Ref<GameObject> selectButton;
    std::string dateOfBirth;
    std::vector<std::string> Month;
    std::vector<std::string> Day;
    std::vector<std::string> Year;

    DropDownScript();

    void start() override;

    void AgeList();
    void OkButton(int index);
    void SelectButton();
    // Computes the age from "Mon/D/YYYY" as the option lists write it and saves it.
    static void Main(Engine& engine, const std::string& dob);

    // The age in whole years on `today` of someone born on the given year, month (1..12) and
    // day (1..31, also a day the month lacks).
    static int ageOn(int birthYear, int birthMonth, int birthDay, const LocalDateTime& today);

private:
    Sequence Wait();
};

void registerAgeGate(Registry& registry);

}  // namespace sky
