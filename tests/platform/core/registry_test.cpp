// The registry as the one description of component data: what a declaration reads, and that
// every field prints back as the scene JSON it was read from.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/core/engine.h"
#include "platform/core/files.h"
#include "platform/ui/ui.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

// Registers a made-up component with the engine's registry, then loads scene JSON through it and
// compares what the registry prints with what went in. The fixture declares Wing and its nested
// structs afresh for each of its tests, so the loads inside a test share one world and one set of
// declarations. The round trip covers components and whole objects, and bad input is checked by
// the text of the thrown SceneError. A separate test without the fixture drives the file reader
// over real files, a link, a FIFO and a folder.
enum class Gear { Up = 0, Down = 1 };

struct Key {
    float t = 0;
    // An empty optional stands for JSON null and is printed as null, not dropped: the second entry
    // of the round trip has "position":null and expects it back.
    std::optional<Vec3> position;
};
struct Clip {
    float length = 1;
    std::vector<Key> keys;
    Ref<GameObject> owner;
};

// SetUp never adds Part by itself; its two fields reach the registry through Wing's declaration,
// and errors name them as Wing.mass.
class Part : public Component {
public:
    float mass = 1;
    Vec3 center{0};
};

class Wing : public Part {
public:
    int flaps = 0;
    Gear gear = Gear::Up;
    std::map<std::string, Clip> clips;
    // Written as an object path plus a component type, "@/W/Caption:Text", while the Ref to a
    // GameObject in Clip is the path alone.
    Ref<Text> label;
    std::vector<Binding> onFold;
    Color tint;
    Quat tilt{1, 0, 0, 0};
    bool folded() const { return folded_; }
    void setFolded(bool f) {
        folded_ = f;
        ++setterCalls;
    }
    // Tells a load that went through setFolded from one that reached the flag some other way; it
    // is not declared to the registry.
    int setterCalls = 0;
    void Fold() {}
    // Takes an argument where Fold takes none, so onFold covers bindings both with and without
    // "arg".
    void Fly(int) {}

private:
    bool folded_ = false;
};

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& r = world.engine().registry();
        r.enumeration<Gear>({{"Up", 0}, {"Down", 1}});
        r.structure<Key>("key").field("t", &Key::t).field("position", &Key::position);
        r.structure<Clip>("clip").field("length", &Clip::length).field("keys", &Clip::keys).field("owner", &Clip::owner);
        r.add<Wing>("Wing")
            .field("mass", &Part::mass)      // base-class fields, no casts
            .field("center", &Part::center)
            .field("flaps", &Wing::flaps)
            .field("gear", &Wing::gear)
            .field("clips", &Wing::clips)
            .field("label", &Wing::label)
            .field("onFold", &Wing::onFold)
            .field("tint", &Wing::tint)
            .field("tilt", &Wing::tilt)
            .property("folded", &Wing::folded, &Wing::setFolded)
            .property("flapsTwice", [](Wing& w) { return w.flaps * 2; }, [](Wing& w, int v) { w.flaps = v / 2; })
            .method("Fold", &Wing::Fold)
            .method("Fly", &Wing::Fly);
    }
    // Returns the message of the SceneError, or an empty string when the JSON loads. An empty
    // result cannot match an expected ending, so input wrongly accepted fails the test too.
    std::string loadError(const std::string& json) {
        try {
            world.loadJson(json, "bad.json");
        } catch (const SceneError& e) {
            return e.what();
        }
        return "";
    }
    test::TestWorld world;
};

TEST_F(RegistryTest, EachFieldPrintsBackAsItWasRead) {
    // Written the way the printer writes: defaults of the class are printed too, so each case
    // gives every field it cares about.
    const char* entries[] = {
        R"({"type":"Wing","mass":2.5,"center":[0.1,-2,3],"flaps":-7,"gear":"Down"})",
        R"({"type":"Wing","clips":{"open":{"length":0.5,"keys":[{"t":0,"position":[1,2,3]},{"t":0.25,"position":null}],"owner":"@/W"}}})",
        R"({"type":"Wing","label":"@/W/Caption:Text","onFold":[{"target":"@/W","call":"Wing.Fly","arg":3},{"target":"@/W","call":"Wing.Fold"}]})",
        R"({"type":"Wing","tint":[1,0.5,0.25,0.75],"folded":true})",
        R"({"type":"Wing","tint":[0.2,0.4,0.6],"enabled":false})",
    };
    for (const char* entry : entries) {
        // The Caption child is there for the label entry, whose reference has to find a Text at
        // /W/Caption.
        world.loadJson(R"({"objects":[{"name":"W","components":[)" + std::string(entry) +
                       R"(],"children":[{"name":"Caption","components":[{"type":"Text","text":"x"}]}]}]})");
        const Component& wing = *world.get("/W").getComponent<Wing>();
        // Numbers must come back as written: 0.1 held as a float and widened to double is about
        // 0.100000001, which would not equal the parsed 0.1. A tint given as three numbers must
        // likewise print as three.
        Json printed = world.engine().registry().writeComponent(wing);
        Json given = Json::parse(entry);
        // Walks the given keys only, so the defaults the printer adds do not count as differences.
        for (auto it = given.begin(); it != given.end(); ++it)
            EXPECT_EQ(printed[it.key()], it.value()) << it.key() << " of " << entry << "\nprinted: " << printed.dump();
        // And what is printed loads again to the same print.
        world.loadJson(R"({"objects":[{"name":"W","components":[)" + printed.dump() +
                       R"(],"children":[{"name":"Caption","components":[{"type":"Text","text":"x"}]}]}]})");
        // The component is looked up again, since the reference above was taken before this second
        // load.
        EXPECT_EQ(world.engine().registry().writeComponent(*world.get("/W").getComponent<Wing>()), printed);
    }
}

