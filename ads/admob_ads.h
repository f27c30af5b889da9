// The banner and interstitial advert service (one per run, it survives scene loads) and the
// button wrapper that scenes bind to it. Depends on the simulated ad network and the prefs.
#pragma once

#include <memory>
#include <string>

#include "platform/adnet/ad_network.h"
#include "platform/core/engine.h"
#include "platform/core/object.h"

namespace sky {

enum class Banner_AdSizes {
    Banner_320x50 = 0,
    MediumRectangle_300x250 = 1,
    IABBanner_468x60 = 2,
    Leaderboard_728x90 = 3,
    SmartBanner = 4,
    Custom = 5,
    Adaptive = 6,
};

class AdmobAds_Custom : public Component {
public:
    std::string appId_Android;
    std::string banner_AndroidId;
    std::string interstitial_AndroidId;
    std::string appId_IOS;  // the iOS identifiers are kept for the scene files; never read here
    std::string banner_IOSId;
    std::string interstitial_IOSId;
    Vec2 customBannerSize{320, 50};
    Banner_AdSizes bannerAdSize = Banner_AdSizes::Banner_320x50;
    AdPosition adPosition = AdPosition::Bottom;
    bool testAds = false;

    // The one live service of this engine; empty until the first one is created.
    static AdmobAds_Custom* instance(Engine& engine);

    void awake() override;
    void start() override;

    void RequestInterstitial(bool showInstantly);
    void ShowInterstitial();
    bool IsInterstitialLoaded();
    void RequestBanner();
    void RequestBannerWithCustomSetting(Banner_AdSizes bannersize, AdPosition adpos);
    void ShowBannerAd();
    void HideBanner();
    void DestroyBanner();

    void HandleInterstitialLoaded();
    void HandleInterstitialFailedToLoad(const std::string& message);
    void HandleInterstitialOpened();
    void HandleInterstitialClosed();
    void HandleInterstitialLeftApplication();
    void HandleAdLoaded();
    void HandleAdFailedToLoad(const std::string& message);
    void HandleAdOpened();
    void HandleAdClosed();
    void HandleAdLeftApplication();

    // What the service holds now, for tests and tools.
    const std::shared_ptr<BannerView>& currentBannerView() const { return bannerView; }
    const std::shared_ptr<InterstitialAd>& currentInterstitial() const { return interstitial; }

private:
    bool CheckAgeTargetChildren();
    AdNetwork& network() { return engine().service<AdNetwork>(); }

    std::shared_ptr<BannerView> bannerView;
    AdRequest request;
    std::shared_ptr<InterstitialAd> interstitial;
};

class AdmobAdCall : public Component {
public:
    std::string loadingSceneName;

    void start() override;

    void Btn_Clk();
    void LoadBanner();
    void ShowBannerAd();
    void HideBannerAd();
    void DestroyBannerAd();
    void GoBack();

private:
    Sequence WaitAndLoadAd();
};

}  // namespace sky
