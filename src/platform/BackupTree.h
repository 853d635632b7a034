// A folder of the backups' own, in which each file's backup keeps the path
// that the file has in its tree: <backups>/sub/a.txt for <folder>/sub/a.txt.
#pragma once

#include "platform/Files.h"

#include <map>
#include <mutex>
#include <string>

namespace quillswap {

class BackupTree {
public:
    // The folder `path`, as the user named it (links on the way followed:
    // the user chose them), made when missing; nothing is made before the
    // first Folder(..., true).
    explicit BackupTree(std::string path);

    // The path of the backup of the file whose path in its tree is
    // `relative` (no leading '/').
    std::string PathOf(const std::string& relative) const { return top_ + relative; }

    // The folder `relative` (empty or ending in '/') below the top, held
    // open; each step is opened without following a link and must be a
    // folder of this user's own, so that no link or folder planted by
    // another user sends a backup elsewhere. With `make`, missing folders
    // are made (under the umask); without, a missing one (the top among
    // them) gives null. Safe on
    // any thread. Throws EFolderError for a step that is no folder (a link
    // among them), EInOutError for one of another user ("フォルダ %s は別の
    // ユーザーのものです") or one that cannot be opened or made.
    FolderHandle Folder(const std::string& relative, bool make);

private:
    std::string top_; // ending in '/'
    std::mutex mutex_;
    std::map<std::string, FolderHandle> open_; // by relative path, "" the top
};

} // namespace quillswap