TEST_F(RegistryTest, PropertiesGoThroughTheSetterAndStructsCheckTheirKeys) {
    world.loadJson(R"({"objects":[{"name":"W","components":[{"type":"Wing","folded":true,"flapsTwice":8}]}]})");
    auto& wing = world.component<Wing>("/W");
    EXPECT_TRUE(wing.folded());
    // One call for one "folded" in the JSON; a setter run twice would show here.
    EXPECT_EQ(wing.setterCalls, 1);
    // The setter lambda halves what it is given: 8 / 2 = 4.
    EXPECT_EQ(wing.flaps, 4);  // through callables as well as member functions
    EXPECT_EQ(wing.mass, 1.0f);  // not given: the class's own value

    // The expected path lists field names only: the map key "a" and the position in the keys list
    // do not appear in it. 1e39 is a valid double but lies beyond the largest float, about 3.4e38.
    struct Case {
        const char* component;
        const char* error;
    } cases[] = {
        {R"({"type":"Wing","clips":{"a":{"lenght":1}}})", "bad.json: /W: Wing.clips.lenght: unknown field"},
        {R"({"type":"Wing","clips":{"a":{"keys":[{"t":"soon"}]}}})", "bad.json: /W: Wing.clips.keys.t: expected a number"},
        {R"({"type":"Wing","clips":{"a":[1]}})", "bad.json: /W: Wing.clips: expected an object of length, keys, owner"},
        {R"({"type":"Wing","clips":{"a":{"owner":"@/Nobody"}}})", "bad.json: /W: Wing.clips.owner: no object at @/Nobody"},
        {R"({"type":"Wing","folded":1})", "bad.json: /W: Wing.folded: expected true or false"},
        {R"({"type":"Wing","mass":1e39})", "bad.json: /W: Wing.mass: 1e+39 is out of range for a number"},
    };
    for (const Case& c : cases) {
        std::string error = loadError(R"({"objects":[{"name":"W","components":[)" + std::string(c.component) + "]}]}");
        // Only the end is compared, because a directory path stands before bad.json; the added
        // slash makes the file name match whole.
        EXPECT_TRUE(error.ends_with(std::string("/") + c.error)) << "got: " << error << "\nfor: " << c.component;
    }
}

TEST_F(RegistryTest, ObjectsPrintAsASceneFileHoldsThem) {
    // Anchors come in both forms, two numbers and four, and each must print in the form it was
    // given.
    const char* object = R"({"name":"Canvas","tag":"UI","layer":5,"position":[1,2,3],"scale":[2,2,2],
        "rect":{"anchor":[1,1],"pivot":[0,1],"pos":[-60,-60],"size":[90,90]},
        "components":[{"type":"Canvas","referenceResolution":[800,600]}],
        "children":[{"name":"Off","active":false,"rect":{"anchor":[0,0,1,0.5],"pivot":[0.5,0.5],"pos":[0,0],"size":[100,100]}}]})";
    world.loadJson(std::string(R"({"objects":[)") + object + "]}");
    Json printed = world.engine().registry().writeObject(world.get("/Canvas"));
    // Compares the whole object, unlike the field-by-field check above, so an extra key fails as
    // well: "active" may appear on Off but not on Canvas.
    EXPECT_EQ(printed, Json::parse(object)) << printed.dump();
}

}  // namespace
// The reader's refusals carry a kind for code and keep their texts for people.
TEST(ReadRegularFile, RefusalsHaveAKindAndTheirText) {
    test::TempDir dir;
    auto d = dir.path();
    test::writeFile(d / "ok.txt", "ok");
    test::writeFile(d / "big.txt", std::string(10, 'b'));
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // reader that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(d / "ok.txt", d / "link.txt");
    using Kind = FileError::Kind;
    struct Case {
        const char* name;
        FileLinks links;
        // Decides which branch of the try below is the right one for the case.
        std::optional<Kind> kind;  // none: read
        const char* text;
    } cases[] = {
        {"ok.txt", FileLinks::Refuse, std::nullopt, ""},
        {"link.txt", FileLinks::Follow, std::nullopt, ""},
        {"link.txt", FileLinks::Refuse, Kind::Open, "cannot open the file"},
        {"missing.txt", FileLinks::Follow, Kind::Open, "cannot open the file"},
        {"fifo", FileLinks::Follow, Kind::NotRegular, "not a regular file"},
        {".", FileLinks::Follow, Kind::NotRegular, "not a regular file"},
        {"big.txt", FileLinks::Follow, Kind::TooLarge, "larger than 5 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // With a limit of 5, the two bytes of ok.txt pass and the ten of big.txt are refused.
            auto bytes = readRegularFile(d / c.name, 5, c.links);
            EXPECT_FALSE(c.kind.has_value());
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ok");
        } catch (const FileError& e) {
            // Stops the test before the next line dereferences an empty optional, when a file that
            // should be read is refused.
            ASSERT_TRUE(c.kind.has_value()) << e.what();
            EXPECT_EQ(e.kind(), *c.kind);
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    EXPECT_FALSE(readFileBytes(d / "missing.txt", 5).has_value());
    // Too large differs from missing here: the optional holds a value, but an empty one. If it
    // held none, value() would throw and fail the test.
    EXPECT_TRUE(readFileBytes(d / "big.txt", 5).value().empty());
}

}  // namespace sky
