// Prefab files and data files that would never finish loading: cycles, deep and wide nesting,
// and files that are not regular or too large.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/engine.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

// Tests write prefab files into a temporary assets folder and then load a small scene that uses
// them. The outcome comes back as text: the message of the SceneError, or an empty string when the
// scene loaded.
class PrefabTest : public ::testing::Test {
protected:
    // The config is taken by value so that the assets folder can be filled in here. Each call
    // builds its own world, so a failed load leaves nothing behind for the next case; exceptions
    // other than SceneError pass through and fail the test.
    std::string loadError(const std::string& scene, EngineConfig config = {}) {
        test::writeFile(assets.path() / "scenes" / "S.json", scene);
        config.assetsDir = assets.path();
        test::TestWorld local(config);
        try {
            local.load("S");
        } catch (const SceneError& e) {
            return e.what();
        }
        return "";
    }
    void prefab(const std::string& name, const std::string& json) { test::writeFile(assets.path() / "prefabs" / name, json); }
    // Shared by all loads of one test, so prefabs written once serve every case in its table.
    test::TempDir assets;
};

TEST_F(PrefabTest, CyclesAndDeepNestingNameTheChain) {
    prefab("self.json", R"({"name":"Self","children":[{"name":"Again","prefab":"self.json"}]})");
    prefab("a.json", R"({"name":"A","children":[{"name":"ToB","prefab":"b.json"}]})");
    // The way back to a.json leads through Deeper, a plain child without a prefab, so the chain
    // has to be carried down through ordinary objects too.
    prefab("b.json", R"({"name":"B","children":[{"name":"Deeper","children":[{"name":"ToA","prefab":"a.json"}]}]})");
    prefab("root.json", R"({"prefab":"root.json"})");  // its own root
    prefab("top.json", R"({"name":"Top","prefab":"a.json"})");
    // Makes a chain d0 to d20 in which each file holds the next. From d0 that is 21 prefabs deep,
    // over the limit of 16; from d5 it is exactly 16 (d5 to d20) and must still load.
    for (int i = 0; i < 20; ++i)
        prefab("d" + std::to_string(i) + ".json",
               R"({"name":"D)" + std::to_string(i) + R"(","children":[{"name":"C","prefab":"d)" + std::to_string(i + 1) + R"(.json"}]})");
    prefab("d20.json", R"({"name":"Leaf"})");
    prefab("shared.json", R"({"name":"Shared"})");
    prefab("twice.json", R"({"name":"Twice","children":[{"name":"L","prefab":"shared.json"},{"name":"R","prefab":"shared.json"}]})");
    // The error is a part that the message must contain, so a case may give only the chain. The
    // "./a.json" case expects the chain to read a.json, whichever way the scene spelled it.
    struct Case {
        const char* scene;
        const char* error;  // empty: loads
    } cases[] = {
        {R"({"objects":[{"name":"X","prefab":"self.json"}]})",
         "assets/prefabs/self.json: /X/Again: prefab: prefab cycle: self.json -> self.json"},
        {R"({"objects":[{"name":"X","prefab":"a.json"}]})",
         "assets/prefabs/b.json: /X/ToB/Deeper/ToA: prefab: prefab cycle: a.json -> b.json -> a.json"},
        {R"({"objects":[{"name":"X","prefab":"./a.json"}]})", "prefab cycle: a.json -> b.json -> a.json"},
        {R"({"objects":[{"name":"X","prefab":"root.json"}]})", "prefab cycle: root.json -> root.json"},
        {R"({"objects":[{"name":"X","prefab":"top.json"}]})", "prefab cycle: top.json -> a.json -> b.json -> a.json"},
        // children of prefabs count towards the depth, not only prefabs that are roots
        {R"({"objects":[{"name":"X","prefab":"d0.json"}]})",
         "prefab: prefabs nest deeper than 16 levels: d0.json -> d1.json -> d2.json -> d3.json"},
        {R"({"objects":[{"name":"X","prefab":"d5.json"}]})", ""},
        // the same prefab twice side by side is no cycle
        {R"({"objects":[{"name":"X","prefab":"twice.json"},{"name":"Y","prefab":"shared.json"}]})", ""},
    };
    for (const Case& c : cases) {
        std::string error = loadError(c.scene);
        // The empty case needs its own check, because searching for an empty string succeeds in
        // any message.
        if (!*c.error) EXPECT_EQ(error, "") << c.scene;
        else EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error << "\nfor: " << c.scene;
    }
}

