/*
 * Keeps a settings file as a list of its raw lines, each tagged with the section in force where it
 * stands. Lookups split a line into key and value afresh each time, and a change rewrites or
 * inserts single lines, so Text can put the rest back byte for byte. Get and Set walk the lines in
 * the same order and so agree on which duplicate counts. SaveProfile writes that text over the
 * file and reports an Exception on the way as an EIniFileException.
 */
#include "platform/Profile.h"

#include "encoding/Bom.h"
#include "platform/Errors.h"
#include "platform/FileReplacement.h"

#include <cctype>
#include <cerrno>
#include <sys/stat.h>

namespace quillswap {
namespace {

// CR counts as a space because lines are cut at LF only: in a CRLF file each line still ends in
// CR, which must not become part of a value.
std::string_view Trim(std::string_view text) {
    const char* spaces = " \t\r";
    std::size_t first = text.find_first_not_of(spaces);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

// Folds only A to Z, whatever the locale; bytes outside ASCII must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// "[name]" gives name; anything else gives nothing.
std::optional<std::string_view> HeaderName(std::string_view line) {
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[')
        return std::nullopt;
    // The first ']' ends the name, so "[view] ; note" is still the header of view.
    std::size_t close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

// For "key=value" lines: the key and the value, both trimmed.
std::optional<std::pair<std::string_view, std::string_view>> KeyValue(std::string_view line) {
    // The first '=' divides, so "filter=a=b" gives filter and "a=b".
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    std::string_view key = Trim(line.substr(0, equals));
    if (key.empty() || key.front() == ';')
        return std::nullopt;
    return std::make_pair(key, Trim(line.substr(equals + 1)));
}

} // namespace

Profile::Profile(std::string text) {
    // Remembered because the split loses it: "a\nb" and "a\nb\n" both give two lines.
    endsWithBreak_ = text.empty() || text.back() == '\n';
    std::string section;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        Line line{text.substr(start, end - start), {}, false};
        if (auto name = HeaderName(line.text)) {
            section = std::string(*name);
            line.header = true;
        }
        // Lines before the first header have the empty section name.
        line.section = section;
        lines_.push_back(std::move(line));
        start = end + 1;
    }
}

std::optional<std::string> Profile::Get(std::string_view section, std::string_view key) const {
    for (const Line& line : lines_) {
        if (line.header || !SameName(line.section, section))
            continue;
        if (auto pair = KeyValue(line.text); pair && SameName(pair->first, key)) {
            // The outer spaces are already gone here, so quotes are what keeps them: " a " in
            // quotes is read with its spaces. The length test leaves a lone quote as it stands.
            std::string_view value = pair->second;
            // A value written in quotes is read without them.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
    }
    return std::nullopt;
}

std::string Profile::GetString(std::string_view section, std::string_view key,
                               std::string_view fallback) const {
    return Get(section, key).value_or(std::string(fallback));
}

std::optional<long long> Profile::GetInteger(std::string_view section, std::string_view key) const {
    std::optional<std::string> text = Get(section, key);
    if (!text)
        return std::nullopt;
    std::string_view digits = *text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    // The prefix needs a hex digit after it: "0x1F" is 31, while "0xyz" is read as decimal and
    // gives 0.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(digits[2]))) {
        base = 16;
        digits.remove_prefix(2);
    }
    // What follows the digits (a comment, a unit) is not part of the number.
    auto digitValue = [base](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            return (c | 0x20) - 'a' + 10;
        return -1;
    };
    std::size_t count = 0;
    while (count < digits.size() && digitValue(digits[count]) >= 0)
        ++count;
    // Fifteen digits are at most 60 bits in hexadecimal and fewer in decimal, so the sum below
    // cannot overflow. Leading zeros count towards the fifteen.
    if (count == 0 || count > 15)
        return std::nullopt;
    long long value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = value * base + digitValue(digits[i]);
    return negative ? -value : value;
}

void Profile::Set(std::string_view section, std::string_view key, std::string_view value) {
    if (HasLineBreak(value))
        throw EProfileValueError(key, value);
    std::string newLine = std::string(key) + "=" + std::string(value);
    std::optional<std::size_t> sectionEnd; // index after the section's last key line
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        if (!SameName(line.section, section))
            continue;
        if (line.header) {
            // A section without keys takes the new line right under its header; a later header of
            // the same name does not move the place, only a key line does.
            if (!sectionEnd)
                sectionEnd = i + 1;
            continue;
        }
        if (auto pair = KeyValue(line.text)) {
            if (SameName(pair->first, key)) {
                // The stored line includes its CR, so a CRLF line keeps its ending. Spaces around
                // '=' and quotes of the old line are not kept.
                bool crlf = !line.text.empty() && line.text.back() == '\r';
                line.text = newLine + (crlf ? "\r" : "");
                return;
            }
            sectionEnd = i + 1;
        }
    }
    if (sectionEnd) {
        // Blank lines and comments after the last key stay below the new one: with "[a]", "x=1",
        // "", "[b]" the place is index 2, before the blank line.
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*sectionEnd),
                      Line{newLine, std::string(section)});
        return;
    }
    lines_.push_back(Line{"[" + std::string(section) + "]", std::string(section), true});
    lines_.push_back(Line{newLine, std::string(section)});
    // The added key is now the last line, and it ends in a break even if the old last line had
    // none.
    endsWithBreak_ = true;
}

std::string Profile::Text() const {
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        text += lines_[i].text;
        if (i + 1 < lines_.size() || endsWithBreak_)
            text += '\n';
    }
    return text;
}

std::string OnOneLine(std::string_view value) {
    std::string shown;
    for (char c : value)
        shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    return shown;
}

bool HasLineBreak(std::string_view value) {
    return value.find_first_of("\r\n") != std::string_view::npos;
}

EProfileValueError::EProfileValueError(std::string_view key, std::string_view value)
    : Exception("設定 " + std::string(key) + " の値 " + OnOneLine(value) +
                " に改行が含まれているため保存できません") {}

// A settings file is small and holds what the user chose: it is on the disk
// before it takes its name, so that a power cut never leaves it empty.
void SaveProfile(const std::string& path, const Profile& profile) {
    constexpr ReplacementOptions kDurable{.sync = true, .keepModified = false};
    try {
        struct stat info {};
        // stat follows a link, so the status is that of the file it leads to. When it fails, as
        // for a missing file, there is none to keep.
        if (::stat(path.c_str(), &info) == 0) {
            // The mask drops the file type: 0100644 becomes 0644.
            FileStatus keep{info.st_mode & 07777, info.st_uid, info.st_gid};
            ReplaceFile(path, WithBomKept(profile.Text()), &keep, nullptr, kDurable);
        } else {
            ReplaceFile(path, WithBomKept(profile.Text()), nullptr, nullptr, kDurable);
        }
    } catch (const Exception& error) {
        throw EIniFileException(path, error.what());
    }
}

} // namespace quillswap
