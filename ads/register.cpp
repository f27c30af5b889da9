/*
 * Gives the advert components, their fields and their methods the names by which scene data refers
 * to them. A button can be bound to a method listed here, while the remaining public methods are
 * reached from C++ alone.
 */
#include "ads/register.h"

#include "ads/admob_ads.h"
#include "ads/money_video_ad.h"
#include "ads/mopub_ad.h"
#include "platform/core/registry.h"

namespace sky {

void registerAds(Registry& registry) {
    // The numbers repeat the values of the enum by hand, so a change to one side must be made on
    // the other as well.
    registry.enumeration<Banner_AdSizes>({{"Banner_320x50", 0}, {"MediumRectangle_300x250", 1},
                                          {"IABBanner_468x60", 2}, {"Leaderboard_728x90", 3},
                                          {"SmartBanner", 4}, {"Custom", 5}, {"Adaptive", 6}});

    // The strings are what scenes refer to: a C++ member can be renamed freely as long as its
    // string stays. RequestInterstitial takes a bool, which a binding supplies as its fixed
    // argument.
    registry.add<AdmobAds_Custom>("AdmobAds_Custom")
        .field("appId_Android", &AdmobAds_Custom::appId_Android)
        .field("banner_AndroidId", &AdmobAds_Custom::banner_AndroidId)
        .field("interstitial_AndroidId", &AdmobAds_Custom::interstitial_AndroidId)
        .field("appId_IOS", &AdmobAds_Custom::appId_IOS)
        .field("banner_IOSId", &AdmobAds_Custom::banner_IOSId)
        .field("interstitial_IOSId", &AdmobAds_Custom::interstitial_IOSId)
        .field("customBannerSize", &AdmobAds_Custom::customBannerSize)
        .field("bannerAdSize", &AdmobAds_Custom::bannerAdSize)
        .field("adPosition", &AdmobAds_Custom::adPosition)
        .field("testAds", &AdmobAds_Custom::testAds)
        .method("RequestInterstitial", &AdmobAds_Custom::RequestInterstitial)
        .method("ShowInterstitial", &AdmobAds_Custom::ShowInterstitial)
        .method("RequestBanner", &AdmobAds_Custom::RequestBanner)
        .method("ShowBannerAd", &AdmobAds_Custom::ShowBannerAd)
        .method("HideBanner", &AdmobAds_Custom::HideBanner)
        .method("DestroyBanner", &AdmobAds_Custom::DestroyBanner);

    registry.add<AdmobAdCall>("AdmobAdCall")
        .field("loadingSceneName", &AdmobAdCall::loadingSceneName)
        .method("Btn_Clk", &AdmobAdCall::Btn_Clk)
        .method("LoadBanner", &AdmobAdCall::LoadBanner)
        .method("ShowBannerAd", &AdmobAdCall::ShowBannerAd)
        .method("HideBannerAd", &AdmobAdCall::HideBannerAd)
        .method("DestroyBannerAd", &AdmobAdCall::DestroyBannerAd)
        .method("GoBack", &AdmobAdCall::GoBack);

    // ShowVideoAd needs a callback, which a binding's fixed argument cannot carry, so the variant
    // without arguments is offered.
    registry.add<MoPubAd>("MoPubAd").method("ShowStandardVideoAd", &MoPubAd::ShowStandardVideoAd);

    // Moneyaddd is left out because awake finds it by tag and would overwrite a value from the
    // scene.
    registry.add<MoneyVideoAd>("MoneyVideoAd")
        .field("AdnotText", &MoneyVideoAd::AdnotText)
        .field("PanelDisable", &MoneyVideoAd::PanelDisable)
        .method("ShowRewardedVideo", &MoneyVideoAd::ShowRewardedVideo);
}

}  // namespace sky
