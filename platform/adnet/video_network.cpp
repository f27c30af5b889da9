/*
 * Simulates video playback against the engine's unscaled clock. A show either starts playing or
 * queues a Failed result; skip and beforeUpdate end a playing video through finish, which queues
 * its result too. Callbacks run only from the queue in beforeUpdate, never inside show or skip.
 * Settings are looked up at each question, so a change also affects a video already playing.
 */
#include "platform/adnet/video_network.h"

#include <algorithm>

#include "platform/adnet/requests.h"
#include "platform/core/engine.h"

namespace sky {
namespace {

// Absorbs rounding in clock times, so a wait that falls short by a tiny fraction still counts as
// over.
constexpr double kTimeSlack = 1e-9;

}  // namespace

double VideoNetwork::now() const { return engine().clock().unscaledTime; }

const VideoSettings& VideoNetwork::settingsFor(std::string_view placement) const {
    auto it = placements.find(placement);
    return it == placements.end() ? settings : it->second;
}

void VideoNetwork::initialize(const std::string& gameId, bool testMode) {
    // A repeated call updates the id and mode but does not restart the latency wait.
    if (!initialized_) initializedAt_ = now();
    initialized_ = true;
    gameId_ = gameId;
    testMode_ = testMode;
}

bool VideoNetwork::isReady(std::string_view placement) const {
    if (!initialized_ || playing_) return false;
    const VideoSettings& s = settingsFor(placement);
    return s.fill && now() + kTimeSlack >= initializedAt_ + s.latency;
}

void VideoNetwork::show(std::string_view placement, std::function<void(ShowResult)> onResult) {
    engine().service<AdRequestLog>().add({AdRequestKind::Video, std::string(placement), {}, false});
    // isReady is false while a video plays, so a second show fails and leaves the first one
    // running.
    if (!isReady(placement) || settingsFor(placement).viewer == VideoViewer::NetworkFails) {
        results_.push_back({ShowResult::Failed, std::move(onResult)});
        return;
    }
    playing_ = Playing{std::string(placement), now(), std::move(onResult)};
}

const std::string& VideoNetwork::showingPlacement() const {
    static const std::string none;
    return playing_ ? playing_->placement : none;
}

double VideoNetwork::timeLeft() const {
    if (!playing_) return 0;
    return std::max(0.0, settingsFor(playing_->placement).duration - (now() - playing_->startedAt));
}

bool VideoNetwork::skipAvailable() const {
    return playing_ && now() - playing_->startedAt + kTimeSlack >= settingsFor(playing_->placement).skipAfter;
}

void VideoNetwork::skip() {
    if (skipAvailable()) finish(ShowResult::Skipped);
}

// Needs a video in playing_; both callers make sure of that. It is cleared before the callback
// runs, so the callback can show the next video.
void VideoNetwork::finish(ShowResult result) {
    results_.push_back({result, std::move(playing_->onResult)});
    playing_.reset();
}

void VideoNetwork::beforeUpdate() {
    if (playing_) {
        const VideoSettings& s = settingsFor(playing_->placement);
        if (s.viewer == VideoViewer::Skip && skipAvailable())
            finish(ShowResult::Skipped);
        else if (timeLeft() <= kTimeSlack)
            finish(ShowResult::Finished);
    }
    // A callback may show another video; its result comes in a later frame.
    std::vector<Result> due = std::move(results_);
    // The list must be empty before the callbacks run, because a show inside one may append to it.
    results_.clear();
    for (auto& r : due)
        if (r.onResult) r.onResult(r.result);
}

}  // namespace sky
