// The main menu and the shell around it: the menu buttons (MainMenuManager), the sound toggle
// (Mute), the one background music object (Music) and the exit dialog on the back key
// (MenuAppear). Depends on the advert services, the house-ad service, audio, input and device.
#pragma once

#include <string>

#include "platform/audio/audio.h"
#include "platform/core/object.h"

namespace sky {

// The store's web address: both store links are built on it.
inline constexpr const char* kDefaultStoreAddress = "https://play.google.com";

class MainMenuManager : public Component {
public:
    Ref<GameObject> LoadingPanel;
    Ref<AudioSource> MainSound;
    Ref<AudioSource> PlayButtonSound;
    std::string storeAddress = kDefaultStoreAddress;
    std::string developerName;  // the maker's name on the store's developer page

    void awake() override;
    void start() override;

    void MainMenuButton(std::string btnName);
    std::string moreGamesLink() const;

private:
    Sequence Wait();
};

class Mute : public Component {
public:
    int CanMute = 0;
    Ref<GameObject> MuteOnText;
    Ref<GameObject> MuteOffText;

    void awake() override { MuteState(); }

    void MuteState();
    void MuteButton();
};

class Music : public Component {
public:
    void awake() override;
};

class MenuAppear : public Component {
public:
    std::string bundleId;
    Ref<GameObject> menu;
    std::string storeAddress = kDefaultStoreAddress;

    void start() override;
    void update() override;

    void ClickExit();
    void Nobutton();
    void RateUrl();
    std::string rateLink() const;
};

void registerMainMenu(Registry& registry);

}  // namespace sky
