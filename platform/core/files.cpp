/*
 * Opens regular files and reads them whole into memory under a byte cap. openRegularFile does the
 * open and the checks, readFrom fills a vector or a string from the descriptor, and readWhole
 * joins the two. Failures travel up as FileError, which readFileBytes turns into return values.
 * assetNameError stands apart: it judges only the text of a name and does not touch the disk.
 */
#include "platform/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sky {

namespace {

struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
};

std::string tooLarge(size_t maxBytes) { return "larger than " + std::to_string(maxBytes) + " bytes"; }

// The buffer may reach maxBytes + 1, and a byte landing there proves the file is over the cap.
// With a cap of 10, a 10-byte file fills the buffer, which grows to 11, and the next read returns
// 0; an eleventh byte makes got 11 and throws.
template <class Buffer>
Buffer readFrom(int fd, size_t maxBytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw FileError(FileError::Kind::Read, std::string("cannot read the file: ") + std::strerror(errno), errno);
    Buffer out;
    out.resize(size_t(std::min<uint64_t>(uint64_t(std::max<off_t>(st.st_size, 0)), maxBytes)));
    size_t got = 0;
    for (;;) {
        // There must be room before each read: a read of length 0 returns 0 and would pass for the
        // end of the file.
        if (got == out.size()) {
            if (out.size() >= maxBytes + 1) break;
            out.resize(std::min(maxBytes + 1, out.size() + 4096));  // the file may have grown
        }
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError(FileError::Kind::Read, std::string("cannot read the file: ") + std::strerror(errno), errno);
        if (n == 0) break;
        got += size_t(n);
    }
    if (got > maxBytes) throw FileError(FileError::Kind::TooLarge, tooLarge(maxBytes));
    out.resize(got);
    return out;
}

template <class Buffer>
Buffer readWhole(const std::filesystem::path& path, size_t maxBytes, FileLinks links, int dirFd) {
    int fd = openRegularFile(path, maxBytes, links, dirFd);
    // Made only after the open succeeded: openRegularFile closes its own descriptor when it
    // throws.
    Closer closer{fd};
    return readFrom<Buffer>(fd, maxBytes);
}

}  // namespace

int openRegularFile(const std::filesystem::path& path, size_t maxBytes, FileLinks links, int dirFd) {
    // Non-blocking open: a FIFO would otherwise wait for a writer before we can look at it.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == FileLinks::Refuse ? O_NOFOLLOW : 0);
    int fd = ::openat(dirFd, path.c_str(), flags);
    if (fd < 0) throw FileError(FileError::Kind::Open, "cannot open the file", errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close() may overwrite errno, so it is kept first.
        int e = errno;
        ::close(fd);
        throw FileError(FileError::Kind::Open, "cannot open the file", e);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FileError(FileError::Kind::NotRegular, "not a regular file");
    }
    if (uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        throw FileError(FileError::Kind::TooLarge, tooLarge(maxBytes));
    }
    return fd;
}

// Starts at the descriptor's current offset and leaves it open, so a second call without a seek
// gets only what follows the first.
std::vector<uint8_t> readOpenedFile(int fd, size_t maxBytes) { return readFrom<std::vector<uint8_t>>(fd, maxBytes); }

std::vector<uint8_t> readRegularFile(const std::filesystem::path& path, size_t maxBytes, FileLinks links, int dirFd) {
    return readWhole<std::vector<uint8_t>>(path, maxBytes, links, dirFd);
}

std::string readRegularFileText(const std::filesystem::path& path, size_t maxBytes) {
    return readWhole<std::string>(path, maxBytes, FileLinks::Follow, AT_FDCWD);
}

std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path, size_t maxBytes) {
    try {
        return readRegularFile(path, maxBytes);
    } catch (const FileError& e) {
        if (e.kind() == FileError::Kind::Open) return std::nullopt;
        return std::vector<uint8_t>{};
    }
}

std::string assetNameError(std::string_view name) {
    if (name.empty()) return "no file is named";
    if (name.find('\0') != std::string_view::npos) return "a file name holds no NUL";
    if (name.front() == '/') return "an asset is named relative to the assets folder, not by an absolute path";
    // Whole elements are compared: "a..b" passes, while "a/../b" is refused although it would end
    // up inside.
    for (const auto& part : std::filesystem::path(name))
        if (part == "..") return "an asset name stays inside the assets folder (no \"..\")";
    return "";
}

}  // namespace sky
