#include "platform/storage/prefs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>

#include "platform/core/log.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {
namespace fs = std::filesystem;

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs statements on a database through a plain connection of its own.
void execSql(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(code, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

class PrefsStoreTest : public ::testing::Test {
protected:
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& line : log.lines())
            if (line.level == LogLevel::Error) out.push_back(line.text);
        return out;
    }

    // Files beside the database whose names start with "prefs.sqlite3.damaged-".
    std::vector<fs::path> asideFiles() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().starts_with("prefs.sqlite3.damaged-") &&
                !entry.path().string().ends_with("-wal") && !entry.path().string().ends_with("-shm"))
                out.push_back(entry.path());
        std::sort(out.begin(), out.end());
        return out;
    }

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
    for (const auto& [key, value] : cases) EXPECT_EQ(store.getInt(key, 99), value) << "key '" << key << "'";
}

TEST_F(PrefsStoreTest, CreatesMissingFolders) {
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
};

// Writes a real prefs file, then returns its bytes (checkpointed on close, no WAL left).
std::string healthyDatabaseBytes(const fs::path& file, size_t padding = 0) {
    {
        PrefsStore store;
        store.open(file);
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
        {"value outside 32 bits",
         [](const fs::path& f) {
             healthyDatabaseBytes(f);
             execSql(f, "INSERT INTO prefs VALUES('MoneyPrize', 4294967296)");
         }},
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
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    store.setInt("CarNo", 2);  // unchanged: does not touch the file, so cannot fail
    EXPECT_TRUE(errors().empty());

    store.setInt("MoneyPrize", 500);
    EXPECT_EQ(store.getInt("MoneyPrize", 0), 500);
    EXPECT_EQ(errors(), std::vector<std::string>{"prefs: cannot save MoneyPrize = 500 (database is locked); "
                                                 "it is kept in memory and saved with the next write"});
    store.setInt("MoneyPrize", 500);  // same value, but not on disk yet: tried again
    EXPECT_EQ(errors().size(), 2u);
    EXPECT_EQ(store.unsaved().count("MoneyPrize"), 1u);

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    store.setInt("LevelNo", 4);
    EXPECT_TRUE(store.unsaved().empty());
    EXPECT_EQ(errors().size(), 2u);

    store.close();
    ASSERT_TRUE(store.open(file));
    EXPECT_EQ(store.all(), (PrefsMap{{"CarNo", 2}, {"LevelNo", 4}, {"MoneyPrize", 500}}));
}

TEST_F(PrefsStoreTest, UnusableFolderKeepsValuesInMemoryOnly) {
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
