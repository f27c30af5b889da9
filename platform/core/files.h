// Reading a file whole, safely: the one reader for every file the game reads from its assets
// (scenes, prefabs, height maps, fonts), and the rule that keeps an asset name inside the assets.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sky {

// Why a file could not be read; what() is the reason as shown to people, kind() is for code.
class FileError : public std::runtime_error {
public:
    enum class Kind { Open, NotRegular, TooLarge, Read };
    FileError(Kind kind, const std::string& what, int sysError = 0)
        : std::runtime_error(what), kind_(kind), sysError_(sysError) {}
    Kind kind() const { return kind_; }
    int sysError() const { return sysError_; }  // errno of a failed open or read, else 0

private:
    Kind kind_;
    int sysError_;
};

enum class FileLinks { Follow, Refuse };  // Refuse: a link as the last element is not opened

// The file's bytes: a regular file only, opened without blocking (a FIFO, device or folder is
// refused at once instead of waiting for a writer or reading for ever), at most `maxBytes` (a
// file that grows while it is read is cut off there and refused). Throws FileError with the
// reason: "cannot open the file", "not a regular file", "larger than N bytes" or "cannot read
// the file: ...". A relative path is taken from `dirFd` when one is given.
std::vector<uint8_t> readRegularFile(const std::filesystem::path& path, size_t maxBytes,
                                     FileLinks links = FileLinks::Follow, int dirFd = AT_FDCWD);
std::string readRegularFileText(const std::filesystem::path& path, size_t maxBytes);

// The two halves of that read, for a caller that must refuse at once but reads later: the open
// and its checks (a descriptor the caller closes), then the read of what was opened.
int openRegularFile(const std::filesystem::path& path, size_t maxBytes, FileLinks links = FileLinks::Follow,
                    int dirFd = AT_FDCWD);
std::vector<uint8_t> readOpenedFile(int fd, size_t maxBytes);

// The same read for callers that only need to know whether it worked: nullopt when the file
// cannot be opened; no bytes when it is no fit (not a regular file, larger than `maxBytes`, a
// read that fails), so the caller refuses it as it refuses an empty file.
std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path, size_t maxBytes);

// Why an asset name that a scene gives cannot name a file under the assets folder, or empty
// when it can: it is empty, holds a NUL (the file system would read only what comes before
// it), is absolute, or has a ".." element. Links inside the assets are followed: the assets
// are ours, the scene's text is not.
std::string assetNameError(std::string_view name);

}  // namespace sky
