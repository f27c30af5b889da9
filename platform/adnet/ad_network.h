// The simulated banner and interstitial network: what the game's advert service asks of a mobile
// ad network (initialise, banner views, interstitials, their five events), no more.
// How it answers (fill, latency, failure message, how long a viewer keeps an interstitial open)
// is a setting that tests script and the runner picks by preset. Events reach their handlers
// on the main thread, in the frame's poll before update(); latency runs on unscaled time so a
// stopped game clock does not stall a load. Depends on the engine core (clock, log).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/adnet/ad_types.h"
#include "platform/core/service.h"

namespace sky {

class AdNetwork;

// The identifiers this network publishes for testing. Apps use them during development so that
// no real advertiser is billed; they behave like any other identifier of the simulation.
inline constexpr std::string_view kAdNetworkTestAppId = "sim-app-0000000000~0000000000";
inline constexpr std::string_view kAdNetworkTestBannerUnit = "sim-app-0000000000/1000000001";
inline constexpr std::string_view kAdNetworkTestInterstitialUnit = "sim-app-0000000000/1000000002";

// How the network answers loads of one kind of advert.
struct AdFillSettings {
    bool fill = true;      // false: every load fails with failureMessage
    double latency = 1.0;  // seconds of unscaled time from load to the loaded or failed event
    std::string failureMessage = "No fill";
};

struct AdNetworkSettings {
    AdFillSettings banner;
    AdFillSettings interstitial;
    double interstitialDuration = 5.0;    // seconds the viewer keeps a shown interstitial open
    double interstitialCloseDelay = 0.0;  // seconds before the close button is offered
    bool viewerClosesInterstitial = true; // the scripted viewer closes it after its duration
    float displayScale = 1.0f;            // device pixels per density-independent unit
};

enum class AdLoadState { None, Loading, Loaded, Failed };

// What banner views and interstitials share: a unit id, a load, the five events.
class AdObject {
public:
    virtual ~AdObject() = default;
    AdObject(const AdObject&) = delete;
    AdObject& operator=(const AdObject&) = delete;

    // Raised on the main thread during the frame, in the order they happened.
    AdEvent<> onAdLoaded;
    AdEvent<std::string> onAdFailedToLoad;  // the network's message
    AdEvent<> onAdOpening;
    AdEvent<> onAdClosed;
    AdEvent<> onAdLeavingApplication;

    const std::string& unitId() const { return unitId_; }
    AdLoadState loadState() const { return state_; }
    bool destroyed() const { return destroyedSerial_ != 0; }
    // Order of creation and destruction among every advert object of the network (0: alive).
    uint64_t createdSerial() const { return createdSerial_; }
    uint64_t destroyedSerial() const { return destroyedSerial_; }
    const std::optional<AdRequest>& lastRequest() const { return lastRequest_; }

protected:
    enum class Delivery { Loaded, Failed, Opening, Closed, LeftApplication };

    AdObject(AdNetwork& network, std::string unitId, uint64_t serial)
        : network_(network), unitId_(std::move(unitId)), createdSerial_(serial) {}

    // A non-empty `invalid` fails the load with that message whatever the settings say.
    void startLoad(const AdRequest& request, const AdFillSettings& settings, std::string invalid = {});
    void queue(Delivery what, std::string message = {});
    // Destroyed objects raise nothing more and drop their handlers, except one the viewer still
    // has on screen (`onScreen`): it keeps them for what the viewer does until it closes.
    void markDestroyed(bool onScreen = false);
    // Destroyed, and not still on screen with its closed event to deliver: it raises nothing more.
    bool silenced() const { return destroyed() && !lingering_; }
    bool closePending() const;  // a closed event queued, not delivered yet
    double now() const;

    AdNetwork& network_;

private:
    friend class AdNetwork;
    struct Pending {
        double due;
        Delivery what;
        std::string message;
    };
    void deliverDue(double now);
    void dropHandlers();

