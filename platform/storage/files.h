// Files in the persistent data folder's files/ subfolder (the house-ad image cache).
// Every name is checked to be one path element, so nothing can reach outside files/; new files
// take only the stricter isSafeName form. No link is followed: files/ itself must be a real
// folder, opened once per operation; a link inside it is neither a file that exists nor dated,
// and is listed (by its own date) and removed only as the link itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/service.h"

namespace sky {

struct FileEntry {
    std::string name;
    std::filesystem::path path;
    std::filesystem::file_time_type lastWrite;
};

class Files : public Service {
public:
    explicit Files(Engine& engine);

    // <data>/files, created on first write. Empty when the engine has no data folder.
    const std::filesystem::path& folder() const { return folder_; }
    // folder()/name, or an empty path when the name is not a single path element.
    std::filesystem::path pathOf(const std::string& name) const;

    // One file name that no tool or shell can take for something else: no '/', '\\', NUL or
    // other control byte, not starting with '.' (hidden, ".", "..", our temporaries) or '-'
    // (an option), at most kMaxNameBytes bytes (room left for the temporary's prefix).
    static constexpr size_t kMaxNameBytes = 200;
    static bool isSafeName(std::string_view name);
    // Not empty, not "." or "..", no '/', '\\' or NUL, at most 255 bytes.
    static bool isSingleElement(std::string_view name);

    bool exists(const std::string& name) const;
    // Whole file, written to a temporary name and renamed over the old one, so a kill never
    // leaves half a file under the real name.
    bool write(const std::string& name, std::span<const uint8_t> bytes, std::string* error = nullptr);
    bool remove(const std::string& name, std::string* error = nullptr);
    // Regular files and links directly in the folder (no subfolders), sorted by name, a link
    // with its own date; temporaries left by a killed write are listed too, so an age sweep
    // removes them in time.
    std::vector<FileEntry> list() const;
    bool setLastWriteTime(const std::string& name, std::filesystem::file_time_type when,
                          std::string* error = nullptr);
    // Counts the changes asked of the folder (writes, removals, dates): a host mirroring the
    // data folder copies it when this moves.
    uint64_t changes() const { return changes_; }

private:
    uint64_t changes_ = 0;
    // files/ opened as a folder, never through a link; fd -1 when it cannot be (missing: not
    // made yet).
    struct Folder {
        int fd = -1;
        bool missing = false;
        Folder() = default;
        Folder(Folder&& o) noexcept : fd(o.fd), missing(o.missing) { o.fd = -1; }
        Folder& operator=(Folder&& o) noexcept {
            std::swap(fd, o.fd);
            missing = o.missing;
            return *this;
        }
        ~Folder();
    };
    Folder openFolder(std::string* error = nullptr) const;
    // files/ is a folder (or not made yet), not a link or anything else planted in its place.
    bool folderIsOurs(std::string* error = nullptr) const;

    std::filesystem::path folder_;
};

}  // namespace sky
