// Saving through symbolic links: a rule or settings file kept elsewhere (in a
// dotfiles repository, say) and linked into the state folder stays linked,
// and the file it points to is the one replaced.
#pragma once

#include <string>

namespace quillswap {

// The path that a write to `path` should replace: `path` itself unless it is
// a symbolic link, else the end of the chain of links, which need not exist
// yet. A chain that loops or runs too long gives `path`.
std::string LinkTarget(const std::string& path);

} // namespace quillswap