TEST_F(PrefabTest, AFanOutStopsAtTheObjectBoundOfOneLoad) {
    // Each level holds four copies of the next: 4^12 objects if nothing stopped it.
    for (int i = 0; i < 12; ++i) {
        // The chain f0 to f12 is 13 prefabs deep and so stays within the nesting limit, which
        // leaves the object bound as the one that has to stop the load.
        std::string next = "f" + std::to_string(i + 1) + ".json";
        std::string child = R"({"name":"C","prefab":")" + next + R"("})";
        prefab("f" + std::to_string(i) + ".json",
               R"({"name":"F","children":[)" + child + "," + child + "," + child + "," + child + "]}");
    }
    prefab("f12.json", R"({"name":"Leaf"})");
    EngineConfig config;
    // Counted by level, the objects add up to 1365 after six levels and 5461 after seven, so the
    // bound is crossed about halfway down the chain.
    config.maxObjectsPerLoad = 5000;
    std::string error = loadError(R"({"objects":[{"name":"X","prefab":"f0.json"}]})", config);
    EXPECT_NE(error.find("more than 5000 objects in one load (prefabs that fan out?)"), std::string::npos) << error;
    // Within the bound the same files load: 1 + 4 + 16 + 64 + 256 objects.
    std::string fine = loadError(R"({"objects":[{"name":"X","prefab":"f8.json"}]})", config);
    EXPECT_EQ(fine, "");
}

// Each of these would hang or swamp a plain read: opening a FIFO waits for a writer, and /dev/zero
// has no end. The latter is reached through a symlink, so the check has to judge the target and
// not the link.
TEST_F(PrefabTest, OnlyRegularFilesOfBoundedSizeAreRead) {
    auto fifo = assets.path() / "prefabs" / "fifo.json";
    // mkfifo does not create parent folders, and no prefab has been written yet that would have
    // made this one.
    std::filesystem::create_directories(fifo.parent_path());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", assets.path() / "prefabs" / "zero.json");
    std::filesystem::create_directories(assets.path() / "prefabs" / "folder.json");
    {
        // Sparse: no disk is written, and the cap refuses it before reading a byte.
        test::writeFile(assets.path() / "prefabs" / "huge.json", "{}");
        // One byte over the limit, the smallest size that must be refused.
        ASSERT_EQ(truncate((assets.path() / "prefabs" / "huge.json").c_str(), off_t(kMaxDataFileBytes) + 1), 0);
    }
    struct Case {
        const char* prefab;
        std::string error;
    } cases[] = {
        {"fifo.json", "/X: prefab: prefab assets/prefabs/fifo.json: not a regular file"},
        {"zero.json", "/X: prefab: prefab assets/prefabs/zero.json: not a regular file"},
        {"folder.json", "/X: prefab: prefab assets/prefabs/folder.json: not a regular file"},
        {"huge.json", "/X: prefab: prefab assets/prefabs/huge.json: larger than " + std::to_string(kMaxDataFileBytes) + " bytes"},
        {"missing.json", "/X: prefab: prefab assets/prefabs/missing.json: cannot open the file"},
    };
    for (const Case& c : cases) {
        std::string error = loadError(R"({"objects":[{"name":"X","prefab":")" + std::string(c.prefab) + R"("}]})");
        EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
    }

    // A scene named by path that is a FIFO fails at once instead of waiting for a writer.
    test::TestWorld world;
    auto sceneFifo = assets.path() / "scene.json";
    ASSERT_EQ(mkfifo(sceneFifo.c_str(), 0600), 0);
    try {
        world.load(sceneFifo.string());
        // Reached only if the load returns without throwing.
        ADD_FAILURE() << "a FIFO loaded";
    } catch (const SceneError& e) {
        EXPECT_EQ(std::string(e.what()), sceneFifo.string() + ": not a regular file");
    }
}

