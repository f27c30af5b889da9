#include "platform/storage/files.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/core/engine.h"

namespace sky {
namespace fs = std::filesystem;

namespace {

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// Writes all of bytes to fd; false with errno set on failure. No fsync: it would stall the main
// thread on phone storage, and the rename alone keeps a killed process from leaving half a
// file under the real name. Power lost before the data reaches the disk can leave a short
// cache file, which fails to decode and is downloaded again.
bool writeAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// The entry itself, never what a link points at: a link planted in the folder must not let the
// game check, date, list or write a file outside it.
bool entryStat(const fs::path& p, struct stat& st) { return ::lstat(p.c_str(), &st) == 0; }

bool isPlainFile(const fs::path& p) {
    struct stat st {};
    return entryStat(p, st) && S_ISREG(st.st_mode);
}

fs::file_time_type fileTime(const struct timespec& t) {
    auto since = std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    return std::chrono::file_clock::from_sys(
        std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::duration_cast<std::chrono::nanoseconds>(since)));
}

struct timespec timespecOf(fs::file_time_type when) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::file_clock::to_sys(when).time_since_epoch());
    auto s = std::chrono::floor<std::chrono::seconds>(ns);
    struct timespec t {};
    t.tv_sec = time_t(s.count());
    t.tv_nsec = long((ns - s).count());
    return t;
}

}  // namespace

Files::Files(Engine& engine) : Service(engine) {
    fs::path data = engine.config().dataDir;
    if (data.empty()) data = defaultDataDir();
    if (!data.empty()) folder_ = data / "files";
}

bool Files::isSafeName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.' || name.front() == '-') return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    return true;
}

bool Files::isSingleElement(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool Files::folderIsOurs(std::string* error) const {
    if (folder_.empty()) return fail(error, "no data folder");
    struct stat st {};
    if (!entryStat(folder_, st)) return errno == ENOENT || fail(error, folder_.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return fail(error, folder_.string() + " is not a folder (a link is not followed)");
    return true;
}

fs::path Files::pathOf(const std::string& name) const {
    if (folder_.empty() || !isSingleElement(name) || !folderIsOurs()) return {};
    return folder_ / name;
}

bool Files::exists(const std::string& name) const {
    fs::path p = pathOf(name);
    return !p.empty() && isPlainFile(p);
}

bool Files::write(const std::string& name, std::span<const uint8_t> bytes, std::string* error) {
    if (!isSafeName(name)) return fail(error, "unsafe file name");
    if (!folderIsOurs(error)) return false;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return fail(error, "cannot create " + folder_.string() + ": " + ec.message());
    if (!folderIsOurs(error)) return false;

    // The temporary starts with '.', a form no safe name has, so it never collides with one.
    static std::atomic<unsigned> counter{0};
    fs::path target = folder_ / name;
    fs::path temp = folder_ / (".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + name);
    // A new file or nothing: whatever a killed run (or anyone) left under the temporary's name,
    // a link or a FIFO included, is removed, never opened.
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return fail(error, "cannot write " + temp.string() + ": " + std::strerror(errno));
    bool ok = writeAll(fd, bytes);
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(error, "cannot write " + target.string() + ": " + std::strerror(savedErrno));
    }
    return true;
}

bool Files::remove(const std::string& name, std::string* error) {
    fs::path p = pathOf(name);
    if (p.empty()) return fail(error, "not a file name");
    std::error_code ec;
    if (!fs::remove(p, ec) || ec) return fail(error, ec ? ec.message() : "no such file");
    return true;
}

std::vector<FileEntry> Files::list() const {
    std::vector<FileEntry> out;
    std::error_code ec;
    if (!folderIsOurs() || !fs::is_directory(folder_, ec)) return out;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (!entryStat(it->path(), st) || !S_ISREG(st.st_mode)) continue;  // links are not ours to date
        out.push_back({it->path().filename().string(), it->path(), fileTime(st.st_mtim)});
    }
    std::sort(out.begin(), out.end(), [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
    return out;
}

bool Files::setLastWriteTime(const std::string& name, fs::file_time_type when, std::string* error) {
    fs::path p = pathOf(name);
    if (p.empty()) return fail(error, "not a file name");
    if (!isPlainFile(p)) return fail(error, "no such file: " + p.string());
    // Should it turn into a link since the check, the link's own date is set, not its target's.
    struct timespec times[2] = {{0, UTIME_OMIT}, timespecOf(when)};
    if (::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return fail(error, std::strerror(errno));
    return true;
}

}  // namespace sky
