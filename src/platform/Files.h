// File services of the core: listing a folder, reading a file whole and
// replacing a file's content without ever leaving it cut or missing.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quillswap {

// What a replaced file keeps of the file it replaces.
struct FileStatus {
    mode_t mode = 0; // permission bits only
    uid_t uid = 0;
    gid_t gid = 0;
};

// True when nobody may write the file: no write bit at all, or the current
// user has no write access.
bool IsReadOnly(const std::string& path, const FileStatus& status);

// The names of the regular, non-hidden files directly in `folder` whose names
// match the wildcard `mask` (fnmatch: `*`, `?`, `[...]`), sorted by bytes.
// A missing folder or a mask holding '/' gives no names; a folder that exists
// but cannot be read throws EInOutError.
std::vector<std::string> ListMatchingFiles(const std::string& folder, const std::string& mask);

enum class FollowLinks { No, Yes };

// The whole content of the regular file at `path`, in as few reads as the
// kernel allows. Anything that is not a regular file is refused, and so are
// symbolic links unless `follow` says otherwise. Throws EInOutError.
std::string ReadWholeFile(const std::string& path, FileStatus* status = nullptr,
                          FollowLinks follow = FollowLinks::No);

// Replaces (or creates) the file at `path` with exactly `content`.
// The content goes to a hidden temporary file in the same folder, which is
// then renamed over `path`; at no moment is `path` cut or missing.
// With `keep`, the new file gets its permission bits (and owner, where
// allowed); otherwise it is created as a new file under the umask.
// With `backupPath`, the previous content is kept under that name first,
// unless an entry of that name already exists; a backup that cannot be made
// is not an error. On any failure the temporary file is removed.
// Throws EFCreateError when the file cannot be created or replaced,
// EWriteError when the content cannot be written whole.
void ReplaceFile(const std::string& path, std::string_view content,
                 const FileStatus* keep = nullptr, const std::string* backupPath = nullptr);

// The prefix of the hidden temporary files that ReplaceFile makes.
inline constexpr std::string_view kTemporaryPrefix = ".quillswap-";

} // namespace quillswap
