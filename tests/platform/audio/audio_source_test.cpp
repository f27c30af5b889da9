// Audio sources that play on awake: each showing of the object or enabling of the source plays
// the clip again from its start, the way an effect object shown for a moment is heard.
#include <gtest/gtest.h>

#include "platform/audio/audio.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

class PlayOnAwake : public ::testing::Test {
protected:
    void SetUp() override {
        world.loadJson(R"({ "objects": [
          { "name": "Chime", "components": [ { "type": "AudioSource", "clip": "ring" } ] },
          { "name": "Hidden", "active": false, "components": [ { "type": "AudioSource", "clip": "ring" } ] },
          { "name": "Quiet", "components": [ { "type": "AudioSource", "clip": "ring", "playOnAwake": false } ] },
          { "name": "Nothing", "components": [ { "type": "AudioSource" } ] } ] })");
    }
    AudioSource& source(const std::string& path) { return world.component<AudioSource>(path); }

    test::TestWorld world;
};

TEST_F(PlayOnAwake, PlaysEachTimeTheObjectIsShown) {
    AudioSource& chime = source("/Chime");
    EXPECT_TRUE(chime.isPlaying());
    for (int shown = 0; shown < 3; ++shown) {
        world.get("/Chime").setActive(false);
        EXPECT_FALSE(chime.isPlaying());
        chime.playhead = 0.5;  // as if the mixer had played some of it
        world.get("/Chime").setActive(true);
        EXPECT_TRUE(chime.isPlaying()) << "showing " << shown + 2;
        EXPECT_EQ(chime.playhead, 0) << "from the start";
    }
    AudioSource& hidden = source("/Hidden");
    EXPECT_FALSE(hidden.isPlaying());
    world.get("/Hidden").setActive(true);
    EXPECT_TRUE(hidden.isPlaying()) << "a first showing after the load";
}

TEST_F(PlayOnAwake, PlaysEachTimeTheSourceIsEnabled) {
    AudioSource& chime = source("/Chime");
    chime.setEnabled(false);
    EXPECT_FALSE(chime.isPlaying());
    chime.setEnabled(true);
    EXPECT_TRUE(chime.isPlaying());
    chime.setEnabled(true);  // already enabled: nothing happens, the clip is not restarted
    EXPECT_TRUE(chime.isPlaying());
}

TEST_F(PlayOnAwake, WithoutItOrWithoutAClipNothingPlays) {
    for (const char* path : {"/Quiet", "/Nothing"}) {
        AudioSource& s = source(path);
        EXPECT_FALSE(s.isPlaying()) << path;
        world.get(path).setActive(false);
        world.get(path).setActive(true);
        EXPECT_FALSE(s.isPlaying()) << path;
    }
}

}  // namespace
}  // namespace sky
