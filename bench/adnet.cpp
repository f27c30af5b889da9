// Cost of the ad network's per-frame poll as a run's advert history grows (every interstitial
// and banner ever requested stays listed for inspection; only live ones are polled).
#include <benchmark/benchmark.h>

#include "platform/adnet/ad_network.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace {

void BM_AdNetworkPoll(benchmark::State& state) {
    sky::LogCapture quiet;
    sky::Engine engine;
    auto& network = engine.service<sky::AdNetwork>();
    for (int64_t i = 0; i < state.range(0); ++i) {
        auto ad = network.createInterstitial("unit");
        ad->loadAd({});
        ad->destroy();
    }
    auto live = network.createInterstitial("unit");
    live->loadAd({});
    for (auto _ : state) network.beforeUpdate();
}
BENCHMARK(BM_AdNetworkPoll)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
