/*
 * Decides where the backup of each file in a run goes: beside the file, or at the matching place
 * in a backup tree. ChooseBackups hands out names within one run and asks a check whether a name
 * is usable on disk; FolderBackupNames::Use answers that question from the folder's entries, which
 * it reads once per folder and keeps. A file that can get no backup has the reason put in its
 * choice, while a folder that cannot be read makes Use throw.
 */
#include "substitution/BackupNames.h"

#include "platform/Errors.h"
#include "substitution/RunPlan.h"

#include <algorithm>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <numeric>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// The name of `path` in its folder.
std::string NameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

} // namespace

bool IsBackupName(std::string_view name) {
    // The size test comes first because the subtraction would wrap round for a shorter name.
    return name.size() >= kBackupExtension.size() &&
           name.substr(name.size() - kBackupExtension.size()) == kBackupExtension;
}

// Only a dot after the last slash starts an extension: "a.d/notes" becomes "a.d/notes.bku",
// "a.d/notes.txt" the same. A name like ".profile" is cut to ".bku" alone.
std::string BackupPath(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return path.substr(0, dot) + std::string(kBackupExtension);
    return path + std::string(kBackupExtension);
}

std::vector<BackupChoice> ChooseBackups(const std::string& prefix,
                                        const std::vector<std::string>& names,
                                        const BackupNameCheck& check) {
    // Given in byte order whatever the order of the run, so that
    // "<name>.bku" is never the backup name of a file before it ("<name>.x"
    // sorts after "<name>" in the same folder).
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    std::vector<BackupChoice> choices(names.size());
    std::set<std::string> given;
    // Names are given in sorted order but stored at i, so the result lines up with `names`.
    for (std::size_t i : order) {
        const std::string path = prefix + names[i];
        const std::string candidates[] = {BackupPath(path), path + std::string(kBackupExtension)};
        BackupChoice& choice = choices[i];
        for (const std::string& candidate : candidates) {
            // With "a.txt" and "a.c", "a.c" sorts first and takes "a.bku"; "a.txt" then falls back
            // to "a.txt.bku".
            if (given.count(candidate))
                continue;
            const BackupNameUse use = check ? check(i, candidate) : BackupNameUse::Free;
            if (use == BackupNameUse::Foreign)
                continue;
            choice.path = candidate;
            choice.older = use == BackupNameUse::Own;
            break;
        }
        // A refused choice still carries a path, the first candidate, so callers must look at
        // `refused` before using it.
        if (choice.path.empty()) {
            choice.path = candidates[0];
            choice.refused = "バックアップ名 " + candidates[0] + " と " + candidates[1] +
                             " はどちらも他のファイルのものかもしれません";
            continue;
        }
        given.insert(choice.path);
    }
    return choices;
}

std::vector<BackupChoice> ChooseTreeBackups(const RunListing& listing,
                                            const std::shared_ptr<BackupTree>& tree) {
    std::vector<BackupChoice> choices(listing.size());
    for (std::size_t i = 0; i < listing.size(); ++i) {
        std::string relative = listing.names[i];
        if (relative.starts_with('/'))
            relative.erase(0, 1); // a listed file: its full path
        BackupChoice& choice = choices[i];
        choice.path = tree->PathOf(relative);
        choice.tree = tree;
        const std::size_t slash = relative.rfind('/');
        choice.folder = slash == std::string::npos ? "" : relative.substr(0, slash + 1);
        // Without a slash, npos + 1 wraps to 0 and the whole string is the name; "sub/a.txt"
        // splits into "sub/" and "a.txt".
        const std::string name = relative.substr(slash + 1);
        try {
            const FolderHandle folder = tree->Folder(choice.folder, false);
            struct stat info {};
            if (!folder ||
                ::fstatat(folder->fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // free, or the commit finds out
            // The link itself was examined, not its target, so a symbolic link is refused here
            // too.
            if (S_ISREG(info.st_mode))
                choice.older = true;
            else
                choice.refused = "バックアップ " + choice.path + " は通常のファイルではありません";
        } catch (const Exception& error) {
            // The error stays with this one file, and the loop goes on to the others.
            choice.refused = error.what();
        }
    }
    return choices;
}

// With no check passed, these names follow from the list alone and ignore what is on the disk.
std::vector<std::string> BackupPaths(const std::string& prefix,
                                     const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (BackupChoice& choice : ChooseBackups(prefix, names))
        paths.push_back(std::move(choice.path));
    return paths;
}

FolderBackupNames::FolderBackupNames(const RunListing& listing)
    : listing_(listing), folders_(std::make_unique<RunFolders>(listing)) {}

FolderBackupNames::~FolderBackupNames() = default;

BackupNameUse FolderBackupNames::Use(std::size_t i, const std::string& path) {
    const FileAt file = folders_->File(i);
    last_ = file.folder;
    const std::string name = NameOf(path);
    struct stat info {};
    if (::fstatat(file.at(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return BackupNameUse::Free; // or it cannot be looked at: the commit finds out
    // A folder, symbolic link or device under this name cannot be an older backup.
    if (!S_ISREG(info.st_mode))
        return BackupNameUse::Foreign;
    const std::size_t folder = listing_.folderOf[i];
    // Entries that appear in the folder after this first read are not seen by later calls.
    auto read = owners_.find(folder);
    if (read == owners_.end())
        read = owners_.emplace(folder, ReadOwners(file)).first;
    const auto owners = read->second.find(name);
    // If "a.txt" and "a.c" both exist, an "a.bku" on disk could come from either, so it is Foreign
    // to both, even when only one of them is in the run.
    if (owners != read->second.end())
        for (const std::string& owner : owners->second)
            if (owner != file.name)
                return BackupNameUse::Foreign;
    return BackupNameUse::Own;
}

// Maps each backup name to the entries it could belong to, under both naming forms that
// ChooseBackups tries.
FolderBackupNames::Owners FolderBackupNames::ReadOwners(const FileAt& at) {
    const std::string folder = at.path.substr(0, at.path.rfind('/') + 1);
    // Opens a descriptor of its own, because closedir closes the one it was given and the folder's
    // handle must stay open.
    const int fd = ::openat(at.at(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::unique_ptr<DIR, DirCloser> dir(fd >= 0 ? ::fdopendir(fd) : nullptr);
    if (!dir) {
        // Saved before close, which may change errno. A failed fdopendir leaves the descriptor to
        // be closed here.
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        throw InOutErrorFromErrno(err, folder);
    }
    Owners owners;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                throw InOutErrorFromErrno(errno, folder);
            break;
        }
        const std::string name = entry->d_name;
        // BackupPath("a.bku") is "a.bku" again, so a backup left in would count as its own rival
        // and turn Foreign for "a.txt".
        if (name == "." || name == ".." || IsBackupName(name))
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems do not report the entry type. If the stat fails as well, the name
        // counts as a possible owner, which can only make Use stricter.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder =
                ::fstatat(::dirfd(dir.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(info.st_mode);
        }
        if (isFolder)
            continue;
        // Whatever the entry is now, a run may have taken it as a file.
        owners[BackupPath(name)].push_back(name);
        // A name without a dot gives the same key twice; the repeated owner does not alter the
        // comparison in Use.
        owners[name + std::string(kBackupExtension)].push_back(name);
    }
    return owners;
}

} // namespace quillswap
