#include "platform/storage/prefs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

#include "platform/core/log.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string instead of failing, so callers compare the
// result with known content.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces whatever the file held. The temporary stream is closed at the end of the statement, so
// the bytes can be read back as soon as this returns.
void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs statements on a database through a plain connection of its own.
void execSql(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // A failed ASSERT returns from this helper only; the calling test carries on with the failure
    // recorded.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(code, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

class PrefsStoreTest : public ::testing::Test {
protected:
    // Filters the captured log afresh on every call, so the result covers everything since the
    // last log.clear().
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& line : log.lines())
            if (line.level == LogLevel::Error) out.push_back(line.text);
        return out;
    }

    // Files beside the database whose names start with "prefs.sqlite3.damaged-".
    std::vector<fs::path> asideFiles() const {
        std::vector<fs::path> out;
        // A log or shared-memory file moved along with its database would carry the same prefix.
        // Leaving those out makes the count one per database.
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().starts_with("prefs.sqlite3.damaged-") &&
                !entry.path().string().ends_with("-wal") && !entry.path().string().ends_with("-shm"))
                out.push_back(entry.path());
        // Directory order is unspecified; sorting makes the indexes used by the tests stable.
        std::sort(out.begin(), out.end());
        return out;
    }

    // The order of these members matters: dir is initialised from temp, and file from dir.
    test::TempDir temp;
    fs::path dir = temp.path();
    fs::path file = dir / "prefs.sqlite3";
    LogCapture log;
};

TEST_F(PrefsStoreTest, ValuesSurviveReopenAndListSorted) {
    {
        PrefsStore store;
        ASSERT_TRUE(store.open(file));
        store.setInt("MoneyPrize", 1500);
        store.setInt("CarNo", 3);
        store.setInt("SavedLevel" + std::to_string(7), 1);
        store.setInt("MoneyPrize", 2000);  // replaces
    }
    // A second object starts with no values in memory, so all it lists was read from the file.
    PrefsStore store;
    ASSERT_TRUE(store.open(file));
    EXPECT_EQ(store.all(), (PrefsMap{{"CarNo", 3}, {"MoneyPrize", 2000}, {"SavedLevel7", 1}}));
    EXPECT_EQ(store.getInt("SavedLevel7", 0), 1);
    EXPECT_TRUE(errors().empty());
}

TEST_F(PrefsStoreTest, AbsentKeyReadsTheDefaultAndReadsStoreNothing) {
    PrefsStore store;
    ASSERT_TRUE(store.open(file));
    EXPECT_EQ(store.getInt("CarUnlock1", 1), 1);
    EXPECT_EQ(store.getInt("MoneyPrize", 0), 0);
    EXPECT_TRUE(store.all().empty());
    store.setInt("CarUnlock1", 0);
    EXPECT_EQ(store.getInt("CarUnlock1", 1), 0);  // a stored 0 is not "absent"
}

TEST_F(PrefsStoreTest, KeysAreCaseSensitiveAndValuesKeepAll32Bits) {
    // Four keys differ only in case. If they were compared without case they would collapse into
    // one row, and the reopened store would list 4 keys instead of 7.
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"MoneyPrize", std::numeric_limits<int32_t>::max()},
        {"moneyprize", std::numeric_limits<int32_t>::min()},
        {"MONEYPRIZE", -1},
        {"Moneyprize", 0},
        {"SavedAge", -7},
        {"", 42},
        {"Korva_ADSlot_0 with space", 4},
    };
    {
        PrefsStore store;
        ASSERT_TRUE(store.open(file));
        for (const auto& [key, value] : cases) store.setInt(key, value);
    }
    PrefsStore store;
    ASSERT_TRUE(store.open(file));
    ASSERT_EQ(store.all().size(), cases.size());
    // No case stores 99, so a missing key shows up as a mismatch instead of passing by chance.
    for (const auto& [key, value] : cases) EXPECT_EQ(store.getInt(key, 99), value) << "key '" << key << "'";
}

