// Saving through symbolic links: a rule or settings file kept elsewhere (in a
// dotfiles repository, say) and linked into the state folder stays linked,
// and the file it points to is the one replaced.
#pragma once

#include <string>
#include <string_view>

namespace quillswap {

// The path that a write to `path` should replace: `path` itself unless it is
// a symbolic link, else the end of the chain of links, which need not exist
// yet. A chain that loops or runs too long gives `path`.
std::string LinkTarget(const std::string& path);

// Replaces the file that `path` names, or that its links lead to, with
// `content` (see ReplaceFile): synced, then renamed over it, then its folder
// synced; an existing file keeps its permission bits, so that a file kept
// private stays private. Throws as ReplaceFile does.
void ReplaceThroughLinks(const std::string& path, std::string_view content);

} // namespace quillswap
