/*
 * Loads the main menu scene in a headless engine, presses its buttons and the back key, and checks
 * what follows in saved preferences, audio, the clock, advert requests, opened links and the
 * current scene. open() loads the scene and runs its first frame, so saved keys and advert fill
 * that start-up should see are set before it. Time moves just when a test runs frames, so waits
 * can be checked to a fraction of a second.
 */
#include "shell/main_menu.h"

#include <cmath>

#include "houseads/ads.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"
#include "tests/shell/fixture.h"

namespace sky {
namespace {

class MainMenuTest : public test::ShellTest {
protected:
    void open() {
        world.load("MainMenu");
        // 0.3 differs from both levels the tests look for, 1 after start and 0.15 after play, so
        // an untouched volume can be told from one that was set. It has to go in between the load
        // and the first frame.
        music().volume = 0.3f;  // what start does to it shows
        world.frame();
    }
    AudioSource& music() { return *world.get("/MainSound").getComponent<AudioSource>(); }
    // One frame passes with the key down and another after it is let go, so calling back() again
    // gives a new press and not a key still held.
    void back() {
        world.engine().service<Input>().pressKey("escape");
        world.frame();
        world.engine().service<Input>().releaseKey("escape");
        world.frame();
    }
    Ads& houseAds() { return *Ads::Instance(world.engine()); }
};

TEST_F(MainMenuTest, SoundToggleFollowsTheSavedKey) {
    struct Case {
        const char* name;
        std::optional<int> saved;
        bool off;
        float volume;
    };
    // Mute and volume vary separately: a saved 1 turns the sound off, while a 2 leaves it on yet
    // keeps the music at 0.3. With no key, value_or(0) gives 0, so a volume of 1 is expected.
    for (const Case& c : {Case{"absent", std::nullopt, false, 1}, Case{"1", 1, true, 0.3f}, Case{"2", 2, false, 0.3f}}) {
        SCOPED_TRACE(c.name);
        // A world of its own for each case: the key has to be saved before the scene loads, and
        // one case's pause must not carry into the next.
        test::TestWorld run;
        if (c.saved) run.engine().service<Prefs>().setInt("Mute", *c.saved);
        run.load("MainMenu");
        run.get("/MainSound").getComponent<AudioSource>()->volume = 0.3f;
        run.frame();
        EXPECT_EQ(run.engine().service<Audio>().paused, c.off);
        EXPECT_EQ(run.get("/Canvas/SoundButton/MuteOn").activeSelf(), c.off);
        EXPECT_EQ(run.get("/Canvas/SoundButton/MuteOff").activeSelf(), !c.off);
        EXPECT_EQ(run.component<Mute>("/Canvas/SoundButton").CanMute, c.off ? 1 : 0);
        // only a key of 0 (or none) sets the music's volume
        EXPECT_FLOAT_EQ(run.get("/MainSound").getComponent<AudioSource>()->volume, c.saved.value_or(0) == 0 ? 1 : c.volume);
    }
}

// Both labels of the sound toggle read against its button: a contrast of at least 3 to 1 (the
// large-text floor), relative luminance from sRGB.
TEST_F(MainMenuTest, SoundLabelsStandOutFromTheirButton) {
    open();
    auto luminance = [](Color c) {
        auto linear = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
        return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b);
    };
    float back = luminance(world.component<Image>("/Canvas/SoundButton").color);
    for (const char* label : {"/Canvas/SoundButton/MuteOn", "/Canvas/SoundButton/MuteOff"}) {
        float text = luminance(world.component<Text>(label).color);
        // Dividing the larger luminance by the smaller keeps the ratio at 1 or more whichever is
        // lighter; black against white gives 1.05 / 0.05 = 21.
        float contrast = (std::max(text, back) + 0.05f) / (std::min(text, back) + 0.05f);
        EXPECT_GE(contrast, 3.0f) << label << " \"" << world.component<Text>(label).text << "\"";
    }
}

TEST_F(MainMenuTest, ToggleTwiceTurnsTheSoundOffAndOnAgain) {
    open();
    world.press("/Canvas/SoundButton");
    EXPECT_TRUE(audio().paused);
    // The fallback of -1 tells a key that was not written from the 0 that the second press saves.
    EXPECT_EQ(prefs().getInt("Mute", -1), 1);
    EXPECT_TRUE(shown("/Canvas/SoundButton/MuteOn"));
    EXPECT_FALSE(shown("/Canvas/SoundButton/MuteOff"));
    world.press("/Canvas/SoundButton");
    EXPECT_FALSE(audio().paused);
    EXPECT_EQ(prefs().getInt("Mute", -1), 0);
    EXPECT_FALSE(shown("/Canvas/SoundButton/MuteOn"));
    EXPECT_TRUE(shown("/Canvas/SoundButton/MuteOff"));
}

TEST_F(MainMenuTest, CreationLogsAsksForAnInterstitialAndKeepsTheScreenOn) {
    audio().paused = true;
    open();
    auto texts = world.log.texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "SoundTrue");
    EXPECT_TRUE(world.log.contains("Ad Loadddddddddddddddddddddd 1st Sceneee"));
    EXPECT_EQ(device().sleepTimeout(), kSleepNever);
    EXPECT_EQ(requests(AdRequestKind::Interstitial).size(), 1u);
    EXPECT_FALSE(shown("/Canvas/LoadingPanel"));
    EXPECT_FALSE(world.component<MainMenuManager>("/Menu").PlayButtonSound->enabled());
}