TEST_F(PrefsStoreTest, CreatesMissingFolders) {
    // Both "a" and "b" are missing, so open has to create more than one level.
    fs::path deep = dir / "a" / "b" / "prefs.sqlite3";
    {
        PrefsStore store;
        ASSERT_TRUE(store.open(deep));
        store.setInt("LevelNo", 5);
    }
    PrefsStore store;
    ASSERT_TRUE(store.open(deep));
    EXPECT_EQ(store.getInt("LevelNo", 0), 5);
}

struct Damage {
    const char* name;
    std::function<void(const fs::path& file)> make;
    bool directory = false;
    bool staleLog = false;  // a leftover -wal beside it, which must not reach the fresh file
    const char* why = nullptr;  // what the line says is wrong, when the case names it
};

// Writes a real prefs file, then returns its bytes (checkpointed on close, no WAL left).
std::string healthyDatabaseBytes(const fs::path& file, size_t padding = 0) {
    {
        PrefsStore store;
        store.open(file);
        // Padding lengthens the keys, which is how a caller gets a database of many pages from the
        // same 20 rows.
        for (int i = 1; i <= 20; ++i) store.setInt("SavedLevel" + std::to_string(i) + std::string(padding, 'x'), i);
    }
    return readBytes(file);
}

TEST_F(PrefsStoreTest, DamagedFileIsMovedAsideAndTheStoreStartsFresh) {
    const std::vector<Damage> damages = {
        {"garbage bytes", [](const fs::path& f) { writeBytes(f, std::string(4096, '\x5a')); }},
        {"garbage bytes and a stale log", [](const fs::path& f) { writeBytes(f, std::string(4096, '\x5a')); }, false,
         true},
        {"text file", [](const fs::path& f) { writeBytes(f, "MoneyPrize=100\n"); }},
        {"header cut short", [](const fs::path& f) { writeBytes(f, healthyDatabaseBytes(f).substr(0, 60)); }},
        {"truncated database",
         [](const fs::path& f) {
             std::string bytes = healthyDatabaseBytes(f, 1000);
             ASSERT_GT(bytes.size(), 4 * 4096u);
             fs::resize_file(f, bytes.size() / 2);
         }},
        {"directory in its place",
         [](const fs::path& f) {
             fs::create_directories(f);
             writeBytes(f / "inside", "kept");
         },
         true},
        {"wrong columns", [](const fs::path& f) { execSql(f, "CREATE TABLE prefs(name TEXT, amount REAL)"); }},
        {"foreign table", [](const fs::path& f) { execSql(f, "CREATE TABLE scores(player TEXT, points INTEGER)"); }},
        {"our table beside a foreign one",
         [](const fs::path& f) {
             healthyDatabaseBytes(f);
             execSql(f, "CREATE TABLE extra(x)");
         }},
        // Beside our own table, anything of the schema that would change what a write does,
        // or merely is not ours, makes the file not ours: its progress goes aside untouched.
        {"trigger that wipes the progress at the first write",
         [](const fs::path& f) {
             healthyDatabaseBytes(f);
             execSql(f, "CREATE TRIGGER wipe AFTER INSERT ON prefs BEGIN DELETE FROM prefs; END");
         },
         false, false, "unexpected trigger wipe"},
        {"trigger on replacing a value",
         [](const fs::path& f) {
             healthyDatabaseBytes(f);
             execSql(f, "CREATE TRIGGER keep BEFORE UPDATE ON prefs BEGIN SELECT RAISE(IGNORE); END");
         },
         false, false, "unexpected trigger keep"},
        {"view", [](const fs::path& f) {
             healthyDatabaseBytes(f);
             execSql(f, "CREATE VIEW everything AS SELECT * FROM prefs");
         },
         false, false, "unexpected view everything"},
        {"index", [](const fs::path& f) {
             healthyDatabaseBytes(f);
             execSql(f, "CREATE INDEX by_value ON prefs(value)");
         },
         false, false, "unexpected index by_value"},
        {"view alone", [](const fs::path& f) { execSql(f, "CREATE VIEW prefs AS SELECT 'MoneyPrize' AS key, 1 AS value"); }, false, false,
         "unexpected view prefs"},
    };

    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        damage.make(file);
        std::string before = damage.directory ? "" : readBytes(file);
        if (damage.staleLog) writeBytes(dir / "prefs.sqlite3-wal", std::string(8192, '\x77'));
        log.clear();

        PrefsStore store;
        EXPECT_TRUE(store.open(file));
        EXPECT_TRUE(store.persistent());
        EXPECT_TRUE(store.all().empty());

        auto aside = asideFiles();
        ASSERT_EQ(aside.size(), 1u);
        auto lines = errors();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("prefs: " + file.string() + " is damaged ("));
        EXPECT_TRUE(lines[0].ends_with("); moved it aside to " + aside[0].string() + " and started fresh"));
        if (damage.why) {
            EXPECT_TRUE(lines[0].starts_with("prefs: " + file.string() + " is damaged (" + damage.why + ")")) << lines[0];
        }
        if (damage.directory)
            EXPECT_EQ(readBytes(aside[0] / "inside"), "kept");
        else
            EXPECT_EQ(readBytes(aside[0]), before);  // nothing of the old progress is destroyed

        store.setInt("MoneyPrize", 700);
        store.close();
        log.clear();
        ASSERT_TRUE(store.open(file));
        EXPECT_EQ(store.all(), (PrefsMap{{"MoneyPrize", 700}}));
        EXPECT_TRUE(errors().empty());
    }
}

