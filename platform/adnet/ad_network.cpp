#include "platform/adnet/ad_network.h"

#include <algorithm>

#include "platform/adnet/requests.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace sky {
namespace {

// A frame's clock is a sum of frame lengths; a due time a rounding step ahead is due.
constexpr double kTimeSlack = 1e-9;

}  // namespace

// ---- AdObject

double AdObject::now() const { return network_.engine().clock().unscaledTime; }

void AdObject::startLoad(const AdRequest& request, const AdFillSettings& settings, std::string invalid) {
    if (destroyed()) return;
    lastRequest_ = request;
    // Loading replaces an earlier Loaded state, so a banner being reloaded is not visible until
    // the new answer arrives.
    state_ = AdLoadState::Loading;
    // A new load replaces the answer to an earlier one.
    std::erase_if(pending_, [](const Pending& p) { return p.what == Delivery::Loaded || p.what == Delivery::Failed; });
    // A negative latency counts as 0. A load at time 10 with latency 1 is due at 11 and fires in
    // the first poll from then on.
    double due = now() + std::max(0.0, settings.latency);
    // An invalid request fails even when the settings would fill it, but only after the same
    // latency.
    if (!invalid.empty())
        pending_.push_back({due, Delivery::Failed, std::move(invalid)});
    else if (settings.fill)
        pending_.push_back({due, Delivery::Loaded, {}});
    else
        pending_.push_back({due, Delivery::Failed, settings.failureMessage});
}

void AdObject::queue(Delivery what, std::string message) {
    if (silenced()) return;
    pending_.push_back({now(), what, std::move(message)});
}

void AdObject::markDestroyed(bool onScreen) {
    if (destroyed()) return;
    destroyedSerial_ = network_.nextSerial();
    if (onScreen) {
        lingering_ = true;
        std::erase_if(pending_, [](const Pending& p) { return p.what == Delivery::Loaded || p.what == Delivery::Failed; });
        return;
    }
    dropHandlers();
}

bool AdObject::closePending() const {
    return std::any_of(pending_.begin(), pending_.end(), [](const Pending& p) { return p.what == Delivery::Closed; });
}

void AdObject::dropHandlers() {
    pending_.clear();
    onAdLoaded.clear();
    onAdFailedToLoad.clear();
    onAdOpening.clear();
    onAdClosed.clear();
    onAdLeavingApplication.clear();
}

void AdObject::deliverDue(double time) {
    std::stable_sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) { return a.due < b.due; });
    std::vector<Pending> due;
    auto split = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.due > time + kTimeSlack; });
    due.assign(std::make_move_iterator(pending_.begin()), std::make_move_iterator(split));
    pending_.erase(pending_.begin(), split);
    for (auto& p : due) {
        // A handler may have destroyed this object; then the rest is dropped, unless the
        // viewer still has it on screen.
        if (silenced()) return;
        switch (p.what) {
            case Delivery::Loaded:
                state_ = AdLoadState::Loaded;
                onAdLoaded.fire();
                break;
            case Delivery::Failed:
                state_ = AdLoadState::Failed;
                onAdFailedToLoad.fire(p.message);
                break;
            case Delivery::Opening: onAdOpening.fire(); break;
            case Delivery::Closed:
                onAdClosed.fire();
                if (lingering_) {  // its last word
                    lingering_ = false;
                    dropHandlers();
                    return;
                }
                break;
            case Delivery::LeftApplication: onAdLeavingApplication.fire(); break;
        }
    }
}

// ---- BannerView

void BannerView::loadAd(const AdRequest& request) {
    if (destroyed()) return;
    // Logged before the size check, so requests that will fail for their size are recorded too.
    network_.engine().service<AdRequestLog>().add({AdRequestKind::Banner, unitId(), size_, request.childDirected});
    // Only fixed pixel sizes are checked; any other size passes as it is.
    bool validSize = !size_.fixedPixels || (size_.width > 0 && size_.height > 0);
    startLoad(request, network_.settings.banner, validSize ? std::string() : std::string("Invalid ad size"));
}

// Hiding and showing flip a flag only; a load in progress carries on.
void BannerView::show() { hidden_ = false; }
void BannerView::hide() { hidden_ = true; }
void BannerView::destroy() { markDestroyed(); }

bool BannerView::visible() const { return !destroyed() && !hidden_ && loadState() == AdLoadState::Loaded; }

void BannerView::click() {
    if (!visible()) return;
    queue(Delivery::Opening);
    queue(Delivery::LeftApplication);
    queue(Delivery::Closed);
}

// ---- InterstitialAd

