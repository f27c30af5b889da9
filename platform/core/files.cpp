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

template <class Buffer>
Buffer readWhole(const std::filesystem::path& path, size_t maxBytes) {
    // Non-blocking open: a FIFO would otherwise wait for a writer before we can look at it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw std::runtime_error("cannot open the file");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw std::runtime_error("cannot open the file");
    if (!S_ISREG(st.st_mode)) throw std::runtime_error("not a regular file");
    if (uint64_t(st.st_size) > maxBytes) throw std::runtime_error("larger than " + std::to_string(maxBytes) + " bytes");
    Buffer out;
    out.resize(size_t(st.st_size));
    size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            if (out.size() >= maxBytes + 1) break;
            out.resize(std::min(maxBytes + 1, out.size() + 4096));  // the file may have grown
        }
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(std::string("cannot read the file: ") + std::strerror(errno));
        if (n == 0) break;
        got += size_t(n);
    }
    if (got > maxBytes) throw std::runtime_error("larger than " + std::to_string(maxBytes) + " bytes");
    out.resize(got);
    return out;
}

}  // namespace

std::vector<uint8_t> readRegularFile(const std::filesystem::path& path, size_t maxBytes) {
    return readWhole<std::vector<uint8_t>>(path, maxBytes);
}

std::string readRegularFileText(const std::filesystem::path& path, size_t maxBytes) {
    return readWhole<std::string>(path, maxBytes);
}

std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path, size_t maxBytes) {
    try {
        return readRegularFile(path, maxBytes);
    } catch (const std::runtime_error& e) {
        if (std::strcmp(e.what(), "cannot open the file") == 0) return std::nullopt;
        return std::vector<uint8_t>{};
    }
}

std::string assetNameError(std::string_view name) {
    if (name.empty()) return "no file is named";
    if (name.find('\0') != std::string_view::npos) return "a file name holds no NUL";
    if (name.front() == '/') return "an asset is named relative to the assets folder, not by an absolute path";
    for (const auto& part : std::filesystem::path(name))
        if (part == "..") return "an asset name stays inside the assets folder (no \"..\")";
    return "";
}

}  // namespace sky
