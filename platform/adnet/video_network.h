// The simulated video advert network: initialise with a game id, ask whether a placement is
// ready, show it and get one result (Finished, Skipped or Failed) through a callback.
// What the viewer does (watch to the end, skip, or the network fails) is a setting; results
// reach their callbacks on the main thread in the frame's poll before update(), on unscaled time.
// Depends on the engine core.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/service.h"

namespace sky {

enum class ShowResult { Failed, Skipped, Finished };

enum class VideoViewer {
    WatchToEnd,    // Finished after the video's duration
    Skip,          // Skipped as soon as skipping is offered
    NetworkFails,  // the network cannot play it: Failed at once
};

struct VideoSettings {
    bool fill = true;      // false: never ready; a show fails
    double latency = 1.0;  // seconds of unscaled time from initialisation until ready
    VideoViewer viewer = VideoViewer::WatchToEnd;
    double duration = 15.0;  // seconds of a watched video
    double skipAfter = 5.0;  // seconds before skipping is offered
};

class VideoNetwork : public Service {
public:
    explicit VideoNetwork(Engine& engine) : Service(engine) {}

    // Settings for every placement, unless `placements` holds its own ("" is the default one).
    VideoSettings settings;
    std::map<std::string, VideoSettings, std::less<>> placements;
    const VideoSettings& settingsFor(std::string_view placement) const;

    void initialize(const std::string& gameId, bool testMode);
    bool initialized() const { return initialized_; }
    const std::string& gameId() const { return gameId_; }
    bool testMode() const { return testMode_; }

    // An empty placement is the default placement.
    bool isReady(std::string_view placement = {}) const;
    // Plays the placement; `onResult` gets exactly one result, in a later poll. A placement that
    // is not ready, or a show while another video plays, ends Failed.
    void show(std::string_view placement, std::function<void(ShowResult)> onResult);

    // The video on screen, for the overlay.
    bool showing() const { return playing_.has_value(); }
    const std::string& showingPlacement() const;
    double timeLeft() const;
    bool skipAvailable() const;
    // The skip button: ends the video Skipped when skipping is offered.
    void skip();

    void beforeUpdate() override;

private:
    struct Playing {
        std::string placement;
        double startedAt = 0;
        std::function<void(ShowResult)> onResult;
    };
    struct Result {
        ShowResult result;
        std::function<void(ShowResult)> onResult;
    };
    double now() const;
    void finish(ShowResult result);

    bool initialized_ = false;
    std::string gameId_;
    bool testMode_ = false;
    double initializedAt_ = 0;
    std::optional<Playing> playing_;
    std::vector<Result> results_;
};

}  // namespace sky
