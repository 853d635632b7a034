#include "state/StateFolder.h"

#include "BuildInfo.h"
#include "platform/ShownPath.h"
#include "state/State.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

bool IsFolder(const std::string& directory) {
    struct stat info {};
    return ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p with mode 0700 for each folder made; true when the whole path is a
// folder afterwards.
bool MakeFolders(const std::string& directory) {
    for (std::size_t slash = directory.find('/', 1); slash != std::string::npos;
         slash = directory.find('/', slash + 1)) {
        const std::string prefix = directory.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return IsFolder(directory);
}

std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

} // namespace

// The kernel's own check covers permission bits, ACLs and read-only mounts,
// and is taken with the effective ids, as the later writes will be.
bool CanWriteFolder(const std::string& directory) {
    struct stat info {};
    return ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string UserStateDirectory(const StateFolderEnvironment& environment) {
    // As the shell's ${XDG_CONFIG_HOME:-...}: an empty value counts as unset.
    // The base directory rules ignore a relative value.
    if (environment.xdgConfigHome && environment.xdgConfigHome->starts_with('/'))
        return WithSlash(*environment.xdgConfigHome) + "quillswap/";
    const std::string home = HomeFolder(environment.home);
    if (home.empty())
        return {};
    return WithSlash(home) + ".config/quillswap/";
}

std::string HomeFolder(const std::optional<std::string>& home) {
    if (home && home->starts_with('/'))
        return *home;
    const passwd* entry = ::getpwuid(::getuid());
    const std::string recorded = entry && entry->pw_dir ? entry->pw_dir : "";
    return recorded.starts_with('/') ? recorded : std::string();
}

std::string HomeFolder() {
    return HomeFolder(Variable("HOME"));
}

bool IsInstalledProgram(const std::string& programDirectory,
                        const std::string& installBinDirectory) {
    char program[PATH_MAX], installed[PATH_MAX];
    return ::realpath(programDirectory.c_str(), program) != nullptr &&
           ::realpath(installBinDirectory.c_str(), installed) != nullptr &&
           std::string_view(program) == std::string_view(installed);
}

// The installed program shares its folder with every other program and every
// user, also when that folder can be written (running as root): its state
// belongs to the user.
StateFolderChoice ChooseStateFolder(const std::string& programDirectory,
                                    const StateFolderEnvironment& environment,
                                    const std::string& installBinDirectory) {
    if (!IsInstalledProgram(programDirectory, installBinDirectory) &&
        CanWriteFolder(programDirectory))
        return {programDirectory, true};
    const std::string user = UserStateDirectory(environment);
    if (!user.empty() && MakeFolders(user) && CanWriteFolder(user))
        return {user, true};
    return {!user.empty() && IsFolder(user) ? user : programDirectory, false};
}

StateFolderChoice ChooseStateFolder() {
    return ChooseStateFolder(StateDirectory(),
                             StateFolderEnvironment{Variable("XDG_CONFIG_HOME"), Variable("HOME")},
                             kInstallBinDirectory);
}

void RequireStateFolder(const std::string& directory) {
    struct stat info {};
    if (::stat(directory.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return;
        throw EStateError({ShownPath(directory) + " はフォルダではありません"});
    }
    if (errno == ENOENT)
        throw EStateError({"状態フォルダ " + ShownPath(directory) + " が見つかりません"});
    if (errno == ENOTDIR)
        throw EStateError({ShownPath(directory) + " はフォルダではありません"});
    throw EStateError({"状態フォルダ " + ShownPath(directory) + " を開けません"});
}

} // namespace quillswap
