// A place for this user's sockets that no other user can reach, and who is
// at the other end of one. The window's second start hands its folder to the
// window already open through such a socket.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace quillswap {

// Whether `folder` is a folder of the calling user's own (not a link), that
// no one else may enter, read or write.
bool IsPrivateFolder(const std::string& folder);

// `$XDG_RUNTIME_DIR` when it is set and private (IsPrivateFolder); else
// `<temporary folder>/quillswap-<uid>`, made with only the user's access if
// it is missing, when it is private. None when there is no such place.
// Ends in '/'.
std::optional<std::string> PrivateRuntimeFolder();

// The user id of the process at the other end of the connected local socket
// `descriptor`; none when it cannot be told.
std::optional<uid_t> PeerUser(int descriptor);

} // namespace quillswap
