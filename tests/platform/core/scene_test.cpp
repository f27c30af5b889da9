// Scene files: fields, references, prefabs, bindings, and all-or-nothing errors.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/ui/ui.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

// Checks how scene JSON becomes live objects. SetUp registers Target and its names in the
// fixture's world, a test loads text or files, and then it reads back fields, references and the
// traces left by bound calls. Failing loads go through loadError, which turns the exception into
// text to compare. Tests that need files on disk write them to a temporary assets directory and
// build a second world over it, and that world starts without Target registered.
enum class Mode { Off = 0, Slow = 1, Fast = 5 };
enum class Unnamed { A, B };  // registered without names

// Gives the loader one member for each conversion under test, from a narrow integer to a list of
// references. lastText, lastInt and lastBool are not registered as fields; only the methods write
// them, so a changed value there proves that a call arrived.
class Target : public Component {
public:
    int count = 0;
    // The start value is not zero, so a field left out of the file can be told from one that was
    // overwritten with zero.
    float speed = 2.5f;
    Mode mode = Mode::Off;
    std::string lastText;
    int lastInt = -1;
    bool lastBool = false;
    Ref<GameObject> other;
    Ref<Text> label;
    std::vector<Ref<GameObject>> many;
    Vec3 offset{0};
    Color tint;
    Unnamed unnamed = Unnamed::A;
    // An eight-bit field accepts 0 to 255; the error cases step just past both ends with 256 and
    // -1.
    uint8_t small = 0;
    double precise = 0;

    void Bump() { ++count; }
    void Say(std::string s) { lastText = std::move(s); }
    // Bound without an "arg", this gets the value the control sends, such as a dropdown's index.
    // With an "arg", that value has to fit an int or the load fails.
    void Take(int v) { lastInt = v; }
    void Flag(bool b) { lastBool = b; }
};

class SceneTest : public ::testing::Test {
protected:
    // Names must be registered before a load can use them. The field of type Unnamed is registered
    // but its enum is not, and the "no registered names" error depends on that.
    void SetUp() override {
        auto& r = world.engine().registry();
        // The values leave a gap between 1 and 5, so the number 2 lies inside the range and must
        // still be refused because it has no name.
        r.enumeration<Mode>({{"Off", 0}, {"Slow", 1}, {"Fast", 5}});
        r.add<Target>("Target")
            .field("count", &Target::count)
            .field("speed", &Target::speed)
            .field("mode", &Target::mode)
            .field("other", &Target::other)
            .field("label", &Target::label)
            .field("many", &Target::many)
            .field("offset", &Target::offset)
            .field("tint", &Target::tint)
            .field("unnamed", &Target::unnamed)
            .field("small", &Target::small)
            .field("precise", &Target::precise)
            .method("Bump", &Target::Bump)
            .method("Say", &Target::Say)
            .method("Take", &Target::Take)
            .method("Flag", &Target::Flag);
    }
    // Returns the SceneError's text, or an empty string if the load succeeds. The callers search
    // the result for non-empty text, so an unexpected success fails them too. Other exception
    // types are not caught here.
    std::string loadError(const std::string& json) {
        try {
            // The second argument is the file name that comes back at the front of the error
            // messages.
            world.loadJson(json, "bad.json");
        } catch (const SceneError& e) {
            return e.what();
        }
        return "";
    }
    test::TestWorld world;
};

TEST_F(SceneTest, FieldsReferencesAndDefaults) {
    // A refers to B and C before the file has described them, so references can only be resolved
    // once those objects exist. "@/B/C" is a path from the root, and ":Text" picks a component on
    // that object. C being inactive does not hide it.
    world.loadJson(R"({"scene":"S","objects":[
        {"name":"A","tag":"Plane","layer":2,"position":[1,2,3],"rotation":[0,90,0],"components":[
            {"type":"Target","count":3,"mode":"Fast","other":"@/B/C","label":"@/B/C:Text",
             "many":["@/B","@/B/C"],"offset":[1,0,0],"tint":"#ff000080"}]},
        {"name":"B","children":[{"name":"C","active":false,"components":[{"type":"Text","text":"hi"}]}]}]})");
    auto& t = world.component<Target>("/A");
    EXPECT_EQ(world.engine().sceneName(), "S");
    EXPECT_EQ(t.count, 3);
    EXPECT_FLOAT_EQ(t.speed, 2.5f);  // not given: the class's own value
    EXPECT_EQ(t.mode, Mode::Fast);
    // ASSERT ends the test here on a failure, because the next line follows the reference.
    ASSERT_TRUE(t.other);
    EXPECT_EQ(t.other->name(), "C");
    ASSERT_TRUE(t.label);
    EXPECT_EQ(t.label->text, "hi");
    EXPECT_EQ(t.many.size(), 2u);
    // The last two hex digits are alpha: 0x80 is 128, and 128 of 255 is about 0.502.
    EXPECT_NEAR(t.tint.a, 128 / 255.0f, 1e-6);
    auto& a = world.get("/A");
    EXPECT_EQ(a.tag(), "Plane");
    EXPECT_EQ(a.layer(), 2);
    // 90 degrees about y turn the forward direction from +z to +x.
    EXPECT_NEAR(a.transform().forward().x, 1.0f, 1e-5);
}

