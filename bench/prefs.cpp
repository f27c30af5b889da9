// Cost of the preference store: a durable write, a write that changes nothing, a read, and
// opening a file that holds every key the game uses. Runs in $TMPDIR (default /tmp), so point
// TMPDIR at the disk whose sync cost is of interest.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "platform/core/log.h"
#include "platform/storage/prefs.h"

namespace {
namespace fs = std::filesystem;

// A fresh folder per benchmark, removed afterwards.
struct TempPrefs {
    fs::path dir;
    fs::path file;
    sky::LogCapture quiet;

    TempPrefs() {
        std::random_device entropy;
        dir = fs::temp_directory_path() / ("skylane-bench-prefs-" + std::to_string(entropy()));
        file = dir / "prefs.sqlite3";
    }
    ~TempPrefs() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// The saved keys a played-through game holds.
void fillGameKeys(sky::PrefsStore& store) {
    for (const char* key : {"MoneyPrize", "SavedMoney", "CarNo", "CarUnlock1", "CarUnlock2", "CarUnlock3",
                            "LevelNo", "Mute", "AgedSaved", "SavedAge"})
        store.setInt(key, 1);
    for (int level = 1; level <= 20; ++level) store.setInt("SavedLevel" + std::to_string(level), 1);
    for (int slot = 0; slot < 5; ++slot) store.setInt("Korva_ADSlot_" + std::to_string(slot), slot);
}

void BM_PrefsWrite(benchmark::State& state) {
    TempPrefs temp;
    sky::PrefsStore store;
    store.open(temp.file);
    fillGameKeys(store);
    int32_t value = 0;
    for (auto _ : state) store.setInt("MoneyPrize", ++value);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrefsWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();  // mostly waiting on fsync

void BM_PrefsWriteUnchanged(benchmark::State& state) {
    TempPrefs temp;
    sky::PrefsStore store;
    store.open(temp.file);
    fillGameKeys(store);
    for (auto _ : state) store.setInt("MoneyPrize", 1);
}
BENCHMARK(BM_PrefsWriteUnchanged);

void BM_PrefsRead(benchmark::State& state) {
    TempPrefs temp;
    sky::PrefsStore store;
    store.open(temp.file);
    fillGameKeys(store);
    const std::string present = "SavedLevel" + std::to_string(17);
    const std::string absent = "SavedLevel" + std::to_string(21);
    bool hit = state.range(0) == 1;
    for (auto _ : state) benchmark::DoNotOptimize(store.getInt(hit ? present : absent, 0));
}
BENCHMARK(BM_PrefsRead)->ArgName("present")->Arg(1)->Arg(0);

void BM_PrefsOpen(benchmark::State& state) {
    TempPrefs temp;
    {
        sky::PrefsStore store;
        store.open(temp.file);
        fillGameKeys(store);
    }
    for (auto _ : state) {
        sky::PrefsStore store;
        store.open(temp.file);
        benchmark::DoNotOptimize(store.all().size());
    }
}
BENCHMARK(BM_PrefsOpen)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