// A bad value is blamed on the file that holds it: one an instance or its overrides set over a
// prefab, or a child or component the scene adds to it, is the scene's; one in the prefab, or
// in a prefab that places another, is that prefab's.
TEST_F(PrefabTest, ABadValueNamesTheFileItCameFrom) {
    prefab("plane.json", R"({"name":"P","components":[{"type":"BoxCollider","size":[1,1,1]}],
        "children":[{"name":"Fin","components":[{"type":"BoxCollider","size":[1,1,1]}]}]})");
    prefab("bad.json", R"({"name":"B","components":[{"type":"BoxCollider","size":"big"}]})");
    prefab("wrap.json", R"({"name":"W","prefab":"plane.json",
        "overrides":{"Fin":{"components":[{"type":"BoxCollider","size":"wide"}]}}})");
    prefab("holder.json", R"({"name":"H","children":[{"name":"Inner","prefab":"plane.json",
        "overrides":{"Fin":{"layer":99}}}]})");
    prefab("holds.json", R"({"name":"H","children":[{"name":"Inner","prefab":"plane.json",
        "components":[{"type":"BoxCollider","size":[2,2,2]}]}]})");
    const std::string scene = "assets/scenes/S.json: ";
    struct Case {
        const char* object;  // the scene's one object
        std::string error;   // the start of the error
    } cases[] = {
        {R"({"name":"X","prefab":"plane.json","overrides":{"Fin":{"components":[{"type":"BoxCollider","size":"wide"}]}}})",
         scene + "/X/Fin: BoxCollider.size: "},
        {R"({"name":"X","prefab":"plane.json","overrides":{"Fin":{"components":[{"type":"BoxCollider","sise":[1,1,1]}]}}})",
         scene + "/X/Fin: BoxCollider.sise: unknown field"},
        {R"({"name":"X","prefab":"plane.json","components":[{"type":"BoxCollider","size":"wide"}]})",
         scene + "/X: BoxCollider.size: "},
        {R"({"name":"X","prefab":"plane.json","overrides":{"Fin":{"layer":99}}})", scene + "/X/Fin: layer: a layer is 0 to 31"},
        {R"({"name":"X","prefab":"plane.json","position":"here"})", scene + "/X: position: "},
        {R"({"name":"X","prefab":"plane.json","overrides":{"Fin":{"components":[{"type":"SphereCollider","radius":"r"}]}}})",
         scene + "/X/Fin: SphereCollider.radius: "},
        {R"({"name":"X","prefab":"plane.json","overrides":{"Fin":{"components":[{"type":"Nope"}]}}})",
         scene + "/X/Fin: type: unknown component type \"Nope\""},
        {R"({"name":"X","prefab":"plane.json","overrides":{"Fin":{"children":[{"name":"Tip",
            "components":[{"type":"BoxCollider","size":"x"}]}]}}})",
         scene + "/X/Fin/Tip: BoxCollider.size: "},
        {R"({"name":"X","prefab":"plane.json","children":[{"name":"Extra","tag":5}]})", scene + "/X/Extra: tag: "},
        {R"({"name":"X","prefab":"plane.json","children":[{"name":"Extra","prefab":"bad.json","overrides":{"Nope":{}}}]})",
         scene + "/X/Extra: overrides: no child \"Nope\" in prefab assets/prefabs/bad.json"},
        // the prefab's own values, and a prefab's overrides of another prefab
        {R"({"name":"X","prefab":"bad.json"})", "assets/prefabs/bad.json: /X: BoxCollider.size: "},
        {R"({"name":"X","prefab":"wrap.json"})", "assets/prefabs/wrap.json: /X/Fin: BoxCollider.size: "},
        {R"({"name":"X","prefab":"holder.json"})", "assets/prefabs/holder.json: /X/Inner/Fin: layer: "},
        // what the scene sets on an instance inside a prefab stays the scene's, field by field
        {R"({"name":"X","prefab":"holds.json","overrides":{"Inner":{"position":"here"}}})", scene + "/X/Inner: position: "},
        {R"({"name":"X","prefab":"holds.json","overrides":{"Inner":{"components":[{"type":"BoxCollider","size":"wide"}]}}})",
         scene + "/X/Inner: BoxCollider.size: "},
        {R"({"name":"X","prefab":"holds.json","overrides":{"Inner":{"components":[{"type":"BoxCollider","center":"c"}]}}})",
         scene + "/X/Inner: BoxCollider.center: "},
        {R"({"name":"X","prefab":"holder.json","overrides":{"Inner":{"tag":5}}})", scene + "/X/Inner: tag: "},
        // the scene mends what a prefab got wrong: it loads
        {R"({"name":"X","prefab":"bad.json","components":[{"type":"BoxCollider","size":[2,2,2]}]})", ""},
    };
    for (const Case& c : cases) {
        std::string error = loadError(std::string(R"({"objects":[)") + c.object + "]}");
        if (c.error.empty()) EXPECT_EQ(error, "") << c.object;
        else EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error << "\nwanted: " << c.error << "...";
    }
}