TEST_F(SceneTest, BindingsWithAndWithoutAFixedArgument) {
    // Go lists three bindings on one event: no argument, a text and a bool. Pick's binding gives
    // no "arg", so Take receives the value the dropdown sends.
    world.loadJson(R"({"objects":[
        {"name":"T","components":[{"type":"Target"}]},
        {"name":"Canvas","components":[{"type":"Canvas"}],"children":[
            {"name":"Go","components":[{"type":"Button","onClick":[
                {"target":"@/T","call":"Target.Bump"},
                {"target":"@/T","call":"Target.Say","arg":"Level7"},
                {"target":"@/T","call":"Target.Flag","arg":true}]}]},
            {"name":"Pick","components":[{"type":"Dropdown","options":["a","b","c"],"onValueChanged":[
                {"target":"@/T","call":"Target.Take"}]}],
             "children":[{"name":"Caption","components":[{"type":"Text"}]}]}]}]})");
    world.frame();
    world.press("/Canvas/Go");
    auto& t = world.component<Target>("/T");
    EXPECT_EQ(t.count, 1);
    EXPECT_EQ(t.lastText, "Level7");
    EXPECT_TRUE(t.lastBool);
    // Options count from 0, so setValue(2) passes 2 to Take and selects "c". The file has no field
    // linking Caption to the dropdown; being its child with a Text is enough for it to show the
    // choice.
    world.component<Dropdown>("/Canvas/Pick").setValue(2);
    EXPECT_EQ(t.lastInt, 2);
    EXPECT_EQ(world.component<Text>("/Canvas/Pick/Caption").text, "c");
}

TEST_F(SceneTest, PrefabsWithOverridesAndRelativeReferences) {
    test::TempDir assets;
    // References without a slash after the "@" are relative: "@Part" is a child of the object that
    // holds the component, and "@." is that object itself.
    test::writeFile(assets.path() / "prefabs" / "thing.json", R"({"name":"Thing","components":[
        {"type":"Target","count":1,"other":"@Part","many":["@."]}],
        "children":[{"name":"Part","components":[{"type":"Text","text":"inside"}]}]})");
    // One changes a field, a position and a child through "overrides", which is keyed by the
    // child's name. Two takes the prefab as it is.
    test::writeFile(assets.path() / "scenes" / "P.json", R"({"objects":[
        {"name":"One","prefab":"thing.json","position":[5,0,0],
         "components":[{"type":"Target","count":7}],
         "overrides":{"Part":{"active":false}}},
        {"name":"Two","prefab":"thing.json"}]})");
    EngineConfig config;
    config.assetsDir = assets.path();
    test::TestWorld local(config);
    // SetUp registered Target only in the fixture's own world, so this engine needs it again
    // before the load, with the fields the prefab uses.
    local.engine().registry().add<Target>("Target").field("count", &Target::count).field("other", &Target::other).field("many", &Target::many);
    local.load("P");
    auto& one = local.component<Target>("/One");
    // The scene's 7 replaces the prefab's 1, while "other" and "many", which the scene leaves out,
    // still come from the prefab. A component of the same type is therefore merged field by field,
    // not added or replaced.
    EXPECT_EQ(one.count, 7);
    EXPECT_EQ(one.other->path(), "/One/Part");
    ASSERT_EQ(one.many.size(), 1u);
    EXPECT_EQ(one.many[0]->path(), "/One");
    EXPECT_FALSE(local.get("/One/Part").activeSelf());
    // Each instance resolves the relative path from its own root, so Two gets its own Part and not
    // One's.
    EXPECT_EQ(local.component<Target>("/Two").other->path(), "/Two/Part");
    EXPECT_FLOAT_EQ(local.get("/One").transform().position().x, 5.0f);
}

