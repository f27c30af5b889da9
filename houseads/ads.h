// The house-ad service: downloads the main and back-screen catalogues, drops promotions for
// installed apps, rotates the main slots through saved keys and loads the images through a
// memory and disk cache for the slot widgets. Uses the web, files, prefs, device and the bridge.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/object.h"
#include "platform/core/texture.h"
#include "houseads/catalogue.h"

namespace sky {

class Web;
class Files;

class Ads : public Component {
public:
    std::string BundleID = "com.xyz.xyz";
    std::map<std::string, TexturePtr> CachedTextures;
    std::vector<int> includedScreenIDs;
    std::map<std::string, int> CachedURLs;
    std::vector<std::string> backAdURL;
    std::vector<TexturePtr> backAdTex;
    std::vector<std::string> frontAdURL;
    std::vector<std::string> frontAdImgURL;
    std::vector<TexturePtr> frontBannerTex;
    // Catalogue links; one without a scheme names a file under the assets folder (the shipped
    // pair, so promotions show without a network). Image links in a catalogue that have no
    // scheme are read relative to the catalogue.
    std::string frontURL = "houseads/Main.json";
    std::string bacURL = "houseads/Backpress.json";
    int LimitBackAd = 3;
    std::vector<std::string> backAdBannerURL;
    bool UseCaching = true;
    bool DebugLogging = false;  // not read
    bool CacheSessionCleaned = false;
    std::optional<Json> MainRootNode;  // reversed "slots"
    bool isAd1 = false, isAd2 = false, isAd3 = false, isAd4 = false, isAd5 = false;
    std::optional<Json> BackscreenRootNode;

    // The last Ads created in this engine, or nullptr.
    static Ads* Instance(Engine& engine);

    bool fronadReady() const { return _frontadReady; }
    bool backReady() const { return _backReady; }
    float frontAdLastUpate() const { return _frontAdLastUpate; }
    float backAdLastUpate() const { return _backAdLastUpate; }
    const std::vector<std::string>& InstalledApps() const { return _InstalledApps; }
    void setInstalledApps(std::vector<std::string> apps) { _InstalledApps = std::move(apps); }

    std::string GetAdURL(int bannerIndex, bool isBack) const;  // 1-based; "" past the list
    TexturePtr GetAdTexture(int bannerIndex, bool isBack) const;  // 1-based; nullptr past the list
    void ResetMainBanners();
    void ResetBackscreenBanners();
    void FuncReq(std::string url);

    void awake() override;
    void start() override;

    static constexpr double kCacheMaxAgeSeconds = 30.0 * 24 * 3600;

private:
    struct ImageFetch {
        TexturePtr image;
        bool retry = false;
    };

    Sequence getFrontAds(std::vector<bool> checkAlreadyInstalled);
    Sequence getBackScreenAds(bool checkAlreadyInstalled);
    Sequence fetchImage(std::string url, bool main, ImageFetch& out);
    static Sequence awaitAndRelease(std::shared_ptr<class WebRequest> request);

    void UpdateInstalledPackages();
    bool isInstalled(const std::string& adurl) const;
    bool DownloadData(const std::string& URL, int TimeStamp) const;
    void SetCachedTexture(const std::string& URL, int TimeStamp, TexturePtr DLTexture);
    void AdCompletion();
    void OldCacheCleanFunc();
    static double roundFunc(double value);
    void logingDebugger(const std::string& Message) const;
    std::string catalogueLink(const std::string& setting) const;

    bool _frontadReady = false;
    bool _backReady = false;
    std::vector<std::string> _InstalledApps;
    float _frontAdLastUpate = 0;
    float _backAdLastUpate = 0;
};

}  // namespace sky
