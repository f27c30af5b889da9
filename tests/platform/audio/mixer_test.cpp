// The mixer, headless: playheads, loops, the global pause and master volume, the engine drone.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/audio/audio.h"
#include "platform/audio/engine_sound.h"
#include "platform/audio/mixer.h"
#include "platform/render/components.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

// Creates sources that are already playing. The tests ask for mixer() first, since a service is
// made when it is first asked for and the playheads need it there before the frames run.
class MixerTest : public ::testing::Test {
protected:
    AudioSource& source(const std::string& clip, bool loop = false, float pitch = 1) {
        // The counter gives each source's object its own name.
        GameObject& o = world.engine().createObject("Source" + std::to_string(++made));
        auto& s = o.addComponent<AudioSource>();
        s.clip = clip;
        s.loop = loop;
        s.pitch = pitch;
        // Clip, loop and pitch are set first, so playback starts with its final settings.
        s.play();
        return s;
    }
    AudioMixer& mixer() { return world.engine().service<AudioMixer>(); }
    Audio& audio() { return world.engine().service<Audio>(); }

    test::TestWorld world;
    int made = 0;
};

TEST_F(MixerTest, OneShotsEndLoopsWrap) {
    mixer();
    AudioSource& click = source("click");            // 0.04 s
    AudioSource& chime = source("ring", false, 2);   // 0.9 s at double speed
    AudioSource& music = source("music", true);      // an 8 s loop
    // One frame is about 0.017 s, inside the 0.04 s click; the three frames further down bring it
    // to about 0.067 s, past the end.
    world.runFrames(1);
    EXPECT_TRUE(click.isPlaying());
    world.runFrames(3);
    EXPECT_FALSE(click.isPlaying()) << "a one-shot stops at its end";
    world.runFor(0.3);  // 0.37 s in: 0.73 s of the chime
    EXPECT_TRUE(chime.isPlaying());
    world.runFor(0.1);
    EXPECT_FALSE(chime.isPlaying()) << "pitch 2 plays the 0.9 s chime in 0.45 s";
    // About 8.47 s in all, so the 8 s loop has wrapped once and its playhead stands near 0.47.
    world.runFor(8.0);
    EXPECT_TRUE(music.isPlaying());
    EXPECT_LT(music.playhead, 1.0) << "the loop came round";
}

TEST_F(MixerTest, PauseHoldsPlayheadsAndSilencesTheDevice) {
    mixer();
    AudioSource& music = source("music", true);
    world.runFor(0.5);
    double before = music.playhead;
    audio().paused = true;
    world.runFor(1.0);
    EXPECT_DOUBLE_EQ(music.playhead, before);
    EXPECT_TRUE(mixer().activeVoices().empty());
    // Filled with ones, so the zeros expected below prove that mix() writes silence over the
    // buffer instead of leaving it untouched. It holds 512 frames of two channels.
    std::vector<float> out(512 * 2, 1.0f);
    mixer().mix(out.data(), 512);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0; }));

    audio().paused = false;
    world.runFor(0.5);
    EXPECT_GT(music.playhead, before);
    mixer().mix(out.data(), 512);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float v) { return std::abs(v) > 1e-3f; }));
}

TEST_F(MixerTest, GainFollowsVolumeMasterAndMute) {
    mixer();
    AudioSource& music = source("music", true);
    music.volume = 0.5f;
    audio().masterVolume = 0.5f;
    // The voice list is refreshed by a frame, so changes to volume or mute are read after one. The
    // gain is 0.5 * 0.5 = 0.25.
    world.frame();
    auto voices = mixer().activeVoices();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_FLOAT_EQ(voices[0].gain, 0.25f);
    // A muted source keeps its voice at gain 0, while a stopped one leaves the list.
    music.mute = true;
    world.frame();
    EXPECT_FLOAT_EQ(mixer().activeVoices().at(0).gain, 0);
    music.stop();
    world.frame();
    EXPECT_TRUE(mixer().activeVoices().empty());
}

TEST_F(MixerTest, EngineDroneFollowsThrottleAndStopsWhenSwitchedOff) {
    mixer();
    GameObject& plane = world.engine().createObject("Plane");
    auto& drone = plane.addComponent<EngineSound>();
    world.frame();
    ASSERT_EQ(mixer().activeVoices().size(), 1u);
    // At rest and without throttle the drone sits at its lowest pitch, which is the base for the
    // comparison below.
    float idle = mixer().activeVoices()[0].pitch;
    EXPECT_FLOAT_EQ(idle, drone.minPitch);
    // Throttle and forward movement rise together here, so the test proves that the pitch climbs
    // within its limit, not how much each adds.
    drone.throttle = 1;
    for (int i = 0; i < 60; ++i) {  // 60 m/s forward
        plane.transform().translate(Vec3(0, 0, 1));
        world.frame();
    }
    float busy = mixer().activeVoices().at(0).pitch;
    EXPECT_GT(busy, idle);
    EXPECT_LE(busy, drone.maxPitch);
    drone.setEnabled(false);
    world.frame();
    EXPECT_TRUE(mixer().activeVoices().empty()) << "the crash handler's switch silences it";
}

TEST_F(MixerTest, UnknownClipIsLoggedOnceAndStaysSilent) {
    mixer();
    source("nope", true);
    // The source asks for the missing clip over several frames, yet the message must come once.
    world.runFrames(3);
    EXPECT_EQ(world.log.count("audio: unknown clip \"nope\""), 1u);
    EXPECT_TRUE(mixer().activeVoices().empty());
}

TEST(Clips, EveryNamedClipIsMadeAndBounded) {
    for (const char* name : {"engine", "music", "ring", "chime", "explosion", "splash", "click", "button"}) {
        SCOPED_TRACE(name);
        auto clip = synthesizeClip(name);
        ASSERT_TRUE(clip);
        EXPECT_GT(clip->seconds(), 0.01);
        // Compared exactly and not nearly: a length that differed from the samples would end or
        // wrap a playhead at the wrong place.
        EXPECT_EQ(clipSeconds(name), clip->seconds()) << "playheads move by the length before the samples exist";
        float peak = 0;
        for (float v : clip->samples) peak = std::max(peak, std::abs(v));
        // The lower bound catches a clip that is as good as silent, the upper one samples outside
        // the range of -1 to 1.
        EXPECT_GT(peak, 0.1f);
        EXPECT_LE(peak, 1.0f);
    }
    EXPECT_FALSE(synthesizeClip("Music")) << "names are exact";
    EXPECT_FALSE(clipSeconds("Music"));
    EXPECT_NEAR(synthesizeClip("engine")->seconds(), 1.0, 1e-9) << "whole cycles: the drone loops without a seam";
}

}  // namespace
}  // namespace sky