TEST_F(SceneTest, BadFilesNameFileObjectAndFieldAndLoadNothing) {
    // This scene stands in the world while the bad files are tried, and its object must still be
    // found after each one.
    world.loadJson(R"({"objects":[{"name":"Before"}]})");
    struct Case {
        const char* json;
        const char* expected;
    };
    // Messages give the file, the object's path, then the component and field or the object's own
    // key. Some numbers would look valid if narrowed before the check: 4294967301 is 2^32 + 5,
    // which cut to 32 bits is 5, the value of Fast, and 256 cut to eight bits is 0. 1e300 fits a
    // double but not a float; 1e309 fits neither, so that case asks only for the file name.
    const Case cases[] = {
        {R"({"objects":[{"name":"A","components":[{"type":"Nope"}]}]})", "bad.json: /A: type: unknown component type \"Nope\""},
        {R"({"objects":[{"name":"A","components":[{"type":"Target","cout":1}]}]})", "bad.json: /A: Target.cout: unknown field"},
        {R"({"objects":[{"name":"A","children":[{"name":"B","components":[{"type":"Target","count":"x"}]}]}]})",
         "bad.json: /A/B: Target.count: expected a whole number"},
        {R"({"objects":[{"name":"A","components":[{"type":"Target","other":"@/Missing"}]}]})",
         "bad.json: /A: Target.other: no object at @/Missing"},
        {R"({"objects":[{"name":"A","components":[{"type":"Target","mode":"Medium"}]}]})",
         "bad.json: /A: Target.mode: unknown value \"Medium\""},
        {R"({"objects":[{"name":"A","components":[{"type":"Button","onClick":[{"target":"@/A","call":"Target.Nope"}]}]}]})",
         "bad.json: /A: Button.onClick: unknown method \"Target.Nope\""},
        {R"({"objects":[{"name":"A","components":[{"type":"Button","onClick":[{"target":"@/A","call":"Target.Bump"}]}]}]})",
         "bad.json: /A: Button.onClick: no Target on /A for \"Target.Bump\""},
        {R"({"objects":[{"name":"A","components":[{"type":"Target"},{"type":"Button","onClick":[{"target":"@/A","call":"Target.Take","arg":"x"}]}]}]})",
         "bad.json: /A: Button.onClick: argument \"x\" does not fit \"Target.Take\""},
        {R"({"objects":[{"name":"A","position":[1,2]}]})", "bad.json: /A: position: expected a list of 3 numbers"},
        {R"({"objects":[{"name":"A","colour":1}]})", "bad.json: /A: colour: unknown field"},
        {R"({"objects":[{"name":"A","prefab":"../secret.json"}]})", "bad.json: /A: prefab: prefab names stay inside assets/prefabs"},
        {R"({"objects":[)", "not valid JSON"},
        // numbers that do not fit their field
        {R"({"objects":[{"name":"A","components":[{"type":"Target","count":5000000000}]}]})",
         "bad.json: /A: Target.count: 5000000000 is out of range (-2147483648 to 2147483647)"},
        {R"({"objects":[{"name":"A","components":[{"type":"Target","count":-2147483649}]}]})",
         "bad.json: /A: Target.count: -2147483649 is out of range (-2147483648 to 2147483647)"},
        {R"({"objects":[{"name":"A","components":[{"type":"Target","small":256}]}]})",
         "bad.json: /A: Target.small: 256 is out of range (0 to 255)"},
        {R"({"objects":[{"name":"A","components":[{"type":"Target","small":-1}]}]})",
         "bad.json: /A: Target.small: -1 is out of range (0 to 255)"},
        {R"({"objects":[{"name":"A","layer":18446744073709551615}]})",
         "bad.json: /A: layer: 18446744073709551615 is out of range (-2147483648 to 2147483647)"},
        {R"({"objects":[{"name":"A","components":[{"type":"Target","speed":1e300}]}]})",
         "bad.json: /A: Target.speed: 1e+300 is out of range for a number"},
        {R"({"objects":[{"name":"A","components":[{"type":"Target","precise":1e309}]}]})", "bad.json"},
        {R"({"objects":[{"name":"A","components":[{"type":"Target","offset":[0,-1e39,0]}]}]})",
         "bad.json: /A: Target.offset: -1e+39 is out of range for a number"},
        {R"({"objects":[{"name":"A","position":[1e300,0,0]}]})", "bad.json: /A: position: 1e+300 is out of range for a number"},
        {R"({"objects":[{"name":"A","components":[{"type":"Target","tint":[1,1,1e40]}]}]})",
         "bad.json: /A: Target.tint: 1e+40 is out of range for a number"},
        {R"({"objects":[{"name":"A","components":[{"type":"Target"},{"type":"Button","onClick":[{"target":"@/A","call":"Target.Take","arg":5000000000}]}]}]})",
         "bad.json: /A: Button.onClick: argument 5000000000 does not fit \"Target.Take\""},
        // enums: by name, and by number only when the number has a name
        {R"({"objects":[{"name":"A","components":[{"type":"Target","mode":2}]}]})", "bad.json: /A: Target.mode: unknown value 2"},
        {R"({"objects":[{"name":"A","components":[{"type":"Target","mode":4294967301}]}]})",
         "bad.json: /A: Target.mode: unknown value 4294967301"},
        {R"({"objects":[{"name":"A","components":[{"type":"Target","unnamed":1}]}]})",
         "bad.json: /A: Target.unnamed: this field's enum has no registered names"},
        // prefab fields
        {R"({"objects":[{"name":"A","overrides":{"Part":{"active":false}}}]})",
         "bad.json: /A: overrides: overrides change a prefab's objects, and this object names no prefab"},
        {R"({"objects":[{"name":"A","prefab":""}]})", "bad.json: /A: prefab: the prefab name is empty: give a file in assets/prefabs"},
        {R"({"objects":[{"name":"A","prefab":7}]})", "bad.json: /A: prefab: expected a prefab file name"},
    };
    // The cases share one world and run in order, so each failed load must also leave the world
    // able to try the next.
    for (const Case& c : cases) {
        std::string error = loadError(c.json);
        // Searches for a part of the message, since entries such as "not valid JSON" give only a
        // fragment.
        EXPECT_NE(error.find(c.expected), std::string::npos) << "got: " << error << "\nfor: " << c.json;
        EXPECT_NE(world.find("Before"), nullptr) << "the old scene must stay for: " << c.json;
    }
}