TEST_F(PrefsStoreTest, EveryDamagedFileKeepsAnAsideNameOfItsOwn) {
    // The store of the first round is gone before the second round overwrites its fresh file with
    // other bad text. The number in the text makes the two files differ, so one aside file
    // overwriting the other would be noticed.
    for (int i = 0; i < 2; ++i) {
        writeBytes(file, "not a database " + std::to_string(i) + std::string(200, '!'));
        PrefsStore store;
        EXPECT_TRUE(store.open(file));
    }
    auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 2u);
    EXPECT_NE(readBytes(aside[0]), readBytes(aside[1]));
}

TEST_F(PrefsStoreTest, FailedWriteStaysInMemoryAndIsSavedWithTheNextWrite) {
    PrefsStore store;
    ASSERT_TRUE(store.open(file));
    store.setInt("CarNo", 2);

    // Another connection holding the write lock makes every write of ours fail.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once instead of at the first write, so the file is locked
    // without any data being changed.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    store.setInt("CarNo", 2);  // unchanged: does not touch the file, so cannot fail
    EXPECT_TRUE(errors().empty());

    store.setInt("MoneyPrize", 500);
    EXPECT_EQ(store.getInt("MoneyPrize", 0), 500);
    EXPECT_EQ(errors(), std::vector<std::string>{"prefs: cannot save MoneyPrize = 500 (database is locked); "
                                                 "it is kept in memory and tried again"});
    store.setInt("MoneyPrize", 500);  // same value, but not on disk yet: tried again
    EXPECT_EQ(errors().size(), 2u);
    EXPECT_EQ(store.unsaved().count("MoneyPrize"), 1u);
    // False means that something is still unsaved after the attempt.
    EXPECT_FALSE(store.retryUnsaved());
    EXPECT_EQ(errors().size(), 2u);  // a retry that fails says nothing more

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // This write concerns another key, yet it must carry the waiting MoneyPrize to disk as well
    // and leave nothing unsaved.
    store.setInt("LevelNo", 4);
    EXPECT_TRUE(store.unsaved().empty());
    EXPECT_EQ(errors().size(), 2u);

    // Reopening replaces the answers from memory with what the file holds, proving that the
    // delayed value was really written.
    store.close();
    ASSERT_TRUE(store.open(file));
    EXPECT_EQ(store.all(), (PrefsMap{{"CarNo", 2}, {"LevelNo", 4}, {"MoneyPrize", 500}}));
}

