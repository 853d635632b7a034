// What the window program was asked on its command line, once Qt has taken
// its own options: nothing, one folder for this run, or its help or version.
#pragma once

#include <string>
#include <vector>

namespace quillswap {

struct WindowArguments {
    enum class Kind { Start, Help, Version, Refused };
    Kind kind = Kind::Start;
    // Kind::Start: the folder to show in the folder field, made absolute;
    // empty for none. Kind::Refused: why, one line.
    std::string folder, message;
    // Kind::Start, when the argument names a file (a file manager's "Open
    // with" on a file): a mask of its name alone (see QuoteForMask), and
    // `folder` is its folder.
    std::string mask;
};

// `arguments` leaves out the program's name. Relative folders are taken from
// the current folder.
WindowArguments ParseWindowArguments(const std::vector<std::string>& arguments);

// True when `arguments` asks for --help or --version anywhere, so that both
// are answered before Qt looks for a display.
bool AsksHelpOrVersion(const std::vector<std::string>& arguments);

// The texts of --help and --version.
std::string WindowUsage();
std::string WindowVersion();

} // namespace quillswap
