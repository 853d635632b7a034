// Reading and writing INI-style settings files the way profile-string
// functions do: section and key names match without regard to ASCII case,
// a missing file or key gives the caller's default, and writing a key keeps
// every other section, key, comment and line of the file as it was.
#pragma once

#include "platform/Errors.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillswap {

class Profile {
public:
    // An empty profile, as for a missing file.
    Profile() = default;
    // Parses the text of a settings file.
    explicit Profile(std::string text);

    // The value of `key` in `section`, spaces around it removed, or nothing.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view fallback) const;
    // An integer value (decimal, or hexadecimal after "0x") read from its
    // leading digits, as GetPrivateProfileInt does, so that "0 ; note" is 0;
    // a value that does not start with an integer counts as missing.
    std::optional<long long> GetInteger(std::string_view section, std::string_view key) const;

    // Sets `key` in `section`: the key's line is replaced where it is, or
    // added at the end of the section, or the section is added at the end.
    // A value holding a line break would add lines of its own; it is refused
    // with EProfileValueError, and the profile is left as it was.
    void Set(std::string_view section, std::string_view key, std::string_view value);

    // The file's text with every change made.
    std::string Text() const;

private:
    struct Line {
        std::string text;
        std::string section; // the section the line belongs to (for headers: its own)
        bool header = false;
    };
    std::vector<Line> lines_;
    bool endsWithBreak_ = true;
};

// True when `value` holds a CR or LF, which no value of a settings file can.
bool HasLineBreak(std::string_view value);
// `value` fit for one line of a message: CR and LF shown as \r and \n.
std::string OnOneLine(std::string_view value);

// A value given to Profile::Set holds a line break.
class EProfileValueError : public Exception {
public:
    EProfileValueError(std::string_view key, std::string_view value);
};

// Replaces the settings file at `path` with `profile`'s text; an existing
// file's permission bits (and owner, where allowed) are kept, and the file is
// replaced whole or not at all, its new content and its folder synced.
// Throws EIniFileException.
void SaveProfile(const std::string& path, const Profile& profile);

} // namespace quillswap