// Another process holding the write lock for a moment, in three shapes: shorter than the busy
// timeout (the write just waits), gone before the next timer retry, gone before close.
TEST_F(PrefsStoreTest, LockedWritesWaitBrieflyAndAreRetriedByTimerAndAtClose) {
    struct Case {
        const char* name;
        int holdMs;           // how long the other writer holds the lock after our write starts
        bool retryByTimer;    // the lock is gone before a timer retry
        bool expectedError;   // the write itself failed and said so
    };
    // The hold times are fractions of the store's own timeout. At a quarter of it the lock goes
    // while the write is still waiting, so the write succeeds; at three times it the write gives
    // up long before the release and must report an error.
    const Case cases[] = {
        {"lock shorter than the busy timeout", PrefsStore::kBusyTimeoutMs / 4, false, false},
        {"lock gone before a timer retry", PrefsStore::kBusyTimeoutMs * 3, true, true},
        {"lock gone before close", PrefsStore::kBusyTimeoutMs * 3, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        log.clear();
        {
            PrefsStore store;
            ASSERT_TRUE(store.open(file));
            sqlite3* other = nullptr;
            ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
            // The main thread leaves this connection alone until join, so the two threads do not
            // use it at the same time.
            std::thread release([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
                sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
            });
            store.setInt("SavedLevel3", 1);
            // From here on the lock is certainly gone, so a retry or a close has nothing left to
            // wait for.
            release.join();
            sqlite3_close(other);
            EXPECT_EQ(!errors().empty(), c.expectedError);
            EXPECT_EQ(store.unsaved().empty(), !c.expectedError);
            // The last case skips this on purpose: its key is still unsaved when the scope ends,
            // and only closing the store can write it.
            if (c.retryByTimer) {
                EXPECT_TRUE(store.retryUnsaved());
                EXPECT_TRUE(store.unsaved().empty());
            }
        }  // close
        // Saving the key late adds no line; the one error comes from the first failed write.
        EXPECT_EQ(errors().size(), c.expectedError ? 1u : 0u);
        PrefsStore reread;
        ASSERT_TRUE(reread.open(file));
        EXPECT_EQ(reread.all(), (PrefsMap{{"SavedLevel3", 1}}));
    }
}

TEST_F(PrefsStoreTest, CloseSaysWhichKeysItCouldNotSave) {
    // Declared outside the scope so that the lock outlasts the store and its last attempt, made
    // while closing, fails too.
    sqlite3* other = nullptr;
    {
        PrefsStore store;
        ASSERT_TRUE(store.open(file));
        ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        store.setInt("Mute", 1);
        // Drops the line from the failed setInt, leaving only what closing reports.
        log.clear();
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(errors(), std::vector<std::string>{"prefs: could not save Mute = 1 before closing (database is locked)"});
}

// The engine's store retries on its own clock, without another write to carry the key.
TEST_F(PrefsStoreTest, TheEnginesStoreRetriesUnsavedKeysOnATimer) {
    // With this folder the engine's store uses the same path as the fixture's file, which is what
    // lets the connection below lock it.
    EngineConfig config;
    config.dataDir = dir;
    test::TestWorld world(config);
    Prefs& prefs = world.engine().service<Prefs>();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    prefs.setInt("CarNo", 3);
    ASSERT_EQ(prefs.store().unsaved().size(), 1u);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // Two quarters add up to half the retry interval, so nothing may happen yet even though the
    // lock is gone. The full interval after that brings the total to one and a half, past the due
    // time.
    world.engine().frame(Prefs::kRetrySeconds / 4);
    world.engine().frame(Prefs::kRetrySeconds / 4);
    EXPECT_EQ(prefs.store().unsaved().size(), 1u);  // not yet due
    world.engine().frame(Prefs::kRetrySeconds);
    world.engine().frame(1.0 / 60);
    EXPECT_TRUE(prefs.store().unsaved().empty());
    // Opened while the engine still runs, so the value is seen on disk and not through a save made
    // at shutdown.
    PrefsStore reread;
    ASSERT_TRUE(reread.open(file));
    EXPECT_EQ(reread.getInt("CarNo", 0), 3);
}

// A file that is there but cannot be opened may hold all the progress: it stays where it is,
// the session runs from memory with one error line (playing with what could be read), and the
// next run finds it as it was.
TEST_F(PrefsStoreTest, AFileThatCannotBeOpenedStaysWhereItIs) {
    struct Case {
        const char* name;
        std::function<void()> block, unblock;
        bool readable;
    };
    std::vector<Case> cases = {
        {"log beside it is a directory", [&] { fs::create_directories(dir / "prefs.sqlite3-wal"); },
         [&] { fs::remove_all(dir / "prefs.sqlite3-wal"); }, true},
    };
    if (geteuid() != 0)  // root reads whatever the mode says
        cases.push_back({"unreadable file", [&] { fs::permissions(file, fs::perms::none); },
                         [&] { fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write); }, false});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string before = healthyDatabaseBytes(file);
        c.block();
        log.clear();
        {
            PrefsStore store;
            EXPECT_FALSE(store.open(file));
            EXPECT_FALSE(store.persistent());
            EXPECT_EQ(store.getInt("SavedLevel20", 0), c.readable ? 20 : 0);
            store.setInt("MoneyPrize", 900);
            EXPECT_EQ(store.getInt("MoneyPrize", 0), 900);
        }
        auto lines = errors();
        ASSERT_EQ(lines.size(), c.readable ? 2u : 1u);  // what was read and then set is named at close
        if (c.readable) {
            EXPECT_TRUE(lines[1].starts_with("prefs: could not save MoneyPrize = 900 before closing (")) << lines[1];
        }
        EXPECT_TRUE(lines[0].starts_with("prefs: " + std::string(c.readable ? "cannot write " : "cannot open ") +
                                         file.string() + " ("))
            << lines[0];
        EXPECT_TRUE(lines[0].ends_with("); progress is kept in memory only")) << lines[0];
        EXPECT_TRUE(asideFiles().empty());
        c.unblock();
        EXPECT_EQ(readBytes(file), before);
        PrefsStore store;
        ASSERT_TRUE(store.open(file));
        EXPECT_EQ(store.getInt("SavedLevel20", 0), 20);
    }
}

