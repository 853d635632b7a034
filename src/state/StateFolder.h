// Where the rules and settings live: beside the program when its folder can
// be written and it is not the installed program, else in the user's
// configuration folder.
#pragma once

#include <optional>
#include <string>

namespace quillswap {

struct StateFolderChoice {
    std::string directory; // ends in '/'
    // False when neither the program's folder nor the user's folder can be
    // written: whatever is typed will not be kept.
    bool writable = true;
};

// The environment values the choice depends on; nullopt for an unset
// variable.
struct StateFolderEnvironment {
    std::optional<std::string> xdgConfigHome;
    std::optional<std::string> home;
};

// The program's folder `programDirectory` (ending in '/') when it can be
// written and is not `installBinDirectory` (the folder `make install` puts
// the programs in; both compared with symbolic links resolved; empty for
// none); otherwise `${XDG_CONFIG_HOME:-$HOME/.config}/quillswap/`, created
// with its parents when missing (new folders get mode 0700). When that cannot
// be written either, `writable` is false and the directory is the user's
// folder if it exists (it may hold what earlier starts saved), else the
// program's folder.
StateFolderChoice ChooseStateFolder(const std::string& programDirectory,
                                    const StateFolderEnvironment& environment,
                                    const std::string& installBinDirectory = {});

// True when `programDirectory` is `installBinDirectory`, symbolic links
// resolved on both; false when either does not exist.
bool IsInstalledProgram(const std::string& programDirectory,
                        const std::string& installBinDirectory);

// The same for the running program, the process's environment and the bin
// folder of the prefix this program was built for.
StateFolderChoice ChooseStateFolder();

// The user's state folder for `environment` (ending in '/'), or empty when
// neither variable gives an absolute path and the password database knows no
// home folder either.
std::string UserStateDirectory(const StateFolderEnvironment& environment);

// The user's home folder: `home` (the value of HOME) when it is an absolute
// path, else the password database's entry for the user; empty when neither
// gives one.
std::string HomeFolder(const std::optional<std::string>& home);

// The same for the process's HOME.
std::string HomeFolder();

// True when `directory` is a folder the current user may create files in.
bool CanWriteFolder(const std::string& directory);

// Refuses a state folder that is missing or is not a folder, before anything
// is read from it. Throws EStateError naming `directory`.
void RequireStateFolder(const std::string& directory);

} // namespace quillswap
