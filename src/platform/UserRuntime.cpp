/*
 * Finds a folder for sockets that only this user can reach, and asks the kernel who holds the
 * other end of one. XDG_RUNTIME_DIR is tried first, then a folder named after the user id under
 * TMPDIR or /tmp. Either is accepted only after IsPrivateFolder has looked at its type, owner and
 * mode.
 */
#include "platform/UserRuntime.h"

#include <cerrno>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {

bool IsPrivateFolder(const std::string& folder) {
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

std::optional<std::string> PrivateRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime)) {
        std::string folder = runtime;
        if (folder.back() != '/')
            folder += '/';
        return folder;
    }
    const char* temporary = std::getenv("TMPDIR");
    std::string folder = temporary && temporary[0] == '/' ? temporary : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    folder += "quillswap-" + std::to_string(::geteuid());
    // Another user may have made it first, or a link by that name: then it is
    // not ours and not taken.
    if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!IsPrivateFolder(folder))
        return std::nullopt;
    return folder + '/';
}

std::optional<uid_t> PeerUser(int descriptor) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    // The kernel notes these ids when the connection is made; a later change of the peer's user
    // does not show.
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

} // namespace quillswap