// Out of file descriptors: tried in a child so the test process keeps its own.
TEST_F(PrefsStoreTest, RunningOutOfFileDescriptorsMovesNothingAside) {
    std::string before = healthyDatabaseBytes(file);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LogCapture capture;  // innermost, so it sees the store's lines whatever the fixture holds
        int lowest = dup(0);  // the next free descriptor: room for nothing more than this one
        close(lowest);
        // The limit is one above the highest descriptor allowed. If 0 to 4 are in use, lowest is 5
        // and a limit of 5 permits only 0 to 4, so the next open of any file fails.
        rlimit limit{rlim_t(lowest), rlim_t(lowest)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(10);
        PrefsStore store;
        bool opened = store.open(file);
        size_t errorsSeen = 0;
        for (const auto& line : capture.lines()) errorsSeen += line.level == LogLevel::Error;
        // The result travels as an exit code because failures recorded in the child would not
        // reach the parent: 10 the limit could not be set, 11 the store opened, 12 the number of
        // error lines was not one. _exit also skips destructors, so the child does not tear down
        // the fixture the parent still uses.
        _exit(opened ? 11 : errorsSeen == 1 ? 0 : 12);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // An exit status has meaning only after a normal exit; a child ended by a signal must fail
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(asideFiles().empty());
    EXPECT_EQ(readBytes(file), before);
}

// Runs `body` in a child process that file modes bind (root's child runs as nobody, so a
// read-only folder is read-only in CI too) and returns what it wrote, or why it did not end.
std::string inPlayerProcess(const fs::path& dir, const std::function<void(std::string& out)>& body) {
    constexpr uid_t kNobody = 65534;
    bool root = geteuid() == 0;
    if (root)
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (lchown(entry.path().c_str(), kNobody, kNobody) != 0) return "cannot chown " + entry.path().string();
    if (root && chown(dir.c_str(), kNobody, kNobody) != 0) return "cannot chown " + dir.string();
    test::ChildResult r = test::inChildProcess([&](std::string& out) {
        if (root && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(10);
        LogCapture capture;  // innermost, so it sees the store's lines whatever the fixture holds
        body(out);
        for (const auto& line : capture.lines())
            if (line.level == LogLevel::Error) out += "error: " + line.text + "\n";
    });
    if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) r.out += "child ended with status " + std::to_string(r.status);
    return r.out;
}

// A write beyond this many bytes of any file fails as on a full disk (the signal that would
// end the process is ignored, so the write returns an error instead).
void fillDiskAt(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// A file that can be read but not written at start: what it holds is played with, the file stays
// as it was, and one line says that progress cannot be kept; what is set after it is named at
// close. A full disk or a read-only folder at exit: what reaches the file is read back next run,
// and what cannot is named at close.
TEST_F(PrefsStoreTest, ReadOnlyFolderOrFullDiskAtStartPlaysWithWhatCanBeRead) {
    struct Case {
        const char* name;
        std::function<void()> block, unblock;  // in the test process
        std::function<void()> inChild;           // in the player's process, before opening
    };
    auto mode = [](const fs::path& p, fs::perms perms) { return [=] { fs::permissions(p, perms); }; };
    const fs::perms rx = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    const fs::perms rwx = rx | fs::perms::owner_write;
    const fs::perms r = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const Case cases[] = {
        {"read-only folder", mode(dir, rx), mode(dir, rwx), [] {}},
        {"read-only file in a writable folder", mode(file, r), mode(file, r | fs::perms::owner_write), [] {}},
        {"read-only file in a read-only folder", [&] { fs::permissions(file, r), fs::permissions(dir, rx); },
         mode(dir, rwx), [] {}},
        {"full disk", [] {}, [] {}, [] { fillDiskAt(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string before = healthyDatabaseBytes(file);
        c.block();
        std::string seen = inPlayerProcess(dir, [&](std::string& out) {
            c.inChild();
            PrefsStore store;
            bool opened = store.open(file);
            out += "opened " + std::to_string(opened) + ", persistent " + std::to_string(store.persistent()) +
                   ", keys " + std::to_string(store.all().size()) + ", SavedLevel20 " +
                   std::to_string(store.getInt("SavedLevel20", 0)) + "\n";
            store.setInt("MoneyPrize", 900);
            store.setInt("SavedLevel20", 1);
            out += "MoneyPrize " + std::to_string(store.getInt("MoneyPrize", 0)) + "\n";
        });
        c.unblock();
        EXPECT_TRUE(seen.starts_with("opened 0, persistent 0, keys 20, SavedLevel20 20\nMoneyPrize 900\n"
                                     "error: prefs: cannot write " +
                                     file.string() + " ("))
            << seen;
        EXPECT_NE(seen.find("); progress is kept in memory only\nerror: prefs: could not save MoneyPrize = 900, "
                            "SavedLevel20 = 1 before closing ("),
                  std::string::npos)
            << seen;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 4) << seen;  // that line and what it lost at close, no other
        EXPECT_TRUE(asideFiles().empty());
        EXPECT_EQ(readBytes(file), before);
        PrefsStore store;
        ASSERT_TRUE(store.open(file));
        EXPECT_EQ(store.getInt("SavedLevel20", 0), 20);
        EXPECT_EQ(store.getInt("MoneyPrize", -1), -1);
    }
}

// A run that was killed leaves its last writes in the log beside the file; a read-only folder
// next run must still play with them, not with the older file alone.
TEST_F(PrefsStoreTest, AKilledRunsLogIsReadFromAReadOnlyFolder) {
    const fs::perms r = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms rx = r | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    const std::string cannotReadLog = "the latest progress, in " + file.string() + "-wal, cannot be read (";
    struct Case {
        const char* name;
        std::function<void()> block;
        std::string seen;  // how the store opened and what it read
        std::string line;  // in its one line
    } cases[] = {
        {"read-only folder", [&] { fs::permissions(dir, rx); }, "opened 1, SavedLevel3 3\n", ""},
        {"read-only files in a read-only folder", [&] {
             for (const char* f : {"prefs.sqlite3", "prefs.sqlite3-wal", "prefs.sqlite3-shm"}) fs::permissions(dir / f, r);
             fs::permissions(dir, rx);
         }, "opened 0, SavedLevel3 3\nerror: prefs: cannot write ", "; progress is kept in memory only"},
        // SQLite cannot read the log without its shared-memory file, which it cannot create
        // there: the file alone is older, so it is not played as if it were the latest
        {"read-only folder, no shared-memory file", [&] {
             fs::remove(dir / "prefs.sqlite3-shm");
             fs::permissions(dir, rx);
         }, "opened 0, SavedLevel3 0\nerror: prefs: cannot open ", cannotReadLog},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::permissions(dir, rx | fs::perms::owner_write);
        fs::remove_all(dir);
        fs::create_directories(dir);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PrefsStore store;
            store.open(file);
            store.setInt("SavedLevel3", 3);
            _exit(0);  // killed: the log is never folded into the file
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_GT(fs::file_size(dir / "prefs.sqlite3-wal"), 0u);
        c.block();
        std::string seen = inPlayerProcess(dir, [&](std::string& out) {
            PrefsStore store;
            bool opened = store.open(file);
            out += "opened " + std::to_string(opened) + ", SavedLevel3 " + std::to_string(store.getInt("SavedLevel3", 0)) + "\n";
        });
        EXPECT_TRUE(seen.starts_with(c.seen)) << seen;
        EXPECT_NE(seen.find(c.line), std::string::npos) << seen;
        EXPECT_LE(std::count(seen.begin(), seen.end(), '\n'), 2) << seen;
    }
    fs::permissions(dir, rx | fs::perms::owner_write);
}

TEST_F(PrefsStoreTest, ReadOnlyFolderOrFullDiskAtExitSavesWhatCanBeSavedAndNamesTheRest) {
    struct Case {
        const char* name;
        std::function<void()> block;  // in the player's process, after the first write
        PrefsMap nextRun;
        std::vector<std::string> errors;
        bool readOnlyNextRun = false;  // the next run is read-only there too
    };
    const fs::perms rx = fs::perms::owner_read | fs::perms::owner_exec;
    const Case cases[] = {
        // The open log takes the writes; the next run replays it, even from the same read-only folder.
        {"folder turned read-only", [&] { fs::permissions(dir, rx); }, {{"CarNo", 2}, {"MoneyPrize", 900}}, {}, true},
        {"disk filled",
         [&] { fillDiskAt(rlim_t(fs::file_size(dir / "prefs.sqlite3-wal"))); },
         {{"CarNo", 2}},
         {"prefs: cannot save MoneyPrize = 900 (disk I/O error); it is kept in memory and tried again",
          "prefs: could not save MoneyPrize = 900 before closing (disk I/O error)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string seen = inPlayerProcess(dir, [&](std::string& out) {
            PrefsStore store;
            out += "opened " + std::to_string(store.open(file)) + "\n";
            store.setInt("CarNo", 2);
            c.block();
            store.setInt("MoneyPrize", 900);
        });
        fs::permissions(dir, rx | fs::perms::owner_write);
        std::string expected = "opened 1\n";
        for (const std::string& line : c.errors) expected += "error: " + line + "\n";
        EXPECT_EQ(seen, expected);
        if (c.readOnlyNextRun) {
            // read back from where it was left, by a player who still cannot write there
            std::string again = inPlayerProcess(dir, [&](std::string& out) {
                fs::permissions(dir, rx);
                PrefsStore store;
                store.open(file);
                for (const auto& [key, value] : store.all()) out += key + "=" + std::to_string(value) + "\n";
            });
            fs::permissions(dir, rx | fs::perms::owner_write);
            EXPECT_TRUE(again.starts_with("CarNo=2\nMoneyPrize=900\n")) << again;
        }
        PrefsStore store;
        ASSERT_TRUE(store.open(file));
        EXPECT_EQ(store.all(), c.nextRun);
    }
}

TEST_F(PrefsStoreTest, AValueOutside32BitsDropsThatKeyAlone) {
    healthyDatabaseBytes(file);
    // The first value is 2^32, which cut to 32 bits would read as 0; the second is one below the
    // smallest int32_t and would wrap to 2147483647. CarNo sits exactly on the upper limit and
    // must be kept. That makes 23 rows, of which 21 are usable.
    execSql(file, "INSERT INTO prefs VALUES('MoneyPrize', 4294967296), ('SavedAge', -2147483649), "
                  "('CarNo', 2147483647)");
    {
        PrefsStore store;
        ASSERT_TRUE(store.open(file));
        EXPECT_EQ(store.all().size(), 21u);  // twenty levels and CarNo
        EXPECT_EQ(store.getInt("SavedLevel7", 0), 7);
        EXPECT_EQ(store.getInt("CarNo", 0), 2147483647);
        // The default of -1 differs from both wrapped values, so reading it back proves that the
        // key counts as absent.
        EXPECT_EQ(store.getInt("MoneyPrize", -1), -1);
        EXPECT_EQ(store.getInt("SavedAge", -1), -1);
        EXPECT_TRUE(asideFiles().empty());
        EXPECT_EQ(errors(), std::vector<std::string>{"prefs: " + file.string() +
                                                     " holds values outside 32 bits (MoneyPrize = 4294967296, "
                                                     "SavedAge = -2147483649); those keys read as absent"});
        store.setInt("MoneyPrize", 1000);  // a fresh write replaces the stray row
    }
    log.clear();
    PrefsStore store;
    ASSERT_TRUE(store.open(file));
    EXPECT_EQ(store.getInt("MoneyPrize", 0), 1000);
    EXPECT_EQ(errors().size(), 1u);  // SavedAge is still out of range, and still only that key
}

TEST(AddClampedTest, SumsStopAtThe32BitLimits) {
    constexpr int32_t top = std::numeric_limits<int32_t>::max(), bottom = std::numeric_limits<int32_t>::min();
    constexpr int64_t huge = std::numeric_limits<int64_t>::max(), hugeDown = std::numeric_limits<int64_t>::min();
    const struct {
        int32_t value;
        int64_t change;
        int32_t sum;
    } cases[] = {
        {1200, 500, 1700},          {top, 500, top},         {top - 500, 500, top},  {top - 501, 500, top - 1},
        {bottom, -1, bottom},       {bottom, 500, bottom + 500}, {0, -50000, -50000}, {top, -50000, top - 50000},
        {top, huge, top},           {bottom, hugeDown, bottom},  {bottom, huge, top},  {top, hugeDown, bottom},
        {0, int64_t(top) + 1, top}, {-1, int64_t(bottom), bottom},
    };
    for (const auto& c : cases) EXPECT_EQ(addClamped(c.value, c.change), c.sum) << c.value << " + " << c.change;
}

TEST(PrintableKeyTest, KeysPrintOnOneLine) {
    // A backslash is doubled so that a key containing one cannot be confused with an escape. The
    // NUL case passes its length, 3 + 1 + 3 = 7, because a plain literal would stop at "nul".
    // Bytes of a UTF-8 letter pass through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"MoneyPrize", "MoneyPrize"},
        {"two\nlines", "two\\nlines"},
        {std::string("a\\b"), "a\\\\b"},
        {std::string("tab\tand\x7f"), "tab\\x09and\\x7F"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"Pr\xC3\xA4mie", "Pr\xC3\xA4mie"},
    };
    for (const auto& [key, printed] : cases) EXPECT_EQ(printableKey(key), printed) << key;
}

TEST_F(PrefsStoreTest, UnusableFolderKeepsValuesInMemoryOnly) {
    // A plain file where a folder is needed makes creating the parent impossible, even for root,
    // so this needs no permission tricks.
    writeBytes(dir / "plain-file", "x");
    fs::path impossible = dir / "plain-file" / "prefs.sqlite3";

    PrefsStore store;
    EXPECT_FALSE(store.open(impossible));
    EXPECT_FALSE(store.persistent());
    auto lines = errors();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("prefs: cannot create " + (dir / "plain-file").string() + " ("));
    EXPECT_TRUE(lines[0].ends_with("); progress is kept in memory only"));

    store.setInt("Mute", 1);
    EXPECT_EQ(store.getInt("Mute", 0), 1);
    EXPECT_EQ(errors().size(), 1u);  // said once, not on every write
    EXPECT_EQ(readBytes(dir / "plain-file"), "x");
}

}  // namespace
}  // namespace sky
