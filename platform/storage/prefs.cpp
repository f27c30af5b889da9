#include "platform/storage/prefs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <limits>
#include <system_error>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace sky {
namespace fs = std::filesystem;

namespace {

// Compared letter for letter with the stored schema: anything else is not our file.
constexpr const char* kCreateTable =
    "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) STRICT, WITHOUT ROWID";

// Files SQLite keeps beside the database; a stale one must never meet a fresh database.
constexpr const char* kSidecars[] = {"-wal", "-shm", "-journal"};

std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return text;
}

// Only these say that the bytes are not a sound database. Anything else (CANTOPEN, IOERR, BUSY,
// READONLY, NOMEM) is about reaching the file, which may well be intact and must stay put.
bool isDamage(int code) {
    // Extended codes carry the primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
    // 0xff gives 11, SQLITE_CORRUPT.
    int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// A path as the path part of a file: URI, every byte that could end or change it escaped.
std::string uriPath(const fs::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') out += char(c);
        else out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

// Owns one prepared statement for a scope. The constructor only records the result, so check code
// before stepping. Leaving the scope finalizes the statement, which ends its read; the journal
// mode change later in tryOpen needs that.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    int code = SQLITE_OK;
    Statement(sqlite3* db, const char* sql) { code = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
};

}  // namespace

PrefsStore::PrefsStore() = default;

PrefsStore::~PrefsStore() { close(); }

void PrefsStore::close() {
    auto sayUnsaved = [&](const std::string& why) {
        std::string keys;
        for (const std::string& key : unsaved_)
            keys += (keys.empty() ? "" : ", ") + printableKey(key) + " = " + std::to_string(values_.find(key)->second);
        Log::error("prefs: could not save " + keys + " before closing (" + why + ")");
    };
    if (db_ && upsert_ && !unsaved_.empty()) {
        sqlite3_busy_timeout(db_, kCloseBusyTimeoutMs);
        std::string why;
        if (!retryUnsaved(&why)) sayUnsaved(why);
    } else if (!db_ && !readOnlyWhy_.empty() && !unsaved_.empty()) {
        sayUnsaved(readOnlyWhy_);
    }
    unsaved_.clear();
    readOnlyWhy_.clear();
    sqlite3_finalize(upsert_);
    upsert_ = nullptr;
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool PrefsStore::open(const fs::path& path) {
    close();
    path_ = path;
    values_.clear();
    unsaved_.clear();

    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (ec) {
        Log::error("prefs: cannot create " + path.parent_path().string() + " (" + ec.message() +
                   "); progress is kept in memory only");
        return false;
    }

    std::string why;
    OpenResult result = tryOpen(why);
    if (result == OpenResult::Damaged) {
        if (!moveAside(why)) return false;
        result = tryOpen(why);
    }
    // A file that cannot be opened for writing (a read-only folder, a full disk) may still be
    // read; another writer's lock is no reason to read past it.
    int primary = lastError_ & 0xff;
    if (result == OpenResult::Failed && primary != SQLITE_BUSY && primary != SQLITE_LOCKED &&
        fs::is_regular_file(path_, ec)) {
        std::string readWhy;
        if (tryOpen(readWhy, OpenMode::ReadOnly) == OpenResult::ReadOnly) {
            result = OpenResult::ReadOnly;
        } else {
            // The file alone, as it is on disk, is older than a log that holds anything: it is
            // read alone only when there is no such log, else older progress would be played as
            // the latest.
            fs::path wal = path_.string() + "-wal";
            std::error_code walError;
            bool hasLog = fs::is_regular_file(wal, walError) && fs::file_size(wal, walError) != 0;
            std::string ignored;
            if (hasLog) why += "; the latest progress, in " + wal.string() + ", cannot be read (" + readWhy + ")";
            else if (tryOpen(ignored, OpenMode::Immutable) == OpenResult::ReadOnly) result = OpenResult::ReadOnly;
        }
    }
    if (result == OpenResult::ReadOnly) {
        close();  // keeps what was read
        Log::error("prefs: cannot write " + path.string() + " (" + why + "); progress is kept in memory only");
        readOnlyWhy_ = why;  // what is set from now on is named at close
        return false;
    }
    if (result != OpenResult::Ok) {
        close();
        values_.clear();
        Log::error("prefs: cannot open " + path.string() + " (" + why + "); progress is kept in memory only");
        return false;
    }
    return true;
}

PrefsStore::OpenResult PrefsStore::tryOpen(std::string& why, OpenMode mode) {
    const bool readOnly = mode != OpenMode::Write;
    close();
    values_.clear();
    lastError_ = SQLITE_OK;

    std::error_code ec;
    auto status = fs::status(path_, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        why = "not a regular file";
        return OpenResult::Damaged;
    }

    // Read only, the log beside the file is read with it (it holds the latest writes of a run
    // that was killed); immutable, the file is taken alone as it is on disk and nothing beside
    // it is touched.
    int code = readOnly ? sqlite3_open_v2(("file:" + uriPath(path_) + (mode == OpenMode::Immutable ? "?immutable=1" : "?mode=ro")).c_str(),
                                          &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
                        : sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (db_) sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    auto fail = [&](int failed) {
        lastError_ = failed;
        why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(failed);
        bool present = fs::symlink_status(path_, ec).type() != fs::file_type::not_found;
        return present && isDamage(failed) ? OpenResult::Damaged : OpenResult::Failed;
    };
    auto exec = [&](const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); };
    if (code != SQLITE_OK) return fail(code);
    sqlite3_extended_result_codes(db_, 1);
    // Our file holds one table and nothing that runs code; should the schema check ever miss
    // something, a trigger or view still never runs.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    if ((code = exec("PRAGMA synchronous=FULL")) != SQLITE_OK) return fail(code);

    // Nothing is written before the file is known to be ours, so a foreign one goes aside as it was.
    {
        Statement check(db_, "PRAGMA quick_check");
        if (check.code != SQLITE_OK) return fail(check.code);
        if ((code = sqlite3_step(check.stmt)) != SQLITE_ROW) return fail(code);
        std::string verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.stmt, 0));
        if (verdict != "ok") {
            why = verdict;
            return OpenResult::Damaged;
        }
    }

    // The file is ours only if its whole schema is: a trigger, view or index beside our table
    // could change what a write does.
    bool hasTable = false;
    {
        Statement schema(db_, "SELECT type, name, sql FROM sqlite_schema");
        if (schema.code != SQLITE_OK) return fail(schema.code);
        while ((code = sqlite3_step(schema.stmt)) == SQLITE_ROW) {
            auto text = [&](int column) {
                auto p = reinterpret_cast<const char*>(sqlite3_column_text(schema.stmt, column));
                return std::string(p ? p : "");
            };
            std::string type = text(0), name = text(1);
            if (type != "table" || name != "prefs" || text(2) != kCreateTable) {
                why = "unexpected " + type + " " + printableKey(name);
                return OpenResult::Damaged;
            }
            hasTable = true;
        }
        if (code != SQLITE_DONE) return fail(code);
    }

    if (hasTable) {
        Statement rows(db_, "SELECT key, value FROM prefs");
        if (rows.code != SQLITE_OK) return fail(rows.code);
        std::vector<std::string> dropped;
        while ((code = sqlite3_step(rows.stmt)) == SQLITE_ROW) {
            auto key = reinterpret_cast<const char*>(sqlite3_column_text(rows.stmt, 0));
            int bytes = sqlite3_column_bytes(rows.stmt, 0);
            sqlite3_int64 value = sqlite3_column_int64(rows.stmt, 1);
            std::string name(key, size_t(bytes));
            // One stray value costs that key, not the rest of the progress; its row stays until
            // the key is written again.
            if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
                dropped.push_back(printableKey(name) + " = " + std::to_string(value));
                continue;
            }
            values_.emplace(std::move(name), int32_t(value));
        }
        if (code != SQLITE_DONE) return fail(code);
        if (!dropped.empty()) {
            std::string list;
            for (const std::string& d : dropped) list += (list.empty() ? "" : ", ") + d;
            Log::error("prefs: " + path_.string() + " holds values outside 32 bits (" + list +
                       "); those keys read as absent");
        }
    }

    // From here on the file is written. When it cannot be (a read-only file or folder, a full
    // disk), what was read is still played with.
    if (readOnly) return OpenResult::ReadOnly;
    auto cannotWrite = [&](int failed) {
        OpenResult result = fail(failed);
        return result == OpenResult::Damaged ? result : OpenResult::ReadOnly;
    };
    if (sqlite3_db_readonly(db_, "main") == 1) {
        why = "the file is read-only";
        return OpenResult::ReadOnly;
    }
    // WAL with a full sync per commit: a write is on disk when setInt returns, and a kill at any
    // moment leaves either the old or the new value.
    if ((code = exec("PRAGMA journal_mode=WAL")) != SQLITE_OK) return cannotWrite(code);
    if (!hasTable && (code = exec(kCreateTable)) != SQLITE_OK) return cannotWrite(code);

    code = sqlite3_prepare_v3(db_,
                              "INSERT INTO prefs(key, value) VALUES(?1, ?2) "
                              "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                              -1, SQLITE_PREPARE_PERSISTENT, &upsert_, nullptr);
    if (code != SQLITE_OK) return cannotWrite(code);
    return OpenResult::Ok;
}

