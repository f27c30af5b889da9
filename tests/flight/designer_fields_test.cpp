// What a scene may set on the level-play components: the designer fields and the public ones,
// in declaration order. State the code finds or keeps for itself is no scene field, so a scene
// that sets it fails to load instead of being silently overwritten at start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_world.h"

namespace sky::test {
namespace {

struct Fields {
    const char* type;
    std::vector<std::string> names;
};

const Fields kFields[] = {
    {"LevelLoadManager", {"Level"}},
    {"DataImplementer", {"MainCar", "PlayerCar1", "PlayerCar2", "PlayerCar3"}},
    {"GameManager", {"LoadingPnl"}},
    {"Level1Complete",
     {"LevelCompleted", "AdLoading", "StarAnim", "planeTrail1", "planeTrail2", "levelComplete", "LevelNotRepeat",
      "RatingStar", "SpeedText", "currentLevel", "moneyAdd"}},
    {"directionalArrow", {"pivot", "Adjustment"}},
    {"booster", {"Boost"}},
    {"TextureScroll", {"scrollSpeed"}},
    {"DestroyPlane", {"FireStart", "Detonate", "GameOverPanel", "Adloading", "waterSplash", "splashSound", "FailCause"}},
    {"CollectingPoint", {"Scoretext", "Moneytext"}},
    {"Respawn", {"spawnPoints", "TextField"}},
    {"TimerReduce", {"timeLeft", "temp", "FuelBar", "AdLoading", "Refillpnl", "menu"}},
    {"RefillVideoAd", {"AdnotText"}},
};

TEST(DesignerFields, OnlyWhatTheSceneSetsOrOthersReadInPublic) {
    TestWorld world;
    for (const Fields& f : kFields) {
        const TypeInfo* info = world.engine().registry().find(f.type);
        ASSERT_NE(info, nullptr) << f.type;
        EXPECT_EQ(info->fieldOrder, f.names) << f.type;
    }
}

TEST(DesignerFields, ASceneSettingKeptStateFailsNamingTheField) {
    for (auto [type, field] : {std::pair{"Level1Complete", "Ratingint"}, std::pair{"TimerReduce", "firstTime"},
                               std::pair{"DestroyPlane", "levelFailed"}, std::pair{"CollectingPoint", "Money"}}) {
        TestWorld world;
        std::string json = std::string(R"({ "objects": [ { "name": "Thing", "components": [ { "type": ")") + type +
                           R"(", ")" + field + R"(": 1 } ] } ] })";
        try {
            world.loadJson(json);
            ADD_FAILURE() << type << "." << field << " loaded";
        } catch (const SceneError& e) {
            EXPECT_EQ(e.field, std::string(type) + "." + field) << e.what();
            EXPECT_EQ(e.objectPath, "/Thing");
        }
    }
}

}  // namespace
}  // namespace sky::test