TEST_F(SceneTest, AnErrorLineStaysShortWhateverTheFileHolds) {
    world.loadJson(R"({"objects":[{"name":"Before"}]})");
    // 1 << 20 is 1,048,576 characters, so a message that copied the text whole would go far past
    // the limit checked below.
    std::string big(1 << 20, 'x');
    const std::string cases[] = {
        R"({"objects":[{"name":")" + big + R"(","colour":1}]})",                                          // object path
        R"({"objects":[{"name":"A","components":[{"type":"Target","mode":")" + big + R"("}]}]})",     // value in the message
        R"({"objects":[{"name":"A","components":[{"type":"Target",")" + big + R"(":1}]}]})",          // field name
        R"({"objects":[{"name":"A","components":[{"type":"Target","many":[")" + big + R"("]}]}]})",  // reference
    };
    for (const std::string& json : cases) {
        std::string error = loadError(json);
        // Shortening must keep the front of the message, the file and the start of the object
        // path. The failure output is cut to 200 characters so it does not print a huge string
        // itself.
        EXPECT_NE(error.find("bad.json: /"), std::string::npos) << error.substr(0, 200);
        EXPECT_LT(error.size(), 1200u) << error.substr(0, 200);
        EXPECT_NE(world.find("Before"), nullptr);
    }
}

TEST_F(SceneTest, BracketsInsideTextsDoNotCountAsNesting) {
    // 300 brackets are more than the 128 levels allowed for real nesting, so counting them would
    // make the load fail.
    std::string brackets(300, '[');
    // The text starts with an escaped quote. A depth count that took it for the end of the string
    // would treat the brackets after it as nesting.
    world.loadJson(R"({"objects":[{"name":"A","components":[{"type":"Text","text":"\")" + brackets + R"("}]}]})");
    EXPECT_EQ(world.component<Text>("/A").text, "\"" + brackets);
}