void InterstitialAd::loadAd(const AdRequest& request) {
    if (destroyed()) return;
    network_.engine().service<AdRequestLog>().add({AdRequestKind::Interstitial, unitId(), {}, request.childDirected});
    // Lets the same object be shown again once this load succeeds.
    shown_ = false;
    startLoad(request, network_.settings.interstitial);
}

bool InterstitialAd::isLoaded() const { return !destroyed() && !shown_ && loadState() == AdLoadState::Loaded; }

void InterstitialAd::show() {
    if (!isLoaded()) {
        Log::info("adnet: interstitial " + unitId() + " is not loaded; show ignored");
        return;
    }
    // One interstitial at a time across the network. A refused show leaves shown_ unset, so this
    // advert can still be shown later.
    if (network_.showingInterstitial()) {
        Log::info("adnet: another interstitial is showing; show ignored");
        return;
    }
    // shown_ outlasts the showing and keeps isLoaded() false until the next loadAd, while showing_
    // drops when the advert ends.
    shown_ = true;
    showing_ = true;
    shownAt_ = now();
    queue(Delivery::Opening);
}

// closed but not heard yet, it lingers for that closed event
void InterstitialAd::destroy() { markDestroyed(showing_ || closePending()); }

double InterstitialAd::timeLeft() const {
    if (!showing_) return 0;
    // With a duration of 5, an advert shown at 10 has 3 left at 12.
    return std::max(0.0, network_.settings.interstitialDuration - (now() - shownAt_));
}

bool InterstitialAd::closeAvailable() const {
    return showing_ && now() - shownAt_ + kTimeSlack >= network_.settings.interstitialCloseDelay;
}

void InterstitialAd::close() {
    if (closeAvailable()) endShowing();
}

void InterstitialAd::endShowing() {
    showing_ = false;
    queue(Delivery::Closed);
}

void InterstitialAd::click() {
    if (showing_) queue(Delivery::LeftApplication);
}

// ---- AdNetwork

AdNetwork::AdNetwork(Engine& engine) : Service(engine) {
    // By default only a headless run closes interstitials by itself; otherwise they stay open
    // until close() or destroy().
    settings.viewerClosesInterstitial = engine.config().headless;
}

void AdNetwork::initialize(const std::string& appId) {
    initialized_ = true;
    appId_ = appId;
}

std::shared_ptr<BannerView> AdNetwork::createBanner(std::string unitId, AdSize size, AdPosition position) {
    // The constructor is private and open to AdNetwork as a friend, which std::make_shared could
    // not use.
    std::shared_ptr<BannerView> view(new BannerView(*this, std::move(unitId), std::move(size), position, nextSerial()));
    banners_.push_back(view);
    liveBanners_.push_back(view);
    return view;
}

std::shared_ptr<InterstitialAd> AdNetwork::createInterstitial(std::string unitId) {
    std::shared_ptr<InterstitialAd> ad(new InterstitialAd(*this, std::move(unitId), nextSerial()));
    interstitials_.push_back(ad);
    liveInterstitials_.push_back(ad);
    return ad;
}

float AdNetwork::displayScale() const { return settings.displayScale > 0 ? settings.displayScale : 1.0f; }

AdSize AdNetwork::anchoredAdaptiveBannerSizeForCurrentOrientation(int width) const {
    // Width 320 gives 48, raised to 50; 410 gives 61.5, cut to 61; 728 gives 109.2, lowered to 90.
    return {width, std::clamp(int(width * 0.15), 50, 90), "adaptive", true};
}

InterstitialAd* AdNetwork::showingInterstitial() const {
    for (const auto& ad : liveInterstitials_)
        if (ad->showing()) return ad.get();
    return nullptr;
}

void AdNetwork::beforeUpdate() {
    double time = engine().clock().unscaledTime;
    if (settings.viewerClosesInterstitial)
        if (InterstitialAd* ad = showingInterstitial(); ad && ad->timeLeft() <= kTimeSlack) ad->endShowing();
    std::erase_if(liveBanners_, [](const auto& b) { return b->destroyed(); });
    std::erase_if(liveInterstitials_, [](const auto& ad) { return ad->silenced(); });
    // Adverts created by a handler wait for the next frame.
    for (size_t i = 0, n = liveBanners_.size(); i < n; ++i)
        if (auto b = liveBanners_[i]; !b->destroyed()) b->deliverDue(time);
    for (size_t i = 0, n = liveInterstitials_.size(); i < n; ++i)
        if (auto ad = liveInterstitials_[i]; !ad->silenced()) ad->deliverDue(time);
}

}  // namespace sky
