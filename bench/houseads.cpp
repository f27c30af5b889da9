// House-ad hot paths: cache names, image decoding, catalogue parsing, and a main-list pass
// served wholly from the in-memory cache (what every ResetMainBanners after the first costs).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "houseads/ads.h"
#include "houseads/catalogue.h"
#include "houseads/image_cache.h"
#include "platform/core/engine.h"
#include "platform/net/image.h"
#include "platform/net/json.h"
#include "platform/net/web.h"

namespace sky {
namespace {

// Reads the whole file in binary; a file that can't be opened gives an empty vector, not an error.
std::vector<uint8_t> readAsset(const std::string& name) {
    std::ifstream in(defaultAssetsDir() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each iteration makes two names, so the reported time is the sum for a short plain URL and a long
// one with percent-encoded dots in its path.
void BM_CacheFileName(benchmark::State& state) {
    std::string plain = "https://cdn.test/games/banners/skyracer.png";
    std::string hostile = "https://cdn.test/%2e%2e/" + std::string(300, 'a') + ".png";
    for (auto _ : state) {
        benchmark::DoNotOptimize(houseads::cacheFileName(plain, 12));
        benchmark::DoNotOptimize(houseads::cacheFileName(hostile, 12));
    }
}
BENCHMARK(BM_CacheFileName);

void BM_DecodeBannerPng(benchmark::State& state) {
    std::vector<uint8_t> png = readAsset("houseads/images/skyracer.png");
    for (auto _ : state) benchmark::DoNotOptimize(decodeImage(png));
    // The rate counts compressed PNG bytes, not decoded pixels.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(png.size()));
}
BENCHMARK(BM_DecodeBannerPng);

// The back-screen listing of a catalogue close to the 1 MiB cap, every package distinct: the
// dedupe must stay linear (about 8,000 promotions).
void BM_BackScreenListingNearCap(benchmark::State& state) {
    houseads::Json slots = houseads::Json::array();
    size_t bytes = 0;
    // Each entry adds its own length plus one for the comma. Stopping 200 bytes short leaves room
    // for the last entry, just over 100 bytes, and the wrapping object.
    for (int i = 0; bytes < (1 << 20) - 200; ++i) {
        houseads::Json p = {{"slotid", "0" + std::to_string(i % 10)},
                            {"adurl", "market://details?id=com.quillorn.app" + std::to_string(100000 + i)},
                            {"imgurl", "https://cdn.test/img/app" + std::to_string(i) + ".png?3"}};
        bytes += p.dump().size() + 1;
        slots.push_back(std::move(p));
    }
    houseads::Json root = {{"slots", slots}};
    for (auto _ : state) {
        auto listing = houseads::listBackScreen(root, {}, false, [](const std::string&) { return false; });
        benchmark::DoNotOptimize(listing);
    }
    // The root took a copy of the slots, so the array is still full here.
    state.counters["promotions"] = double(slots.size());
}
BENCHMARK(BM_BackScreenListingNearCap)->Unit(benchmark::kMillisecond);

// A catalogue close to the 1 MiB cap.
void BM_ParseCatalogueNearCap(benchmark::State& state) {
    std::string text = R"({"slots":[)";
    // The size is tested before an entry is appended, so the 200 spare bytes hold the last entry
    // and the closing brackets.
    for (int i = 0; text.size() < (1 << 20) - 200; ++i) {
        if (i) text += ",";
        text += R"({"slotid":")" + std::to_string(i % 9 + 1) + "1" + R"(","adurl":"market://details?id=com.quillorn.app)" +
                std::to_string(i) + R"(","imgurl":"https://cdn.test/img/app)" + std::to_string(i) + R"(.png?3"})";
    }
    text += "]}";
    for (auto _ : state) benchmark::DoNotOptimize(parseJsonSafely(text, kCatalogueMaxBytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseCatalogueNearCap);

void BM_MainPassFromMemory(benchmark::State& state) {
    auto data = std::filesystem::temp_directory_path() / ("skylane-bench-" + std::to_string(std::random_device()()));
    {
        // The enclosing block destroys the engine before the data folder it was given is deleted.
        EngineConfig config;
        config.dataDir = data;
        Engine engine(config);
        Ads& ads = engine.createObject("HouseAds").addComponent<Ads>();
        ads.frontURL = "houseads/Main.json";
        ads.bacURL = "houseads/Backpress.json";
        ads.isAd1 = ads.isAd2 = ads.isAd3 = true;
        // Allows up to 600 frames, ten simulated seconds, for both lists to load before timing
        // starts.
        for (int i = 0; i < 600 && !(ads.fronadReady() && ads.backReady()); ++i) engine.frame(1.0 / 60);
        // After SkipWithError the timed loop runs no iterations, so its wait, which has no frame
        // limit, isn't entered when the first pass failed.
        if (!ads.fronadReady()) state.SkipWithError("the first pass did not complete");
        for (auto _ : state) {
            // The measured time includes however many engine frames pass until the main list is
            // ready again.
            ads.ResetMainBanners();
            while (!ads.fronadReady()) engine.frame(1.0 / 60);
        }
    }
    std::filesystem::remove_all(data);
}
BENCHMARK(BM_MainPassFromMemory);

}  // namespace
}  // namespace sky
