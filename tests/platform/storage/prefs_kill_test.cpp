// A writer process killed with SIGKILL at random moments must lose no acknowledged write and
// never leave a file that the next run has to move aside.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

#include "platform/core/log.h"
#include "platform/storage/prefs.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {
namespace fs = std::filesystem;

constexpr int32_t kChildFailed = -1;

// The writer's j-th write of round r; the parent derives the same sequence to know what the file
// may hold.
std::string keyOf(int32_t j) { return "Key" + std::to_string((j * 7) % 13); }
int32_t valueOf(int round, int32_t j) { return round * 100000 + j; }

// Child side: writes forever, sending j down the pipe after each setInt has returned. Closing
// and reopening every few writes puts kills into the fold of the log back into the file and
// into the checks on open, not only into writes.
[[noreturn]] void runWriter(const fs::path& file, int round, int reopenEvery, int out) {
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
    for (int32_t j = 1; j < 100000; ++j) {
        store.setInt(keyOf(j), valueOf(round, j));
        if (write(out, &j, sizeof j) != sizeof j) _exit(4);
        if (j % reopenEvery == 0 && !store.open(file)) _exit(2);
    }
    _exit(0);
}

PrefsMap applyWrites(PrefsMap state, int round, int32_t upTo) {
    for (int32_t j = 1; j <= upTo; ++j) state[keyOf(j)] = valueOf(round, j);
    return state;
}

bool readAck(int in, int32_t& j) {
    size_t got = 0;
    while (got < sizeof j) {
        ssize_t n = read(in, reinterpret_cast<char*>(&j) + got, sizeof j - got);
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

TEST(PrefsKillTest, EveryAcknowledgedWriteSurvivesSigkill) {
    test::TempDir dir;
    fs::path file = dir.path() / "prefs.sqlite3";

    // Fixed seed: the same mix of kill points every run, while the exact moments still vary.
    std::mt19937 random(20261223);
    PrefsMap expected;
    constexpr int kRounds = 40;
    int committedInFlight = 0;

    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Some kills land while the process starts or first opens the file, the rest anywhere
        // among the first few dozen writes.
        bool early = std::uniform_int_distribution<int>(0, 4)(random) == 0;
        int32_t minAcks = early ? 0 : std::uniform_int_distribution<int32_t>(1, 60)(random);
        int delayMicros = std::uniform_int_distribution<int>(0, early ? 3000 : 400)(random);
        int reopenEvery = std::uniform_int_distribution<int>(3, 20)(random);

        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            runWriter(file, round, reopenEvery, pipeFds[1]);
        }
        close(pipeFds[1]);

        int32_t acked = 0, j = 0;
        bool childFailed = false;
        while (acked < minAcks && readAck(pipeFds[0], j)) {
            if (j == kChildFailed) childFailed = true;
            else acked = j;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        while (readAck(pipeFds[0], j)) {
            if (j == kChildFailed) childFailed = true;
            else acked = j;
        }
        close(pipeFds[0]);
        ASSERT_FALSE(childFailed) << "the writer logged an error";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended before the kill";

        LogCapture log;
        PrefsStore store;
        ASSERT_TRUE(store.open(file));
        ASSERT_TRUE(log.lines().empty()) << log.lines().front().text;
        // Either the write in flight at the kill made it or it did not; nothing else may differ.
        PrefsMap withoutInFlight = applyWrites(expected, round, acked);
        PrefsMap withInFlight = applyWrites(expected, round, acked + 1);
        if (store.all() == withInFlight && store.all() != withoutInFlight) ++committedInFlight;
        else ASSERT_EQ(store.all(), withoutInFlight) << "acknowledged " << acked << " writes";
        expected = store.all();
    }

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
    RecordProperty("WritesCommittedButUnacknowledged", committedInFlight);
}

}  // namespace
}  // namespace sky