TEST_F(MainMenuTest, PlayWithoutAnInterstitialAsksForAVideoAndMovesOnAfterThreeSeconds) {
    noFill();
    video().settings.fill = true;
    video().initialize("1", false);
    open();
    world.runFor(1.5);  // the interstitial has failed, the video is ready
    world.log.clear();
    world.press("/Canvas/PlayButton");
    EXPECT_FLOAT_EQ(music().volume, 0.15f);
    EXPECT_TRUE(world.component<MainMenuManager>("/Menu").PlayButtonSound->isPlaying());
    EXPECT_TRUE(world.log.contains("Showing ad for zone: "));
    EXPECT_TRUE(world.log.contains("ad Showwwwww 1st Sceneeeeeeeeeeeeeeee"));
    EXPECT_TRUE(shown("/Canvas/LoadingPanel"));
    EXPECT_EQ(requests(AdRequestKind::Video).size(), 1u);
    // 2.95 s and then 0.1 s put the two checks on either side of three seconds, about 177 and 183
    // frames after the press.
    world.runFor(2.95);
    EXPECT_EQ(scene(), "MainMenu");
    world.runFor(0.1);
    EXPECT_EQ(scene(), "SelectionMenu");
}

TEST_F(MainMenuTest, TheWaitAfterPlayStandsStillWhileTheExitDialogIsOpen) {
    noFill();  // no advert of either kind: nothing else touches the time scale
    open();
    world.press("/Canvas/PlayButton");
    back();
    ASSERT_EQ(world.clock().timeScale, 0);
    // runFor counts unscaled time, so frames go on while the scale is 0; five seconds would be
    // well past the wait if it were still counting.
    world.runFor(5);
    EXPECT_EQ(scene(), "MainMenu");
    world.press("/Canvas/ExitDialog/StayButton");
    // The two frames inside back() may have used up to 0.034 s of the wait. 2.9 s more is still
    // short of three seconds, and the further 0.15 s goes past it.
    world.runFor(2.9);
    EXPECT_EQ(scene(), "MainMenu");
    world.runFor(0.15);
    EXPECT_EQ(scene(), "SelectionMenu");
}

TEST_F(MainMenuTest, BackOnTheMenuTheMusicIsTheOneThatSurvived) {
    noFill();
    open();
    AudioSource* survivor = &music();
    EXPECT_EQ(world.component<MainMenuManager>("/Menu").MainSound.get(), survivor);
    world.press("/Canvas/PlayButton");
    world.runFor(3.1);
    ASSERT_EQ(scene(), "SelectionMenu");
    EXPECT_FLOAT_EQ(survivor->volume, 0.15f);
    world.engine().loadScene("MainMenu");
    world.frame();
    ASSERT_EQ(scene(), "MainMenu");
    auto& menu = world.component<MainMenuManager>("/Menu");
    // The new menu must hold the surviving source, not one that came with the reloaded scene, or
    // the volume changes below would go to the wrong object.
    EXPECT_EQ(menu.MainSound.get(), survivor);
    EXPECT_FLOAT_EQ(survivor->volume, 1) << "scene start";
    world.press("/Canvas/PlayButton");
    EXPECT_FLOAT_EQ(survivor->volume, 0.15f) << "play";
    EXPECT_EQ(world.engine().findAll<Music>().size(), 1u);
}

TEST_F(MainMenuTest, PlayWithAnInterstitialShowsIt) {
    open();
    world.runFor(1.5);
    world.press("/Canvas/PlayButton");
    EXPECT_NE(adNetwork().showingInterstitial(), nullptr);
    EXPECT_TRUE(requests(AdRequestKind::Video).empty());
}

