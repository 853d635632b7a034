#include "regex/LineLocal.h"

#include <pcre2.h>

#include <cctype>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace quillswap {
namespace {

struct CodeFree {
    void operator()(pcre2_code* code) const noexcept { pcre2_code_free(code); }
};
struct DataFree {
    void operator()(pcre2_match_data* data) const noexcept { pcre2_match_data_free(data); }
};

// Whether the single item `atom` (a class, an escape, a dot) compiles under
// `options` and cannot take an LF. PCRE2 answers, so that every spelling of
// an LF (\x0A, \012, \N{U+000A}, \s, [^a], \p{Cc} …) is caught alike.
bool SparesLineBreak(std::string_view atom, uint32_t options) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    const std::unique_ptr<pcre2_code, CodeFree> code(pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(atom.data()), atom.size(), options, &error, &offset, nullptr));
    if (!code)
        return false;
    const std::unique_ptr<pcre2_match_data, DataFree> data(
        pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!data)
        return false;
    static constexpr char kLineBreak[] = "\n";
    const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(kLineBreak), 1, 0,
                               PCRE2_ANCHORED, data.get(), nullptr);
    return rc == PCRE2_ERROR_NOMATCH;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The end of the braces that open at `at`, or npos.
std::size_t AfterBraces(std::string_view pattern, std::size_t at) {
    if (at >= pattern.size() || pattern[at] != '{')
        return std::string_view::npos;
    const std::size_t close = pattern.find('}', at);
    return close == std::string_view::npos ? close : close + 1;
}

// The end of the escape that starts at `at` (a backslash), taken as one
// atom; npos when it is not one that this reads.
std::size_t EscapeEnd(std::string_view pattern, std::size_t at) {
    if (at + 1 >= pattern.size())
        return std::string_view::npos;
    const char c = pattern[at + 1];
    std::size_t end = at + 2;
    switch (c) {
    case '0':
        while (end < pattern.size() && end < at + 4 && pattern[end] >= '0' && pattern[end] <= '7')
            ++end;
        return end;
    case 'x':
        if (end < pattern.size() && pattern[end] == '{')
            return AfterBraces(pattern, end);
        while (end < pattern.size() && end < at + 4 &&
               std::isxdigit(static_cast<unsigned char>(pattern[end])))
            ++end;
        return end;
    case 'o':
        return AfterBraces(pattern, end);
    case 'p':
    case 'P':
        if (end < pattern.size() && pattern[end] == '{')
            return AfterBraces(pattern, end);
        return end < pattern.size() ? end + 1 : std::string_view::npos;
    case 'N':
        if (end < pattern.size() && pattern[end] == '{')
            return AfterBraces(pattern, end);
        return end;
    case 'c':
        return end < pattern.size() ? end + 1 : std::string_view::npos;
    default:
        return end;
    }
}

// The end of the class that opens at `at` ('['), or npos.
std::size_t ClassEnd(std::string_view pattern, std::size_t at) {
    std::size_t i = at + 1;
    if (i < pattern.size() && pattern[i] == '^')
        ++i;
    if (i < pattern.size() && pattern[i] == ']')
        ++i; // taken literally as the first member
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '\\') {
            if (i + 1 >= pattern.size() || pattern[i + 1] == 'Q' || pattern[i + 1] == 'E')
                return std::string_view::npos;
            i += 2;
        } else if (c == '[' && i + 1 < pattern.size() &&
                   (pattern[i + 1] == ':' || pattern[i + 1] == '.' || pattern[i + 1] == '=')) {
            const std::size_t close = pattern.find(std::string{pattern[i + 1], ']'}, i + 2);
            if (close == std::string_view::npos)
                return close;
            i = close + 2;
        } else if (c == ']') {
            return i + 1;
        } else {
            ++i;
        }
    }
    return std::string_view::npos;
}

