// Reading and writing INI-style settings files the way profile-string
// functions do: section and key names match without regard to ASCII case,
// a missing file or key gives the caller's default, and writing a key keeps
// every other section, key, comment and line of the file as it was.
#pragma once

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

    // Reads the file at `path`; a missing file gives an empty profile.
    // Throws EInOutError when the file exists but cannot be read.
    static Profile Load(const std::string& path);

    // The value of `key` in `section`, spaces around it removed, or nothing.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view fallback) const;
    // An integer value (decimal, or hexadecimal after "0x"); a value that is
    // not an integer counts as missing.
    std::optional<long long> GetInteger(std::string_view section, std::string_view key) const;

    // Sets `key` in `section`: the key's line is replaced where it is, or
    // added at the end of the section, or the section is added at the end.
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

// Writes `values` into `section` of the settings file at `path`, keeping the
// rest of the file; the file is replaced whole or not at all.
// Throws EIniFileException.
void WriteProfileStrings(const std::string& path, std::string_view section,
                         const std::vector<std::pair<std::string, std::string>>& values);

} // namespace quillswap
