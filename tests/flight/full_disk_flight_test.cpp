// A disk that fills during a flight: the landing's progress cannot reach the file, and the
// store names every key it could not save when it closes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "tests/flight/gameplay_fixture.h"

namespace sky::test {
namespace {

TEST(FullDiskFlight, TheLandingsProgressIsNamedWhenItCannotBeSaved) {
    // the disk limit holds for a whole process, so the flight is a child's
    ChildResult child = inChildProcess([](std::string& out) {
        GameplayWorld g;
        CollectingPoint& scorer = *g.plane()->getComponent<CollectingPoint>();
        double tank = g.fuel().temp;
        g.autopilot();
        bool ring = g.runUntil([&] { return scorer.score() >= 1; }, tank);
        // Full from here on: the next byte past what the log holds cannot be written.
        signal(SIGXFSZ, SIG_IGN);
        auto size = rlim_t(std::filesystem::file_size(g.world.dataDir() / "prefs.sqlite3-wal"));
        rlimit limit{size, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        g.world.log.clear();
        bool landed = g.runUntil([&] { return g.controller().levelComplete; }, tank + 10);
        out += "ring " + std::to_string(ring) + ", landed " + std::to_string(landed) + ", rings " +
               std::to_string(scorer.score()) + "\n";
        g.prefs().store().close();  // as the engine does when it goes
        for (const auto& line : g.world.log.lines())
            if (line.level == LogLevel::Error) out += line.text + "\n";
        // Room again: what was saved before the disk filled is all there, and nothing since.
        limit.rlim_cur = RLIM_INFINITY;
        setrlimit(RLIMIT_FSIZE, &limit);
        PrefsStore store;
        out += "reopened " + std::to_string(store.open(g.world.dataDir() / "prefs.sqlite3")) + ":";
        for (const char* key : {"LevelNo", "CarNo", "SavedLevel1", "MoneyPrize"})
            out += std::string(" ") + key + "=" + std::to_string(store.getInt(key, -1));
        out += "\n";
    });
    const std::string& out = child.out;
    int status = child.status;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

    EXPECT_EQ(out,
              "ring 1, landed 1, rings 7\n"
              "prefs: cannot save SavedLevel1 = 1 (disk I/O error); it is kept in memory and tried again\n"
              "prefs: cannot save MoneyPrize = 3500 (disk I/O error); it is kept in memory and tried again\n"
              "prefs: could not save MoneyPrize = 3500, SavedLevel1 = 1 before closing (disk I/O error)\n"
              "reopened 1: LevelNo=1 CarNo=1 SavedLevel1=-1 MoneyPrize=-1\n");
}

}  // namespace
}  // namespace sky::test
