#include "state/LinkTarget.h"

#include "platform/FileReplacement.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

// As the kernel allows when it follows links in a path.
constexpr int kMostLinks = 40;

// State files and rule sets are small and hold what the user typed: they are
// always on the disk before they take their name, whatever a run is told
// about its own files, so that a power cut leaves the old file or the new
// one, never an empty one.
constexpr ReplacementOptions kDurable{.sync = true, .keepModified = false};

} // namespace

std::string LinkTarget(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        // readlink cuts a long target off without an error, so a result that fills the buffer
        // counts as a failure.
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
            return path;
        target.resize(static_cast<std::size_t>(length));
        // A relative target starts from the link's own folder: a link log/a.txt to ../b.txt gives
        // log/../b.txt.
        if (target.front() != '/') {
            const std::size_t slash = current.rfind('/');
            target = (slash == std::string::npos ? "" : current.substr(0, slash + 1)) + target;
        }
        current = std::move(target);
    }
    return path;
}

void ReplaceThroughLinks(const std::string& path, std::string_view content) {
    const std::string target = LinkTarget(path);
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        const FileStatus keep{info.st_mode & 07777, info.st_uid, info.st_gid};
        ReplaceFile(target, content, &keep, nullptr, kDurable);
    } else {
        ReplaceFile(target, content, nullptr, nullptr, kDurable);
    }
}

} // namespace quillswap
