#include "substitution/FileList.h"

#include "platform/Errors.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace quillswap {
namespace {

struct FreeDeleter {
    void operator()(char* text) const noexcept { std::free(text); }
};

// The path with its folder resolved by realpath; the file's own name stays.
std::string WithRealFolder(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::unique_ptr<char, FreeDeleter> real(::realpath(folder.c_str(), nullptr));
    if (!real)
        throw InOutErrorFromErrno(errno, path);
    std::string resolved = real.get();
    if (resolved.back() != '/')
        resolved += '/';
    return resolved + name;
}

bool IsBackupName(const std::string& path) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".bku") == 0;
}

} // namespace

std::vector<std::string> SplitFileList(std::string_view text, bool nulSeparated) {
    const char separator = nulSeparated ? '\0' : '\n';
    std::vector<std::string> paths;
    while (!text.empty()) {
        const auto end = text.find(separator);
        if (end != 0)
            paths.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return paths;
}

std::vector<std::string> ListedRunFiles(const std::vector<std::string>& paths) {
    std::vector<std::string> files;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const std::string& path : paths) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            throw InOutErrorFromErrno(errno, path);
        if (!S_ISREG(info.st_mode))
            throw InOutErrorFromErrno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, path);
        if (IsBackupName(path) || !seen.insert({info.st_dev, info.st_ino}).second)
            continue;
        files.push_back(WithRealFolder(path));
    }
    return files;
}

} // namespace quillswap
