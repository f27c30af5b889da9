/*
 * Plays clips from a small JSON scene and reads the pose back from the wheel's transform. play()
 * picks the clip and its start time, and the pose is written by the frames that follow, so the
 * tests run the world before they check it. Speed is kept per clip and its sign sets the
 * direction; a clip that reaches its end stops and gives the transform back. The last test feeds
 * broken clips to the loader and checks which field the error names.
 */
#include "platform/animation/animation.h"

#include <gtest/gtest.h>

#include "tests/support/test_world.h"

namespace sky {
namespace {

// A wheel that folds up by 1 unit and turns 90 degrees about x over one second.
const char* kWheelScene = R"({ "objects": [
  { "name": "Wheel", "position": [0, -1, 2], "components": [
    { "type": "Animation", "clips": {
      "Retract": { "length": 1, "keys": [
        { "t": 0, "position": [0, -1, 2], "rotation": [0, 0, 0] },
        { "t": 1, "position": [0, 0, 2], "rotation": [90, 0, 0] } ] },
      "Spin": { "length": 2, "keys": [
        { "t": 0, "rotation": [0, 0, 0] }, { "t": 2, "rotation": [0, 0, 90] } ] } } } ] } ] })";

class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registers the type just when the world has not done so already, so the fixture works
        // either way.
        if (!world.engine().registry().find("Animation")) registerAnimation(world.engine().registry());
        // With 0.05 s a frame, a one-second clip takes 20 steps, and times such as 0.3 or 0.5 fall
        // on a frame.
        world.frameDt = 0.05;  // whole steps through a one-second clip
        world.loadJson(kWheelScene);
        wheel = &world.get("/Wheel");
        animation = wheel->getComponent<Animation>();
        ASSERT_NE(animation, nullptr);
    }
    float y() const { return wheel->transform().localPosition().y; }
    // The angle of a quaternion has no sign and no axis, so this is the pitch just for Retract,
    // which turns about x alone.
    float pitchDegrees() const { return glm::degrees(glm::angle(wheel->transform().localRotation())); }

    test::TestWorld world;
    GameObject* wheel = nullptr;
    Animation* animation = nullptr;
};

TEST_F(AnimationTest, PlaysForwardInTheFrameAndStopsAtTheEnd) {
    animation->play("Retract");
    EXPECT_FLOAT_EQ(y(), -1) << "the pose moves in update, not at play";
    // Halfway through the clip: y goes from -1 to 0 and so stands at -0.5, with 45 of the 90
    // degrees turned.
    world.runFor(0.5);
    EXPECT_TRUE(animation->isPlaying("Retract"));
    EXPECT_NEAR(y(), -0.5f, 1e-4);
    EXPECT_NEAR(pitchDegrees(), 45, 0.01);
    // 1.25 s in total overshoots the 1 s clip; the pose must land on the last key and not run past
    // it.
    world.runFor(0.75);
    EXPECT_FALSE(animation->isPlaying());
    EXPECT_NEAR(y(), 0, 1e-6);
    EXPECT_NEAR(pitchDegrees(), 90, 0.01);
    // Stopped: the transform is the object's again.
    wheel->transform().setLocalPosition({0, 5, 0});
    world.runFor(0.2);
    EXPECT_FLOAT_EQ(y(), 5);
}

TEST_F(AnimationTest, ReverseSpeedStartsFromTheEndWhenNotPlaying) {
    animation->play("Retract");
    world.runFor(1.1);
    ASSERT_NEAR(y(), 0, 1e-6);
    animation->setSpeed("Retract", -1);
    animation->play("Retract");
    // A clip that is not playing starts at its length when the speed is negative, since starting
    // at 0 would end it at once.
    EXPECT_FLOAT_EQ(animation->time("Retract"), 1);
    world.runFor(0.25);
    EXPECT_NEAR(y(), -0.25f, 1e-4);
    world.runFor(1);
    EXPECT_FALSE(animation->isPlaying());
    EXPECT_NEAR(y(), -1, 1e-6);
    EXPECT_NEAR(pitchDegrees(), 0, 0.01);
}