// Components are bounded per load as objects are: a prefab that fans out into colliders fails
// at once with the bound in its error, within it the same files load.
TEST_F(PrefabTest, AFanOutStopsAtTheComponentBoundOfOneLoad) {
    std::string colliders;
    for (int i = 0; i < 50; ++i) colliders += std::string(i ? "," : "") + R"({"type":"BoxCollider"})";
    prefab("many.json", R"({"name":"M","components":[)" + colliders + "]}");
    prefab("fan.json", R"({"name":"F","children":[{"prefab":"many.json"},{"prefab":"many.json"},{"prefab":"many.json"}]})");
    EngineConfig config;
    config.maxComponentsPerLoad = 120;
    std::string error = loadError(R"({"objects":[{"name":"X","prefab":"fan.json"}]})", config);
    EXPECT_EQ(error, "assets/prefabs/many.json: /X/M: components: more than 120 components in one load (prefabs that fan out?)");
    EXPECT_EQ(loadError(R"({"objects":[{"name":"X","prefab":"many.json"},{"name":"Y","prefab":"many.json"}]})", config), "");
}

// A prefab small enough to read that would take gigabytes once parsed (tens of millions of
// empty lists) is refused before it is parsed; a prefab name with a NUL is refused, not cut.
TEST_F(PrefabTest, WhatWouldNotFitOnceReadIsRefusedAndANulIsNoName) {
    std::string lists = "{\"name\":\"L\",\"components\":[";
    lists.reserve(13 << 20);
    while (lists.size() < (12 << 20)) lists += "[[],[],[],[]],";
    lists += "[]]}";
    prefab("lists.json", lists);
    std::string error = loadError(R"({"objects":[{"name":"X","prefab":"lists.json"}]})");
    EXPECT_EQ(error.rfind("assets/scenes/S.json: /X: prefab: prefab assets/prefabs/lists.json: too much to read: the files of this load would take ", 0), 0u)
        << error.substr(0, 300);
    EXPECT_NE(error.find(" MiB once read, more than 256 MiB"), std::string::npos) << error.substr(0, 300);

    prefab("a.json", R"({"name":"A"})");
    Json scene = Json::parse(R"({"objects":[{"name":"X"}]})");
    scene["objects"][0]["prefab"] = std::string("a.json\0.evil", 11);
    EXPECT_EQ(loadError(scene.dump()), "assets/scenes/S.json: /X: prefab: a prefab name holds no NUL");
}

