#include "substitution/BatchFiles.h"

#include "platform/Errors.h"
#include "substitution/RunBatch.h"

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace quillswap {
namespace {

constexpr std::string_view kBackupExtension = ".bku";

bool IsBackupName(std::string_view name) {
    return name.size() >= kBackupExtension.size() &&
           name.substr(name.size() - kBackupExtension.size()) == kBackupExtension;
}

} // namespace

std::vector<std::string> ListRunFiles(const std::string& prefix, const std::string& mask) {
    std::vector<std::string> names = ListMatchingFiles(prefix, mask);
    std::erase_if(names, [](const std::string& name) { return IsBackupName(name); });
    return names;
}

std::vector<std::string> BackupPaths(const std::string& prefix,
                                     const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    std::set<std::string> given;
    for (const std::string& name : names) {
        std::string path = BackupPath(prefix + name);
        if (given.count(path))
            // Names are listed in byte order, so "<name>.bku" is never the
            // backup name of an earlier file ("<name>.x" sorts after "<name>").
            path = prefix + name + std::string(kBackupExtension);
        given.insert(path);
        paths.push_back(std::move(path));
    }
    return paths;
}

void WriteBack(const std::string& path, std::string_view text, const FileStatus& status,
               const std::string* backupPath) {
    const bool writeProtected = IsReadOnly(path, status);
    if (!backupPath) {
        if (writeProtected) {
            // On a read-only file system the file is not to blame.
            if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EROFS)
                throw EFCreateError(path, EROFS);
            throw EFCreateError(path, ProtectedFileReason());
        }
        ReplaceFile(path, text, &status);
        return;
    }
    const BackupRequest backup{*backupPath, writeProtected};
    ReplaceFile(path, text, &status, &backup);
}

} // namespace quillswap
