/*
 * Applies a named behaviour to both simulated networks at once and prints the log of advert
 * requests.
 */
#include "platform/adnet/presets.h"

#include "platform/adnet/ad_network.h"
#include "platform/adnet/requests.h"
#include "platform/adnet/video_network.h"
#include "platform/core/engine.h"

namespace sky {

bool applyAdsPreset(Engine& engine, std::string_view preset) {
    bool fill = true;
    double latency = 1.0;
    if (preset == "nofill")
        fill = false;
    else if (preset == "slow")
        latency = 10.0;
    else if (preset != "fill")
        return false;

    // Reached only with a known name, so an unknown one leaves both networks untouched.
    AdNetworkSettings& ads = engine.service<AdNetwork>().settings;
    for (AdFillSettings* kind : {&ads.banner, &ads.interstitial}) {
        kind->fill = fill;
        kind->latency = latency;
    }
    VideoNetwork& video = engine.service<VideoNetwork>();
    video.settings.fill = fill;
    video.settings.latency = latency;
    // A placement's own settings win over the general ones and would escape the preset.
    video.placements.clear();
    return true;
}

void printAdRequests(Engine& engine, std::ostream& out) {
    if (const auto* log = engine.findService<AdRequestLog>())
        for (const auto& record : log->records()) out << record.line() << '\n';
}

}  // namespace sky
