/*
 * Looks the saved number up in a table of plane orders, shows the first plane of that row and
 * hides the other three.
 */
#include "flight/data_implementer.h"

#include <iterator>

#include "flight/level_common.h"
#include "platform/storage/prefs.h"

namespace sky {

using namespace levelplay;

void DataImplementer::awake() {
    carSelect = engine().service<Prefs>().getInt("CarNo", 0);
    // The table's order: the chosen plane first, then the others.
    const Ref<GameObject>* order[][4] = {{&MainCar, &PlayerCar1, &PlayerCar2, &PlayerCar3},
                                          {&PlayerCar1, &PlayerCar2, &PlayerCar3, &MainCar},
                                          {&PlayerCar2, &PlayerCar1, &PlayerCar3, &MainCar},
                                          {&PlayerCar3, &PlayerCar1, &PlayerCar2, &MainCar}};
    // Checked before the table is indexed: with nothing saved carSelect is 0, which would mean row
    // -1.
    if (carSelect < 1 || carSelect > int(std::size(order))) return;
    const auto& row = order[carSelect - 1];
    // Each row names all four planes, so none is left out: CarNo 3 picks row 2, shows PlayerCar2
    // and hides PlayerCar1, PlayerCar3 and MainCar.
    setShown(*row[0], true);
    for (size_t i = 1; i < std::size(row); ++i) setShown(*row[i], false);
}

void registerDataImplementer(Registry& registry) {
    registry.add<DataImplementer>("DataImplementer")
        .field("MainCar", &DataImplementer::MainCar)
        .field("PlayerCar1", &DataImplementer::PlayerCar1)
        .field("PlayerCar2", &DataImplementer::PlayerCar2)
        .field("PlayerCar3", &DataImplementer::PlayerCar3);
}

}  // namespace sky
