#include "platform/storage/files.h"

#include <dirent.h>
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
        // One write may take fewer bytes than asked: of 10 bytes the first call may store 4, and
        // the next then starts at offset 4 with 6 left.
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
bool entryStat(int dirFd, const char* name, struct stat& st) { return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0; }

// libc++ 14 (the browser build's) has no file_clock::from_sys/to_sys; its file clock counts
// from the Unix epoch, as the file system does.
#ifdef _LIBCPP_VERSION
fs::file_time_type fileTime(const struct timespec& t) {
    auto since = std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    return fs::file_time_type(std::chrono::duration_cast<fs::file_time_type::duration>(since));
}

std::chrono::nanoseconds sinceUnixEpoch(fs::file_time_type when) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
}
#else
fs::file_time_type fileTime(const struct timespec& t) {
    auto since = std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    return std::chrono::file_clock::from_sys(
        std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::duration_cast<std::chrono::nanoseconds>(since)));
}

std::chrono::nanoseconds sinceUnixEpoch(fs::file_time_type when) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::file_clock::to_sys(when).time_since_epoch());
}
#endif

struct timespec timespecOf(fs::file_time_type when) {
    auto ns = sinceUnixEpoch(when);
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
    // The length 3 is given because the set itself holds a NUL, at which a plain literal would
    // end.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Every operation opens files/ once, refusing a link, and works from that descriptor: a link
// swapped in for files/ after the open changes nothing we do.
Files::Folder::~Folder() {
    if (fd >= 0) ::close(fd);
}

Files::Folder Files::openFolder(std::string* error) const {
    Folder f;
    if (folder_.empty()) {
        fail(error, "no data folder");
        return f;
    }
    f.fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (f.fd >= 0) return f;
    if (errno == ENOENT) {
        f.missing = true;
    } else if (errno == ELOOP || errno == ENOTDIR) {
        fail(error, folder_.string() + " is not a folder (a link is not followed)");
    } else {
        fail(error, folder_.string() + ": " + std::strerror(errno));
    }
    return f;
}

bool Files::folderIsOurs(std::string* error) const {
    Folder f = openFolder(error);
    return f.fd >= 0 || f.missing;
}

fs::path Files::pathOf(const std::string& name) const {
    if (folder_.empty() || !isSingleElement(name) || !folderIsOurs()) return {};
    return folder_ / name;
}

bool Files::exists(const std::string& name) const {
    if (!isSingleElement(name)) return false;
    Folder f = openFolder();
    struct stat st {};
    return f.fd >= 0 && entryStat(f.fd, name.c_str(), st) && S_ISREG(st.st_mode);
}

bool Files::write(const std::string& name, std::span<const uint8_t> bytes, std::string* error) {
    if (!isSafeName(name)) return fail(error, "unsafe file name");
    ++changes_;
    Folder f = openFolder(error);
    if (f.fd < 0 && !f.missing) return false;
    if (f.missing) {
        std::error_code ec;
        fs::create_directories(folder_, ec);
        if (ec) return fail(error, "cannot create " + folder_.string() + ": " + ec.message());
        f = openFolder(error);
        if (f.fd < 0) return false;
    }

    // The temporary starts with '.', a form no safe name has, so it never collides with one.
    static std::atomic<unsigned> counter{0};
    fs::path target = folder_ / name;
    std::string temp = ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + name;
    // A new file or nothing: whatever a killed run (or anyone) left under the temporary's name,
    // a link or a FIFO included, is removed, never opened.
    ::unlinkat(f.fd, temp.c_str(), 0);
    int fd = ::openat(f.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return fail(error, "cannot write " + (folder_ / temp).string() + ": " + std::strerror(errno));
    bool ok = writeAll(fd, bytes);
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::renameat(f.fd, temp.c_str(), f.fd, name.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlinkat(f.fd, temp.c_str(), 0);
        return fail(error, "cannot write " + target.string() + ": " + std::strerror(savedErrno));
    }
    return true;
}

bool Files::remove(const std::string& name, std::string* error) {
    if (!isSingleElement(name)) return fail(error, "not a file name");
    ++changes_;
    Folder f = openFolder(error);
    if (f.fd < 0) return f.missing ? fail(error, "no such file") : false;
    // A link goes, never what it points at; a folder stays.
    if (::unlinkat(f.fd, name.c_str(), 0) != 0) return fail(error, errno == ENOENT ? "no such file" : std::strerror(errno));
    return true;
}

std::vector<FileEntry> Files::list() const {
    std::vector<FileEntry> out;
    Folder f = openFolder();
    if (f.fd < 0) return out;
    int listFd = ::dup(f.fd);  // closedir() closes the one it is given
    if (listFd < 0) return out;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return out;
    }
    while (struct dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // A link is listed with its own date, so the sweep removes it like any old file.
        if (!entryStat(f.fd, name.c_str(), st) || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
        out.push_back({name, folder_ / name, fileTime(st.st_mtim)});
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
    return out;
}

bool Files::setLastWriteTime(const std::string& name, fs::file_time_type when, std::string* error) {
    if (!isSingleElement(name)) return fail(error, "not a file name");
    ++changes_;
    Folder f = openFolder(error);
    if (f.fd < 0) return f.missing ? fail(error, "no such file: " + (folder_ / name).string()) : false;
    struct stat st {};
    if (!entryStat(f.fd, name.c_str(), st) || !S_ISREG(st.st_mode))
        return fail(error, "no such file: " + (folder_ / name).string());
    // Should it turn into a link since the check, the link's own date is set, not its target's.
    struct timespec times[2] = {{0, UTIME_OMIT}, timespecOf(when)};
    if (::utimensat(f.fd, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return fail(error, std::strerror(errno));
    return true;
}

}  // namespace sky