// The marks that carry a value's file are the loader's: a scene or prefab that writes one is
// refused, naming where, before it could send the blame for a bad value elsewhere.
TEST_F(PrefabTest, AFileCannotWriteTheLoadersOwnMarks) {
    prefab("plain.json", R"({"name":"P","children":[{"name":"C"}]})");
    prefab("marked.json", R"({"name":"M","children":[{"name":"C","components":[{"type":"BoxCollider","$from":{"size":"x"}}]}]})");
    const std::string scene = "assets/scenes/S.json: ";
    struct Case {
        const char* objects;
        std::string error;
    } cases[] = {
        {R"({"name":"X","$file":"assets/prefabs/plain.json","layer":99})", scene + "/X: $file: \"$file\" is a key the loader keeps for itself"},
        {R"({"name":"X","children":[{"name":"Y","$from":{"layer":"elsewhere"}}]})", scene + "/X/Y: $from: "},
        {R"({"name":"X","components":[{"type":"BoxCollider","$file":"elsewhere"}]})", scene + "/X: BoxCollider.$file: "},
        {R"({"name":"X","prefab":"plain.json","overrides":{"C":{"$file":"elsewhere","layer":99}}})", scene + "/X/C: $file: "},
        {R"({"name":"X","prefab":"plain.json","overrides":{"C":{"components":[{"type":"BoxCollider","$from":{"size":"x"},"size":"s"}]}}})",
         scene + "/X/C: BoxCollider.$from: "},
        {R"({"name":"X","prefab":"marked.json"})", "assets/prefabs/marked.json: /M/C: BoxCollider.$from: "},
    };
    for (const Case& c : cases) {
        std::string error = loadError(std::string(R"({"objects":[)") + c.objects + "]}");
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error << "\nwanted: " << c.error << "...";
    }
}

// Every instance copies its prefab while it is built, so each instance counts against what a load
// may take once parsed: a fan of a large prefab stops at the budget, fewer copies load.
TEST_F(PrefabTest, EachInstanceOfAPrefabCountsAgainstTheLoadsBudget) {
    prefab("big.json", R"({"name":"B","children":[{"name":")" + std::string(50000, 'x') + R"("}]})");
    prefab("fan.json", R"({"name":"F","children":[{"prefab":"big.json"},{"prefab":"big.json"},{"prefab":"big.json"},{"prefab":"big.json"}]})");
    EngineConfig config;
    config.maxParsedBytesPerLoad = size_t(1) << 20;
    auto fans = [](int n) {
        std::string objects;
        for (int i = 0; i < n; ++i) objects += std::string(i ? "," : "") + R"({"name":"F)" + std::to_string(i) + R"(","prefab":"fan.json"})";
        return R"({"objects":[)" + objects + "]}";
    };
    EXPECT_EQ(loadError(fans(2), config), "");
    std::string error = loadError(fans(6), config);
    EXPECT_EQ(error.rfind("assets/prefabs/fan.json: /F", 0), 0u) << error;
    EXPECT_NE(error.find(": prefab: prefab assets/prefabs/big.json: too much to read: the files of this load would take 1 MiB "
                         "once read, more than 1 MiB"),
              std::string::npos)
        << error;
    // a name with ".." inside a word stays inside the folder
    prefab("a..b.json", R"({"name":"A"})");
    EXPECT_EQ(loadError(R"({"objects":[{"name":"X","prefab":"a..b.json"}]})"), "");
}

// The limit is inclusive: the text is 7 bytes long, so 7 reads it and 6 throws instead of
// returning a shortened text. An empty file gives an empty string, as the content is not parsed
// here.
TEST(DataFiles, ReadBackWhatWasWrittenAndNeverMore) {
    test::TempDir dir;
    auto file = dir.path() / "f.json";
    test::writeFile(file, "[1,2,3]");
    EXPECT_EQ(readDataFile(file), "[1,2,3]");
    EXPECT_EQ(readDataFile(file, 7), "[1,2,3]");
    EXPECT_THROW(readDataFile(file, 6), std::runtime_error);
    test::writeFile(file, "");
    EXPECT_EQ(readDataFile(file), "");
}

}  // namespace
}  // namespace sky
