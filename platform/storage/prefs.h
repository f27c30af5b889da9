// The preference store: string keys to 32-bit integers, kept in memory and written through to a
// SQLite file, one committed transaction per write. Depends on SQLite and the engine log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/core/service.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sky {

// Sorted by key, so listings read the same on every run.
using PrefsMap = std::map<std::string, int32_t, std::less<>>;

class PrefsStore {
public:
    PrefsStore();
    ~PrefsStore();
    PrefsStore(const PrefsStore&) = delete;
    PrefsStore& operator=(const PrefsStore&) = delete;

    // Opens (or creates) the file and its folders and loads every key. A file that is not a
    // sound prefs database is renamed to "<file>.damaged-<UTC time>" and a fresh one started.
    // A file that merely cannot be opened (permissions, a locked or missing sidecar, no file
    // descriptors) is left alone. A file that can be read but not written (a read-only file or
    // folder, a full disk) is left alone too, and what it holds is kept. Returns false when no
    // file can be written; the store then keeps values in memory only, after one error line. A
    // stored value outside 32 bits leaves that key absent.
    bool open(const std::filesystem::path& path);
    // Tries once more to save what is unsaved, waiting longer for a lock, then closes; names what
    // it could not save, a file that could only be read included.
    void close();

    // Keys are case-sensitive; `fallback` is returned when the key is absent.
    int32_t getInt(std::string_view key, int32_t fallback) const;
    // Durable before it returns. A write that meets another writer's lock waits kBusyTimeoutMs
    // for it; a failed write keeps the value in memory, logs an error and is retried with the
    // next write, by retryUnsaved and at close.
    void setInt(std::string_view key, int32_t value);
    // Saves every unsaved key in one transaction; true when none is left. Logs nothing.
    bool retryUnsaved(std::string* error = nullptr);

    static constexpr int kBusyTimeoutMs = 40;
    static constexpr int kCloseBusyTimeoutMs = 500;

    const PrefsMap& all() const { return values_; }
    const std::filesystem::path& path() const { return path_; }
    bool persistent() const { return db_ != nullptr; }
    // Keys whose latest value has not reached the file yet.
    const std::set<std::string, std::less<>>& unsaved() const { return unsaved_; }
    // Counts the writes made to the file, tried or done: a host mirroring the data folder
    // (the browser's storage) copies it when this moves.
    uint64_t writes() const { return writes_; }

private:
    enum class OpenResult { Ok, Damaged, ReadOnly, Failed };
    // ReadOnly and Immutable: the file as it is, for a session that cannot write it; Immutable
    // reads the file alone, for when even its log cannot be read.
    enum class OpenMode { Write, ReadOnly, Immutable };
    OpenResult tryOpen(std::string& why, OpenMode mode = OpenMode::Write);
    bool moveAside(const std::string& why);
    bool writeThrough(std::string_view key, int32_t value, std::string& why);
    bool upsert(std::string_view key, int32_t value, std::string& why);

    std::filesystem::path path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    int lastError_ = 0;  // SQLite's code for the last failed open
    PrefsMap values_;
    std::set<std::string, std::less<>> unsaved_;
    std::string readOnlyWhy_;  // why the file that was read cannot be written; empty otherwise
    uint64_t writes_ = 0;
};

// The engine's store, in `prefs.sqlite3` of the data folder (never inside its `files/`).
class Prefs : public Service {
public:
    explicit Prefs(Engine& engine);

    int32_t getInt(std::string_view key, int32_t fallback) const { return store_.getInt(key, fallback); }
    void setInt(std::string_view key, int32_t value) { store_.setInt(key, value); }
    const PrefsMap& all() const { return store_.all(); }

    PrefsStore& store() { return store_; }
    const PrefsStore& store() const { return store_; }

    // Unsaved keys are tried again this often (unscaled seconds), so a lock that goes away
    // costs nothing of the session.
    static constexpr double kRetrySeconds = 1.0;
    void beforeUpdate() override;

private:
    PrefsStore store_;
    double lastRetry_ = 0;
};

// A saved value plus a change, stopped at the 32-bit limits instead of wrapping round. Every sum
// of money goes through here, so a rich player's total stays the largest a key can hold.
int32_t addClamped(int32_t value, int64_t change);

// A key as one printable line: backslash, newline and other control bytes spelled out.
std::string printableKey(std::string_view key);

}  // namespace sky