    std::string unitId_;
    AdLoadState state_ = AdLoadState::None;
    std::optional<AdRequest> lastRequest_;
    std::vector<Pending> pending_;
    uint64_t createdSerial_;
    uint64_t destroyedSerial_ = 0;
    bool lingering_ = false;
};

class BannerView : public AdObject {
public:
    void loadAd(const AdRequest& request);
    void show();
    void hide();
    void destroy();
    // The viewer taps the banner: opening, leaving the application, then closed on return.
    void click();

    const AdSize& size() const { return size_; }
    AdPosition position() const { return position_; }
    bool hidden() const { return hidden_; }
    // Loaded, not hidden, not destroyed: what the window draws as a strip.
    bool visible() const;

private:
    friend class AdNetwork;
    BannerView(AdNetwork& network, std::string unitId, AdSize size, AdPosition position, uint64_t serial)
        : AdObject(network, std::move(unitId), serial), size_(std::move(size)), position_(position) {}

    AdSize size_;
    AdPosition position_;
    bool hidden_ = false;
};

class InterstitialAd : public AdObject {
public:
    void loadAd(const AdRequest& request);
    // Finished loading and not shown yet: an interstitial is shown once.
    bool isLoaded() const;
    // Opens the full-screen advert when loaded; otherwise does nothing.
    void show();
    // Gone for the app; an advert on screen stays there until its viewer closes it, and then
    // reports closed, as one destroyed under a real viewer does.
    void destroy();

    bool showing() const { return showing_; }
    bool shown() const { return shown_; }
    double timeLeft() const;      // until the scripted viewer closes it
    bool closeAvailable() const;  // the close button is offered
    // The close button: ends the advert (closed event) when it is offered.
    void close();
    // The viewer taps the advert: leaving the application.
    void click();

private:
    friend class AdNetwork;
    InterstitialAd(AdNetwork& network, std::string unitId, uint64_t serial)
        : AdObject(network, std::move(unitId), serial) {}
    void endShowing();

    bool showing_ = false;
    bool shown_ = false;
    double shownAt_ = 0;
};

class AdNetwork : public Service {
public:
    explicit AdNetwork(Engine& engine);

    AdNetworkSettings settings;

    void initialize(const std::string& appId);
    bool initialized() const { return initialized_; }
    const std::string& appId() const { return appId_; }

    std::shared_ptr<BannerView> createBanner(std::string unitId, AdSize size, AdPosition position);
    std::shared_ptr<InterstitialAd> createInterstitial(std::string unitId);

    // The device's display scale (pixels per density-independent unit), as settings give it.
    float displayScale() const;
    // An anchored banner as wide as `width` (density-independent units). The simulation gives
    // both orientations the same height: 15 % of the width, kept within 50 to 90.
    AdSize anchoredAdaptiveBannerSizeForCurrentOrientation(int width) const;

    // Every banner view and interstitial made, in order of creation (destroyed ones included).
    const std::vector<std::shared_ptr<BannerView>>& banners() const { return banners_; }
    const std::vector<std::shared_ptr<InterstitialAd>>& interstitials() const { return interstitials_; }
    // Those not destroyed yet (the list is tidied once a frame).
    const std::vector<std::shared_ptr<BannerView>>& liveBanners() const { return liveBanners_; }
    InterstitialAd* showingInterstitial() const;

    void beforeUpdate() override;

private:
    friend class AdObject;
    friend class BannerView;
    friend class InterstitialAd;
    uint64_t nextSerial() { return ++serial_; }

    bool initialized_ = false;
    std::string appId_;
    uint64_t serial_ = 0;
    std::vector<std::shared_ptr<BannerView>> banners_;
    std::vector<std::shared_ptr<InterstitialAd>> interstitials_;
    // The ones not destroyed yet: only these are polled.
    std::vector<std::shared_ptr<BannerView>> liveBanners_;
    std::vector<std::shared_ptr<InterstitialAd>> liveInterstitials_;
};

}  // namespace sky