bool PrefsStore::moveAside(const std::string& why) {
    close();
    std::string base = path_.string() + ".damaged-" + utcStamp();
    std::string aside = base;
    std::error_code ec;
    // Names taken in the same second get -2, then -3. symlink_status does not follow links, so a
    // dangling link also counts as taken.
    for (int n = 2; fs::symlink_status(aside, ec).type() != fs::file_type::not_found; ++n)
        aside = base + "-" + std::to_string(n);

    fs::rename(path_, aside, ec);
    if (ec) {
        Log::error("prefs: " + path_.string() + " is damaged (" + why + ") and cannot be moved aside (" +
                   ec.message() + "); progress is kept in memory only");
        return false;
    }
    for (const char* suffix : kSidecars) {
        std::string sidecar = path_.string() + suffix;
        if (fs::symlink_status(sidecar, ec).type() == fs::file_type::not_found) continue;
        // The suffix goes onto the new name too, so the database set aside keeps its own journal;
        // one that cannot move is deleted.
        fs::rename(sidecar, aside + suffix, ec);
        if (ec) fs::remove(sidecar, ec);
    }
    Log::error("prefs: " + path_.string() + " is damaged (" + why + "); moved it aside to " + aside +
               " and started fresh");
    return true;
}

int32_t PrefsStore::getInt(std::string_view key, int32_t fallback) const {
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

void PrefsStore::setInt(std::string_view key, int32_t value) {
    auto it = values_.find(key);
    if (it != values_.end()) {
        if (it->second == value && !unsaved_.contains(key)) return;
        it->second = value;
    } else {
        values_.emplace(std::string(key), value);
    }
    if (!db_) {  // opening already said that nothing is saved
        if (!readOnlyWhy_.empty()) unsaved_.emplace(key);  // named at close: the file held what came before
        return;
    }

    std::string why;
    if (writeThrough(key, value, why)) return;
    unsaved_.emplace(key);
    Log::error("prefs: cannot save " + printableKey(key) + " = " + std::to_string(value) + " (" + why +
               "); it is kept in memory and tried again");
}

bool PrefsStore::retryUnsaved(std::string* error) {
    if (unsaved_.empty()) return true;
    if (!db_ || !upsert_) return false;
    std::string why;
    auto first = unsaved_.begin();
    // Naming the first key is enough, as writeThrough adds the rest of unsaved_ to the same
    // transaction.
    if (writeThrough(*first, values_.find(*first)->second, why)) return true;
    if (error) *error = why;
    return false;
}

bool PrefsStore::upsert(std::string_view key, int32_t value, std::string& why) {
    sqlite3_bind_text(upsert_, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(upsert_, 2, value);
    int code = sqlite3_step(upsert_);
    ++writes_;
    sqlite3_reset(upsert_);
    sqlite3_clear_bindings(upsert_);
    if (code == SQLITE_DONE) return true;
    why = sqlite3_errmsg(db_);
    return false;
}

bool PrefsStore::writeThrough(std::string_view key, int32_t value, std::string& why) {
    if (unsaved_.empty()) return upsert(key, value, why);  // autocommit: its own transaction

    // Earlier failed writes go into the same transaction, so none is lost once the disk recovers.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        why = sqlite3_errmsg(db_);
        return false;
    }
    bool ok = upsert(key, value, why);
    for (auto pending = unsaved_.begin(); ok && pending != unsaved_.end(); ++pending)
        if (*pending != key) ok = upsert(*pending, values_.find(*pending)->second, why);
    if (ok && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        why = sqlite3_errmsg(db_);
        ok = false;
    }
    if (!ok) {
        // On some errors, such as a full disk, SQLite may have rolled back already; autocommit is
        // on again then and a second ROLLBACK would fail.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    // This comes last: retryUnsaved passes a key that lives inside unsaved_, so clearing sooner
    // would leave key dangling.
    unsaved_.clear();
    return true;
}

Prefs::Prefs(Engine& engine) : Service(engine) {
    fs::path data = engine.config().dataDir;
    if (data.empty()) data = defaultDataDir();
    if (data.empty()) {
        Log::error("prefs: no data folder; progress is kept in memory only");
        return;
    }
    store_.open(data / "prefs.sqlite3");
}

void Prefs::beforeUpdate() {
    if (store_.unsaved().empty()) return;
    double now = engine().clock().unscaledTime;
    if (now - lastRetry_ < kRetrySeconds) return;
    // Set before the attempt, so a failing save also waits a full second: after a try at 10.0 the
    // next comes no earlier than 11.0.
    lastRetry_ = now;
    store_.retryUnsaved();
}

int32_t addClamped(int32_t value, int64_t change) {
    // Clamping the change first keeps the sum itself inside 64 bits.
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    change = std::clamp(change, lo - hi, hi - lo);
    return int32_t(std::clamp(int64_t(value) + change, lo, hi));
}

// Backslash is doubled so that an escape cannot be confused with the key's own text. Byte 0x1B
// becomes \x1B, from 0x1B >> 4 = 1 and 0x1B & 15 = 11, the digit B; bytes from 0x80 up pass
// unchanged, which keeps UTF-8 text readable.
std::string printableKey(std::string_view key) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : key) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c < 0x20 || c == 0x7f) out += {'\\', 'x', hex[c >> 4], hex[c & 15]};
        else out += char(c);
    }
    return out;
}

}  // namespace sky
