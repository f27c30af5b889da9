/*
 * Handles the menu's button clicks, music level, mute state and exit dialog. Clicks arrive through
 * the method names registered at the end, while awake, start and update come from the engine. The
 * pref "Mute" ties the parts together: Mute writes it, and MainMenuManager reads it when it sets
 * the music's volume. Muting works through Audio::paused and the exit dialog through masterVolume,
 * so closing the dialog does not undo a mute.
 */
#include "shell/main_menu.h"

#include "houseads/ads.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/storage/prefs.h"
#include "ads/ad_break.h"
#include "shell/common.h"

namespace sky {

using menu::encodeQueryValue;
using menu::turnOn;

// ---- MainMenuManager

void MainMenuManager::awake() {
    Log::info(std::string("Sound") + (engine().service<Audio>().paused ? "True" : "False"));
    engine().service<Device>().setSleepTimeout(kSleepNever);
    requestInterstitial(engine());
    Log::info("Ad Loadddddddddddddddddddddd 1st Sceneee");
    GameObject* music = engine().find("MainSound");
    // Replaces whatever the field held, with null too when there is no such object or source;
    // later uses therefore test MainSound first.
    MainSound = Ref<AudioSource>(music ? music->getComponent<AudioSource>() : nullptr);
}

void MainMenuManager::start() {
    setShown(LoadingPanel, false);
    if (MainSound) {
        turnOn(*MainSound);
        // A missing pref counts as 0, sound on. When muted, the volume is left as it was.
        if (engine().service<Prefs>().getInt("Mute", 0) == 0) MainSound->volume = 1;
    }
    // Kept off until Wait turns it on, so that the click sounds on the press and not when the
    // scene opens.
    if (PlayButtonSound) PlayButtonSound->setEnabled(false);
}

void MainMenuManager::MainMenuButton(std::string btnName) {
    if (btnName == "Selection") {
        // Run as a sequence because Wait spans several seconds of frames; this handler returns
        // without waiting for the scene change.
        startSequence(Wait());
    } else if (btnName == "MoreGames") {
        engine().service<Device>().openURL(moreGamesLink());
    }
}

std::string MainMenuManager::moreGamesLink() const {
    // Encoding keeps a name such as "A & B" one value: it becomes "A%20%26%20B", where a bare &
    // would start another parameter.
    return storeAddress + "/store/apps/developer?id=" + encodeQueryValue(developerName);
}

Sequence MainMenuManager::Wait() {
    if (PlayButtonSound) turnOn(*PlayButtonSound);
    if (MainSound) MainSound->volume = 0.15f;
    showAdBreak(engine());
    Log::info("ad Showwwwww 1st Sceneeeeeeeeeeeeeeee");
    setShown(LoadingPanel, true);
    // Counts game time, so the wait stands still while MenuAppear holds timeScale at 0.
    co_await waitSeconds(3);
    engine().loadScene("SelectionMenu");
}

// ---- Mute

void Mute::MuteState() {
    bool off = engine().service<Prefs>().getInt("Mute", 0) == 1;
    setShown(MuteOnText, off);
    setShown(MuteOffText, !off);
    // Holds 1 while the sound is off, so the next press of MuteButton takes the branch that turns
    // it on.
    CanMute = off ? 1 : 0;
    engine().service<Audio>().paused = off;
}

void Mute::MuteButton() {
    Audio& audio = engine().service<Audio>();
    if (CanMute == 0) {
        audio.paused = true;
        setShown(MuteOnText, true);
        setShown(MuteOffText, false);
        CanMute = 1;
    } else {
        audio.paused = false;
        setShown(MuteOnText, false);
        setShown(MuteOffText, true);
        CanMute = 0;
    }
    // CanMute has already been flipped here, so the saved 1 means muted, as MuteState reads it.
    engine().service<Prefs>().setInt("Mute", CanMute);
}

// ---- Music

void Music::awake() {
    engine().keepAcrossLoads(gameObject());
    // The count includes this object: the first copy finds one and stays, while a copy brought by
    // a later load finds two and removes itself.
    if (engine().findAll<Music>().size() > 1) engine().destroy(gameObject());
}

// ---- MenuAppear

void MenuAppear::start() { setShown(menu, false); }

void MenuAppear::update() {
    if (!engine().service<Input>().getKeyDown("escape")) return;
    setShown(menu, true);
    if (Ads* houseAds = Ads::Instance(engine())) houseAds->ResetMainBanners();
    // Silence and stopped game time go together while the dialog is up; Nobutton and RateUrl set
    // both back to 1.
    engine().service<Audio>().masterVolume = 0;
    engine().clock().timeScale = 0;
}

void MenuAppear::ClickExit() { engine().service<Device>().quit(); }

void MenuAppear::Nobutton() {
    setShown(menu, false);
    engine().service<Audio>().masterVolume = 1;
    engine().clock().timeScale = 1;
}

void MenuAppear::RateUrl() {
    engine().service<Device>().openURL(rateLink());
    engine().service<Audio>().masterVolume = 1;
    engine().clock().timeScale = 1;
}

std::string MenuAppear::rateLink() const {
    return storeAddress + "/store/apps/details?id=" + encodeQueryValue(bundleId);
}

void registerMainMenu(Registry& registry) {
    // Scene files refer to types and fields by these strings, so changing one breaks the scenes
    // that name it, even if the C++ member stays.
    registry.add<MainMenuManager>("MainMenuManager")
        .field("LoadingPanel", &MainMenuManager::LoadingPanel)
        .field("MainSound", &MainMenuManager::MainSound)
        .field("PlayButtonSound", &MainMenuManager::PlayButtonSound)
        .field("storeAddress", &MainMenuManager::storeAddress)
        .field("developerName", &MainMenuManager::developerName)
        .method("MainMenuButton", &MainMenuManager::MainMenuButton);
    registry.add<Mute>("Mute")
        .field("CanMute", &Mute::CanMute)
        .field("MuteOnText", &Mute::MuteOnText)
        .field("MuteOffText", &Mute::MuteOffText)
        .method("MuteButton", &Mute::MuteButton);
    registry.add<Music>("Music");
    registry.add<MenuAppear>("MenuAppear")
        .field("bundleId", &MenuAppear::bundleId)
        .field("menu", &MenuAppear::menu)
        .field("storeAddress", &MenuAppear::storeAddress)
        .method("ClickExit", &MenuAppear::ClickExit)
        .method("Nobutton", &MenuAppear::Nobutton)
        .method("RateUrl", &MenuAppear::RateUrl);
}

}  // namespace sky