TEST_F(AnimationTest, ReversingMidwayGoesBackFromWhereItStands) {
    animation->play("Retract");
    world.runFor(0.3);
    ASSERT_NEAR(y(), -0.7f, 1e-4);
    animation->setSpeed("Retract", -1);
    animation->play("Retract");  // already playing: no jump to either end
    // From 0.3 s back to 0.2 s, which is y = -0.8; forward again by 0.2 s gives 0.4 s and y =
    // -0.6.
    world.runFor(0.1);
    EXPECT_NEAR(y(), -0.8f, 1e-4);
    animation->setSpeed("Retract", 1);
    animation->play("Retract");
    world.runFor(0.2);
    EXPECT_NEAR(y(), -0.6f, 1e-4);
}

TEST_F(AnimationTest, ChannelsAClipLeavesOutKeepTheRestPose) {
    // Spin has rotation keys alone, so the position must stay at the object's own (0, -1, 2)
    // instead of going to zero.
    animation->play("Spin");
    world.runFor(1);
    EXPECT_FLOAT_EQ(y(), -1);
    EXPECT_FLOAT_EQ(wheel->transform().localPosition().z, 2);
    // One second into the 2 s clip is half of its 90 degrees, and roll is the turn about z.
    EXPECT_NEAR(glm::degrees(glm::roll(wheel->transform().localRotation())), 45, 0.01);
}

TEST_F(AnimationTest, PlayingAnotherClipStopsTheFirst) {
    animation->play("Retract");
    world.runFor(0.2);
    animation->play("Spin");
    EXPECT_TRUE(animation->isPlaying("Spin"));
    EXPECT_FALSE(animation->isPlaying("Retract"));
}

TEST_F(AnimationTest, StandsStillWhileGameTimeIsStopped) {
    animation->play("Retract");
    world.runFor(0.2);
    world.clock().timeScale = 0;
    world.runFor(1);
    // 0.2 s of play gives y = -0.8, and the second with the clock stopped adds nothing, though the
    // clip still counts as playing.
    EXPECT_NEAR(y(), -0.8f, 1e-4);
    EXPECT_TRUE(animation->isPlaying());
}

TEST_F(AnimationTest, UnknownClipChangesNothingAndSaysSo) {
    animation->play("Retract");
    // Gets a clip under way first, so that a wrong name stopping or replacing it would show.
    world.runFor(0.2);
    animation->setSpeed("Nope", -1);
    animation->play("Nope");
    EXPECT_TRUE(animation->isPlaying("Retract"));
    EXPECT_TRUE(world.log.contains("animation: no clip \"Nope\" on /Wheel"));
}

TEST(AnimationClips, MalformedClipsStopTheLoadNamingTheField) {
    struct Case {
        const char* clips;
        const char* field;
    };
    // Covers a negative length, unknown keys, a time beyond the length, times out of order, a
    // missing time, a vector with too few numbers and a list in place of the clip table. Errors
    // about a key's time name the key itself, those about another field name that field.
    const Case cases[] = {
        {R"({ "A": { "length": -1 } })", "Animation.clips.A.length"},
        {R"({ "A": { "length": 1, "speed": 2 } })", "Animation.clips.A.speed"},
        {R"({ "A": { "length": 1, "keys": [ { "t": 2 } ] } })", "Animation.clips.A.keys[0]"},
        {R"({ "A": { "length": 1, "keys": [ { "t": 0.5 }, { "t": 0.2 } ] } })", "Animation.clips.A.keys[1]"},
        {R"({ "A": { "length": 1, "keys": [ { "position": [0, 0, 0] } ] } })", "Animation.clips.A.keys[0]"},
        {R"({ "A": { "length": 1, "keys": [ { "t": 0, "position": [0, 0] } ] } })",
         "Animation.clips.A.keys[0].position"},
        {R"({ "A": { "length": 1, "keys": [ { "t": 0, "scale": [1, 1, 1] } ] } })", "Animation.clips.A.keys[0].scale"},
        {R"([ 1, 2 ])", "Animation.clips"},
    };
    for (const Case& c : cases) {
        test::TestWorld world;
        if (!world.engine().registry().find("Animation")) registerAnimation(world.engine().registry());
        std::string scene = std::string(R"({ "objects": [ { "name": "W", "components": [ { "type": "Animation", "clips": )") +
                            c.clips + " } ] } ] }";
        try {
            world.loadJson(scene);
            // Reached just when the load did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << "loaded " << c.clips;
        } catch (const SceneError& e) {
            EXPECT_EQ(e.field, c.field) << c.clips << ": " << e.what();
            EXPECT_EQ(e.objectPath, "/W");
        }
        EXPECT_EQ(world.find("/W"), nullptr) << "nothing of a broken scene is created";
    }
}

}  // namespace
}  // namespace sky