TEST_F(SceneTest, ANewSceneCannotReferToTheSceneItReplaces) {
    world.loadJson(R"({"objects":[{"name":"Old"}]})");
    // Old is still in the world while this file is read, so the lookup has to be limited to the
    // objects of the new file.
    std::string error = loadError(R"({"objects":[{"name":"A","components":[{"type":"Target","other":"@/Old"}]}]})");
    EXPECT_NE(error.find("no object at @/Old"), std::string::npos) << error;
}

TEST_F(SceneTest, PrefabErrorsNameThePrefabAndRectsMergeByKey) {
    test::TempDir assets;
    // The misspelled "txt" sits in the prefab, so the message must name the prefab's file, while
    // the object path uses the scene's name, Pause, and not the prefab's B.
    test::writeFile(assets.path() / "prefabs" / "button.json",
                    R"({"name":"B","rect":{"anchor":[1,1],"size":[90,90]},"components":[{"type":"Text","txt":"x"}]})");
    test::writeFile(assets.path() / "prefabs" / "good.json", R"({"name":"G","rect":{"anchor":[1,1],"size":[90,90]}})");
    test::writeFile(assets.path() / "scenes" / "S.json", R"({"objects":[{"name":"Pause","prefab":"button.json"}]})");
    test::writeFile(assets.path() / "scenes" / "T.json",
                    R"({"objects":[{"name":"Pause","prefab":"good.json","rect":{"pos":[-60,-60]}}]})");
    EngineConfig config;
    config.assetsDir = assets.path();
    test::TestWorld local(config);
    // loadError works on the fixture's world, so the exception is caught by hand here. ADD_FAILURE
    // marks the test as failed if nothing is thrown.
    try {
        local.load("S");
        ADD_FAILURE() << "the load should fail";
    } catch (const SceneError& e) {
        EXPECT_EQ(std::string(e.what()), "assets/prefabs/button.json: /Pause: Text.txt: unknown field");
    }
    // Loading into the same world again also shows that the failed load did not block later ones.
    local.load("T");
    auto& rect = *local.get("/Pause").rect();
    // The scene gives only "pos", so size and anchor stay as the prefab set them. The two-number
    // anchor [1,1] fills all four parts of the Vec4.
    EXPECT_EQ(rect.size, Vec2(90, 90));
    EXPECT_EQ(rect.anchor, Vec4(1, 1, 1, 1));
    EXPECT_EQ(rect.pos, Vec2(-60, -60));
}

TEST_F(SceneTest, DeeplyNestedFilesAreRefusedNotRecursedInto) {
    std::string deep;
    // The brackets are never closed, yet the expected error is about depth, so the limit has to be
    // noticed before the end of the text is.
    for (int i = 0; i < 100000; ++i) deep += "[";
    std::string error = loadError(R"({"objects":)" + deep);
    EXPECT_NE(error.find("nested deeper than 128 levels"), std::string::npos) << error.substr(0, 200);

    std::string objects = R"({"name":"Leaf"})";
    // Each pass adds two levels, an object and its "children" list. 40 passes make 80, and with
    // the outer object, its list and the leaf the file is 83 deep, under the limit of 128.
    for (int i = 0; i < 40; ++i) objects = R"({"name":"N","children":[)" + objects + "]}";
    world.loadJson(R"({"objects":[)" + objects + "]}");  // 40 levels of objects still load
    EXPECT_NE(world.find("Leaf"), nullptr);
}

TEST_F(SceneTest, ScenesByNameAndBuildPosition) {
    test::TempDir assets;
    // order.json sets the build positions by its order: First is 0 and Second is 1.
    test::writeFile(assets.path() / "scenes" / "order.json", R"(["First","Second"])");
    test::writeFile(assets.path() / "scenes" / "First.json", R"({"scene":"First","objects":[]})");
    test::writeFile(assets.path() / "scenes" / "Second.json", R"({"scene":"Second","objects":[]})");
    EngineConfig config;
    config.assetsDir = assets.path();
    test::TestWorld local(config);
    local.load("First");
    EXPECT_EQ(local.engine().sceneBuildIndex(), 0);
    // Loads by build position, not by name; the result is read only after a frame has run.
    local.engine().loadScene(1);
    local.frame();
    EXPECT_EQ(local.engine().sceneName(), "Second");
    EXPECT_EQ(local.engine().sceneBuildIndex(), 1);
}

}  // namespace
}  // namespace sky
