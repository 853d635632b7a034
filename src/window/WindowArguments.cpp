/*
 * Turns the words given after the program's name into a folder and mask to show, a refusal with
 * its message, or a request for help or the version. The parse goes from the general to the
 * particular: help and version, unknown options, the number of folders, then the path itself. Only
 * that last step looks at the disk. The help and version texts are returned as strings, and
 * nothing here prints or exits.
 */
#include "window/WindowArguments.h"

#include "BuildInfo.h"
#include "substitution/FileMask.h"

#include <filesystem>

namespace quillswap {

// Without arguments the default result comes back untouched.
WindowArguments ParseWindowArguments(const std::vector<std::string>& arguments) {
    WindowArguments result;
    // A pass of its own, so that a request for help wins over any mistake beside it: "--bogus
    // --help" gives Help, not Refused.
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h")
            return {WindowArguments::Kind::Help, {}, {}, {}};
        if (argument == "--version")
            return {WindowArguments::Kind::Version, {}, {}, {}};
    }
    // Anything else with a leading dash is refused, a lone "-" included. A folder whose name
    // starts with one can be given as "./-name".
    for (const std::string& argument : arguments) {
        if (argument.starts_with('-'))
            return {WindowArguments::Kind::Refused, {}, "unknown option '" + argument + "'", {}};
    }
    if (arguments.size() > 1)
        return {WindowArguments::Kind::Refused, {}, "only one folder can be given", {}};
    if (arguments.size() == 1) {
        if (arguments[0].empty())
            return {WindowArguments::Kind::Refused, {}, "the folder is empty", {}};
        // Not canonical: the folder may not exist yet, and a link the user
        // typed is shown as typed.
        result.folder = std::filesystem::absolute(arguments[0]).lexically_normal().string();
        // lexically_normal keeps a trailing slash, so "/data/in/" is cut to "/data/in" here. The
        // size test keeps the root "/" from becoming empty.
        if (result.folder.size() > 1 && result.folder.back() == '/')
            result.folder.pop_back();
        // With an error code these calls do not throw. A path that exists() cannot look up counts
        // as not there and stays the folder as typed.
        std::error_code error;
        if (std::filesystem::exists(result.folder, error) &&
            !std::filesystem::is_directory(result.folder, error)) {
            // A copy, because result.folder is overwritten below while the file's path is still
            // needed. "/data/a.txt" ends up as folder "/data" with the quoted name as mask.
            const std::filesystem::path file(result.folder);
            // The name is the file's, never a wildcard: report[1].txt must
            // not take report1.txt instead.
            result.mask = QuoteForMask(file.filename().string());
            result.folder = file.parent_path().string();
        }
    }
    return result;
}

// Follows the parser's precedence, so "--version a b" is true although two folders would be
// refused.
bool AsksHelpOrVersion(const std::vector<std::string>& arguments) {
    const WindowArguments::Kind kind = ParseWindowArguments(arguments).kind;
    return kind == WindowArguments::Kind::Help || kind == WindowArguments::Kind::Version;
}

// Plain text that nothing ties to ParseWindowArguments: an option added there needs its line here
// too.
std::string WindowUsage() {
    return "Usage: quillswap [OPTION]... [FOLDER]\n"
           "\n"
           "Opens the Quillswap window: up to seven ordered regular-expression rules,\n"
           "applied to every file of one folder that matches a wildcard mask.\n"
           "\n"
           "Options:\n"
           "  FOLDER      show FOLDER in the folder field for this run; it is saved\n"
           "              with the other settings when the window closes. A file\n"
           "              given instead shows its folder, and its name (wildcards\n"
           "              quoted) as the mask. When a window is open already on the\n"
           "              same state folder, FOLDER (and the mask) go to it, and it\n"
           "              comes to the front\n"
           "  --help      show this text\n"
           "  --version   show the version\n"
           "\n"
           "Qt's own options (such as -platform NAME) are accepted as well.\n"
           "\n"
           "Exit status: 0 when the window was closed or FOLDER went to the open one,\n"
           "1 when it could not open, 2 on a usage error.\n";
}

// Ends with a line break, as WindowUsage does, so either can be written out as it is.
std::string WindowVersion() {
    return std::string("quillswap ") + kVersion + "\n";
}

} // namespace quillswap