TEST_F(MainMenuTest, StoreLinksAreBuiltFromTheSceneSettings) {
    open();
    auto& menu = world.component<MainMenuManager>("/Menu");
    auto& dialog = world.component<MenuAppear>("/Menu");
    world.press("/Canvas/MoreGamesButton");
    ASSERT_EQ(device().openedURLs().size(), 1u);
    EXPECT_EQ(device().openedURLs()[0], "https://play.google.com/store/apps/developer?id=Quillorn%20Games");
    EXPECT_EQ(dialog.rateLink(), "https://play.google.com/store/apps/details?id=com.quillorn.skylane");

    // a setting cannot add query keys or break out of the link
    menu.developerName = "a&b=c d";
    EXPECT_EQ(menu.moreGamesLink(), "https://play.google.com/store/apps/developer?id=a%26b%3Dc%20d");
    dialog.bundleId = "x#y\n";
    EXPECT_EQ(dialog.rateLink(), "https://play.google.com/store/apps/details?id=x%23y%0A");

    // other button names do nothing
    menu.MainMenuButton("moregames");
    menu.MainMenuButton("");
    world.runFor(5);
    EXPECT_EQ(device().openedURLs().size(), 1u);
    EXPECT_EQ(scene(), "MainMenu");
}

TEST_F(MainMenuTest, BackKeyTwiceKeepsTheDialogAndReloadsThePromotionsTwice) {
    open();
    EXPECT_FALSE(shown("/Canvas/ExitDialog"));
    world.runFor(2);
    ASSERT_TRUE(houseAds().fronadReady());
    // each pass moves the first slot on among its three promotions
    int rotation = prefs().getInt("Korva_ADSlot_0", 0);
    // The second pass presses back with the dialog already open and time stopped, and still
    // expects another reload. From a slot value of 2, the expected values are 0 and then 1.
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        back();
        EXPECT_TRUE(shown("/Canvas/ExitDialog"));
        EXPECT_EQ(world.clock().timeScale, 0);
        EXPECT_EQ(audio().masterVolume, 0);
        world.runFor(2);  // real-time work: the promotions come back while the game stands still
        EXPECT_TRUE(houseAds().fronadReady());
        EXPECT_EQ(prefs().getInt("Korva_ADSlot_0", 0), (rotation + press) % 3);
    }
}

TEST_F(MainMenuTest, StayClosesTheDialogRateKeepsItExitQuits) {
    open();
    back();
    world.press("/Canvas/ExitDialog/RateButton");
    EXPECT_TRUE(shown("/Canvas/ExitDialog"));
    // Rate leaves the dialog up but sets time and sound going again, so the next back() starts
    // from an open dialog with the clock running.
    EXPECT_EQ(world.clock().timeScale, 1);
    EXPECT_EQ(audio().masterVolume, 1);
    ASSERT_EQ(device().openedURLs().size(), 1u);
    EXPECT_EQ(device().openedURLs()[0], "https://play.google.com/store/apps/details?id=com.quillorn.skylane");

    back();
    world.press("/Canvas/ExitDialog/StayButton");
    EXPECT_FALSE(shown("/Canvas/ExitDialog"));
    EXPECT_EQ(world.clock().timeScale, 1);
    EXPECT_EQ(audio().masterVolume, 1);
    EXPECT_FALSE(world.engine().quitRequested());

    back();
    world.press("/Canvas/ExitDialog/ExitButton");
    EXPECT_TRUE(world.engine().quitRequested());
}

TEST_F(MainMenuTest, MusicIsNotDoubledOnReturn) {
    open();
    GameObject* first = world.find("MainSound");
    ASSERT_NE(first, nullptr);
    prefs().setInt("LevelNo", 1);
    prefs().setInt("CarNo", 1);
    // The menu comes round twice after the first load, the second time by way of the gameplay
    // scene, so a copy added on each return would be counted.
    for (const char* next : {"SelectionMenu", "MainMenu", "GamePlay", "SelectionMenu", "MainMenu"}) {
        SCOPED_TRACE(next);
        world.engine().loadScene(next);
        world.runFrames(2);
        EXPECT_EQ(world.engine().findAll<Music>().size(), 1u);
        EXPECT_EQ(world.find("MainSound"), first);
        int music = 0;
        // Counting by clip as well as by the Music component also catches a second source that
        // plays the same clip without that component.
        for (AudioSource* source : world.engine().findAll<AudioSource>()) music += source->clip == "music";
        EXPECT_EQ(music, 1) << "one music source";
        EXPECT_TRUE(first->getComponent<AudioSource>()->isPlaying());
    }
}

}  // namespace
}  // namespace sky
