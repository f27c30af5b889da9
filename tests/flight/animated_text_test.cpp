// The typewriter label: timing of each character and standing still while time is stopped.
#include <gtest/gtest.h>

#include "flight/animated_text.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

class AnimatedtextTest : public ::testing::Test {
protected:
    Text& load(const std::string& text, const std::string& extra = "") {
        world.loadJson(R"({"objects":[{"name":"Label","components":[{"type":"Text","text":")" + text +
                       R"("},{"type":"Animatedtext")" + extra + "}]}]}");
        return world.component<Text>("/Label");
    }
    test::TestWorld world;
};

TEST_F(AnimatedtextTest, FirstCharacterAtOnceLastAfterNMinusOneRounds) {
    Text& label = load("Hello", R"(,"letterPaused":0.1)");
    EXPECT_EQ(label.text, "Hello");  // designed text until the scene starts
    world.frame();
    EXPECT_EQ(label.text, "H");
    double started = world.clock().time;
    while (label.text.size() < 5) world.frame();
    double took = world.clock().time - started;
    // 4 rounds of one frame and then 0.1 s: each round resumes on the first frame past 0.1 s.
    double frame = world.frameDt;
    EXPECT_GE(took, 4 * (frame + 0.1) - 1e-9);
    EXPECT_LE(took, 4 * (2 * frame + 0.1) + 1e-9);
    world.runFor(1.0);
    EXPECT_EQ(label.text, "Hello");
    EXPECT_EQ(world.engine().scheduler().count(), 0u);
}

TEST_F(AnimatedtextTest, StandsStillWhileTimeIsStopped) {
    Text& label = load("Skylane");
    world.frame();
    world.runFrames(2);
    std::string before = label.text;
    world.clock().timeScale = 0;
    world.runFor(1.0);
    EXPECT_EQ(label.text, before);
    world.clock().timeScale = 1;
    world.runFor(1.0);
    EXPECT_EQ(label.text, "Skylane");
}

TEST_F(AnimatedtextTest, EmptyLabelEndsAtOnce) {
    Text& label = load("");
    world.frame();
    EXPECT_EQ(label.text, "");
    EXPECT_EQ(world.engine().scheduler().count(), 0u);
}

TEST_F(AnimatedtextTest, LettersLandAfterWhateverTheLabelShows) {
    Text& label = load("ab");
    world.frame();
    label.text = "X";
    world.runFor(0.5);
    EXPECT_EQ(label.text, "Xb");
}

}  // namespace
}  // namespace sky