// Applies the letters of an option group such as (?im) or (?s: to
// `options`; false for a letter that this does not follow.
bool TakeOptions(std::string_view letters, uint32_t& options) {
    for (const char c : letters) {
        switch (c) {
        case 'i':
            options |= PCRE2_CASELESS;
            break;
        case 'm':
            options |= PCRE2_MULTILINE;
            break;
        case 's':
            options |= PCRE2_DOTALL;
            break;
        case 'n':
            break; // only which groups capture
        default:
            return false;
        }
    }
    return true;
}

} // namespace

bool MatchesWithinLines(std::string_view pattern, uint32_t options) {
    if ((options & (PCRE2_EXTENDED | PCRE2_EXTENDED_MORE | PCRE2_LITERAL)) != 0)
        return false;
    // The options in force at each open group, the innermost last.
    std::vector<uint32_t> scopes{options};
    std::size_t i = 0;
    while (i < pattern.size()) {
        uint32_t& now = scopes.back();
        const char c = pattern[i];
        switch (c) {
        case '\n':
            return false;
        case '\\': {
            if (i + 1 >= pattern.size())
                return false;
            const char e = pattern[i + 1];
            if (e == 'b' || e == 'B') {
                i += 2;
                continue;
            }
            if (e >= '1' && e <= '9') {
                // A back reference takes what its group took, on one line;
                // \10 and on may be octal codes.
                if (i + 2 < pattern.size() && IsDigit(pattern[i + 2]))
                    return false;
                i += 2;
                continue;
            }
            if (std::string_view("AzZGKQEgk").find(e) != std::string_view::npos)
                return false;
            const std::size_t end = EscapeEnd(pattern, i);
            if (end == std::string_view::npos || !SparesLineBreak(pattern.substr(i, end - i), now))
                return false;
            i = end;
            continue;
        }
        case '[': {
            const std::size_t end = ClassEnd(pattern, i);
            if (end == std::string_view::npos || !SparesLineBreak(pattern.substr(i, end - i), now))
                return false;
            i = end;
            continue;
        }
        case '.':
            if (!SparesLineBreak(".", now))
                return false;
            break;
        case '^':
        case '$':
            // Without (?m) they are the text's ends, which a piece has too.
            if ((now & PCRE2_MULTILINE) == 0)
                return false;
            break;
        case '(': {
            if (i + 1 < pattern.size() && pattern[i + 1] == '*')
                return false; // a verb, or a newline convention of its own
            if (i + 1 >= pattern.size() || pattern[i + 1] != '?') {
                scopes.push_back(now);
                break;
            }
            const std::string_view rest = pattern.substr(i + 2);
            if (rest.starts_with(":") || rest.starts_with(">")) {
                scopes.push_back(now);
                i += 3;
                continue;
            }
            if (rest.starts_with("P<") || rest.starts_with("<") || rest.starts_with("'")) {
                // A named group, not a lookbehind (?<= (?<!
                const std::size_t nameAt = rest.starts_with("P<") ? 2 : 1;
                if (nameAt >= rest.size() ||
                    !(std::isalpha(static_cast<unsigned char>(rest[nameAt])) ||
                      rest[nameAt] == '_'))
                    return false;
                scopes.push_back(now);
                i += 2 + nameAt;
                continue;
            }
            // (?flags) for the rest of the group, (?flags:…) for its own.
            const std::size_t stop = rest.find_first_of(":)");
            if (stop == std::string_view::npos)
                return false;
            uint32_t changed = now;
            if (!TakeOptions(rest.substr(0, stop), changed))
                return false;
            if (rest[stop] == ')')
                now = changed;
            else
                scopes.push_back(changed);
            i += 2 + stop + 1;
            continue;
        }
        case ')':
            if (scopes.size() <= 1)
                return false;
            scopes.pop_back();
            break;
        default:
            break;
        }
        ++i;
    }
    return scopes.size() == 1;
}

} // namespace quillswap
