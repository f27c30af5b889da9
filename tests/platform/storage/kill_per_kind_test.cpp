// Crash safety for every kind of write the game makes: a writer process killed with SIGKILL at
// random moments loses no acknowledged write, leaves a file that opens without being moved
// aside and passes SQLite's integrity check. And cache files are never half-written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/storage/files.h"
#include "platform/storage/prefs.h"
#include "tests/support/test_world.h"

#if defined(__SANITIZE_ADDRESS__)
#define SKYLANE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKYLANE_UNDER_ASAN 1
#endif
#endif

namespace sky {
namespace {
namespace fs = std::filesystem;

// The full count in the default build; the sanitizer build forks far slower, so it kills fewer
// times and leaves the count to the default build.
#ifdef SKYLANE_UNDER_ASAN
constexpr int kKills = 40;
#else
constexpr int kKills = 200;
#endif

constexpr int32_t kChildFailed = -1;

using Write = std::pair<std::string, int32_t>;

// One kind of game write: the writes of its j-th step, in the order the game makes them. Values
// change from step to step so a lost write shows; where the game only ever writes one value
// (a purchase, a completion) the test also writes it back, which the store cannot tell apart.
struct Kind {
    const char* name;
    std::function<std::vector<Write>(int32_t j)> step;
};

std::string str(int32_t n) { return std::to_string(n); }

const Kind kKinds[] = {
    {"Money", [](int32_t j) { return std::vector<Write>{{"MoneyPrize", 500 * j}}; }},
    {"Purchase",
     [](int32_t j) {
         return std::vector<Write>{{"MoneyPrize", 1000000 - 100 * j}, {"CarUnlock" + str(j % 3 + 1), (j / 3) % 2}};
     }},
    {"LevelCompletion",
     [](int32_t j) {
         return std::vector<Write>{{"SavedLevel" + str(j % 20 + 1), (j / 20) % 2 == 0 ? 1 : 0}, {"MoneyPrize", 500 * j}};
     }},
    {"AgeAnswer", [](int32_t j) { return std::vector<Write>{{"AgedSaved", j % 2}, {"SavedAge", j % 100 - 5}}; }},
    {"RotationPointers", [](int32_t j) { return std::vector<Write>{{"Korva_ADSlot_" + str(j % 5), (j / 5) % 4}}; }},
    {"LevelAndPlaneChoice", [](int32_t j) { return std::vector<Write>{{"CarNo", j % 4 + 1}, {"LevelNo", j % 21}}; }},
    {"Mute", [](int32_t j) { return std::vector<Write>{{"Mute", j % 2}}; }},
};

// The flat sequence of single writes: write n (1-based) is the one acknowledged as n.
std::vector<Write> writesOf(const Kind& kind, int32_t count) {
    std::vector<Write> out;
    for (int32_t j = 1; int32_t(out.size()) < count; ++j)
        for (Write& w : kind.step(j)) out.push_back(std::move(w));
    out.resize(size_t(count));
    return out;
}

constexpr int32_t kMaxWrites = 5000;

[[noreturn]] void runWriter(const fs::path& file, const std::vector<Write>& writes, int reopenEvery, int out) {
    static int reportTo = -1;
    reportTo = out;
    Log::setSink([](LogLevel level, std::string_view) {
        if (level != LogLevel::Error) return;
        int32_t failed = kChildFailed;
        (void)!write(reportTo, &failed, sizeof failed);
        _exit(3);
    });
    PrefsStore store;
    if (!store.open(file)) _exit(2);
    for (int32_t n = 1; n <= int32_t(writes.size()); ++n) {
        store.setInt(writes[size_t(n - 1)].first, writes[size_t(n - 1)].second);
        if (write(out, &n, sizeof n) != sizeof n) _exit(4);
        if (n % reopenEvery == 0 && !store.open(file)) _exit(2);
    }
    _exit(0);
}

bool readAck(int in, int32_t& n) {
    size_t got = 0;
    while (got < sizeof n) {
        ssize_t r = read(in, reinterpret_cast<char*>(&n) + got, sizeof n - got);
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

PrefsMap apply(PrefsMap state, const std::vector<Write>& writes, int32_t upTo) {
    for (int32_t n = 0; n < upTo && n < int32_t(writes.size()); ++n) state[writes[size_t(n)].first] = writes[size_t(n)].second;
    return state;
}

std::string integrity(const fs::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return "cannot open";
    sqlite3_stmt* check = nullptr;
    std::string verdict = "no answer";
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK && sqlite3_step(check) == SQLITE_ROW)
        verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    sqlite3_finalize(check);
    sqlite3_close(db);
    return verdict;
}

class KillPerKind : public ::testing::TestWithParam<Kind> {};

TEST_P(KillPerKind, NoAcknowledgedWriteIsLost) {
    const Kind& kind = GetParam();
    test::TempDir dir;
    fs::path file = dir.path() / "prefs.sqlite3";
    std::mt19937 random(20261224);
    PrefsMap expected;
    int inFlightCommitted = 0, lost = 0;

    for (int round = 1; round <= kKills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Each round goes on from where the last one stopped, so the sequence wraps its keys
        // through every value again; a few kills land while the writer starts or opens.
        int32_t offset = std::uniform_int_distribution<int32_t>(0, 1000)(random);
        std::vector<Write> writes = writesOf(kind, kMaxWrites);
        writes.erase(writes.begin(), writes.begin() + offset);
        bool early = std::uniform_int_distribution<int>(0, 4)(random) == 0;
        int32_t minAcks = early ? 0 : std::uniform_int_distribution<int32_t>(1, 40)(random);
        int delayMicros = std::uniform_int_distribution<int>(0, early ? 3000 : 400)(random);
        int reopenEvery = std::uniform_int_distribution<int>(3, 20)(random);

        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            runWriter(file, writes, reopenEvery, fds[1]);
        }
        close(fds[1]);
        int32_t acked = 0, n = 0;
        bool childFailed = false;
        while (acked < minAcks && readAck(fds[0], n)) {
            if (n == kChildFailed) childFailed = true;
            else acked = n;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        while (readAck(fds[0], n)) {
            if (n == kChildFailed) childFailed = true;
            else acked = n;
        }
        close(fds[0]);
        ASSERT_FALSE(childFailed) << "the writer logged an error";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended before the kill";

        LogCapture log;
        PrefsStore store;
        ASSERT_TRUE(store.open(file));
        ASSERT_TRUE(log.lines().empty()) << log.lines().front().text;
        PrefsMap without = apply(expected, writes, acked), with = apply(expected, writes, acked + 1);
        if (store.all() == with && store.all() != without) ++inFlightCommitted;
        else if (store.all() != without) ++lost;
        ASSERT_EQ(lost, 0) << "acknowledged " << acked << " writes";
        expected = store.all();
    }
    EXPECT_EQ(integrity(file), "ok");
    RecordProperty("Kills", kKills);
    RecordProperty("WritesCommittedButUnacknowledged", inFlightCommitted);
}

INSTANTIATE_TEST_SUITE_P(EveryGameWrite, KillPerKind, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Cache files: a writer killed mid-write leaves each cache name either absent or holding one
// whole image it wrote; only temporaries (hidden names, swept by the 30-day cleaning) may be cut.
TEST(KillCacheFiles, ACacheFileIsNeverHalfWritten) {
    test::TempDir dir;
    // Contents of different lengths, each a run of one byte, so any cut or mix shows.
    std::vector<std::vector<uint8_t>> contents;
    for (size_t i = 0; i < 4; ++i) contents.emplace_back((i + 1) * 48 * 1024, uint8_t('a' + i));
    const std::string names[] = {"plane_12.png", "My%20Plane_3.png", "banner_0"};
    std::mt19937 random(7);
    int temporariesSeen = 0;

    for (int round = 1; round <= kKills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int delayMicros = std::uniform_int_distribution<int>(0, 6000)(random);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            EngineConfig config;
            config.dataDir = dir.path();
            Engine engine(config);
            Files& files = engine.service<Files>();
            char started = 1;
            if (write(fds[1], &started, 1) != 1) _exit(4);
            for (size_t i = 0;; ++i)
                if (!files.write(names[i % 3], contents[(i + size_t(round)) % 4])) _exit(2);
        }
        close(fds[1]);
        char started = 0;
        ASSERT_EQ(read(fds[0], &started, 1), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended before the kill";

        for (const auto& entry : fs::directory_iterator(dir.path() / "files")) {
            std::string name = entry.path().filename().string();
            if (name.starts_with(".")) {
                ++temporariesSeen;
                fs::remove(entry.path());
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            bool whole = std::find(contents.begin(), contents.end(), bytes) != contents.end();
            ASSERT_TRUE(whole) << name << " holds " << bytes.size() << " bytes";
        }
    }
    RecordProperty("Kills", kKills);
    RecordProperty("TemporariesLeft", temporariesSeen);
}

}  // namespace
}  // namespace sky
