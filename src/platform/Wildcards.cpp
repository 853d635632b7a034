#include "platform/Wildcards.h"

#include <algorithm>

namespace quillswap {
namespace {

constexpr auto npos = std::string_view::npos;
constexpr char32_t kNoCharacter = static_cast<char32_t>(-1);

bool IsUpper(char32_t c) {
    return c >= 'A' && c <= 'Z';
}

char32_t Lower(char32_t c) {
    return IsUpper(c) ? c + ('a' - 'A') : c;
}

// One character of a pattern: its code, and where the pattern goes on after it.
struct Character {
    char32_t code;
    std::size_t next;
};

// The character at `at`: with `utf8` the UTF-8 sequence starting there,
// else one byte (as is a byte that starts no whole sequence).
Character CharacterAt(std::string_view text, std::size_t at, bool utf8) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (!utf8 || lead < 0xC0)
        return {lead, at + 1};
    const std::size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (text.size() - at < size)
        return {lead, at + 1};
    char32_t code = lead & (0x7F >> size);
    for (std::size_t i = 1; i < size; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return {lead, at + 1};
        code = (code << 6) | (next & 0x3F);
    }
    return {code, at + size};
}

// "[=c=]" (`delimiter` '=') or "[.c.]" ('.') at `at`, for one character c.
std::optional<Character> SymbolAt(std::string_view text, std::size_t at, char delimiter,
                                  bool utf8) {
    if (at + 2 >= text.size() || text[at] != '[' || text[at + 1] != delimiter)
        return std::nullopt;
    const Character c = CharacterAt(text, at + 2, utf8);
    if (c.next + 1 >= text.size() || text[c.next] != delimiter || text[c.next + 1] != ']')
        return std::nullopt;
    return Character{c.code, c.next + 2};
}

// The name of "[:name:]" at `at`, and where the pattern goes on after it.
// As glibc's fnmatch reads it, a name is of the letters a to y.
std::optional<std::pair<std::string_view, std::size_t>> ClassAt(std::string_view text,
                                                                std::size_t at) {
    if (at + 1 >= text.size() || text[at] != '[' || text[at + 1] != ':')
        return std::nullopt;
    std::size_t end = at + 2;
    while (end < text.size() && text[end] >= 'a' && text[end] < 'z')
        ++end;
    if (end + 1 >= text.size() || text[end] != ':' || text[end + 1] != ']')
        return std::nullopt;
    return std::pair{text.substr(at + 2, end - at - 2), end + 2};
}

// One character of a bracket expression that can begin or end a range: a
// character after '\', a collating symbol "[.c.]", or a character as it
// stands. Nullopt for a '\' that ends the pattern.
std::optional<Character> RangeEndAt(std::string_view text, std::size_t at, bool utf8) {
    if (text[at] == '\\') {
        if (at + 1 >= text.size())
            return std::nullopt;
        return CharacterAt(text, at + 1, utf8);
    }
    if (auto symbol = SymbolAt(text, at, '.', utf8))
        return symbol;
    return CharacterAt(text, at, utf8);
}

// One item of a bracket expression: a class, or the characters from `low`
// to `high` (one character when they are the same).
struct BracketItem {
    std::string_view text; // as written
    std::string_view className;
    char32_t low = kNoCharacter;
    char32_t high = kNoCharacter;
};

struct Bracket {
    std::size_t firstItem = 0; // after the '[' and a '!' or '^'
    std::size_t end = npos;    // just past the closing ']'
    std::vector<BracketItem> items;
};

// The bracket expression whose '[' is at `open`, read as glibc's fnmatch
// reads it; `end` npos when nothing closes it.
Bracket ParseBracket(std::string_view text, std::size_t open, bool utf8) {
    Bracket bracket;
    std::size_t at = open + 1;
    if (at < text.size() && (text[at] == '!' || text[at] == '^'))
        ++at;
    bracket.firstItem = at;
    for (;;) {
        if (at >= text.size())
            return Bracket{};
        // A ']' first is one of the characters.
        if (text[at] == ']' && at != bracket.firstItem) {
            bracket.end = at + 1;
            return bracket;
        }
        BracketItem item;
        const std::size_t start = at;
        if (auto named = ClassAt(text, at)) {
            item.className = named->first;
            at = named->second;
        } else if (auto same = SymbolAt(text, at, '=', utf8)) {
            item.low = item.high = same->code;
            at = same->next;
        } else {
            const std::optional<Character> low = RangeEndAt(text, at, utf8);
            if (!low)
                return Bracket{};
            item.low = item.high = low->code;
            at = low->next;
            if (at + 1 < text.size() && text[at] == '-' && text[at + 1] != ']') {
                const std::optional<Character> high = RangeEndAt(text, at + 1, utf8);
                if (!high)
                    return Bracket{};
                item.high = high->code;
                at = high->next;
            }
        }
        item.text = text.substr(start, at - start);
        bracket.items.push_back(item);
    }
}

// The lower-case letters that `item` takes in upper case, as bracket items.
std::string LowerCaseOf(const BracketItem& item) {
    if (item.className == "upper")
        return "a-z";
    if (item.low == kNoCharacter || item.low > 'Z' || item.high < 'A' || item.low > item.high)
        return {};
    const auto first = static_cast<char>(Lower(std::max<char32_t>(item.low, 'A')));
    const auto last = static_cast<char>(Lower(std::min<char32_t>(item.high, 'Z')));
    return first == last ? std::string{first} : std::string{first, '-', last};
}

// The bracket expression `bracket` of `text`, taking also the lower-case
// letters of the upper-case ones it takes.
std::string FoldBracket(std::string_view text, std::size_t open, const Bracket& bracket) {
    std::string added;
    for (const BracketItem& item : bracket.items)
        added += LowerCaseOf(item);
    std::string folded(text.substr(open, bracket.end - 1 - open));
    if (added.empty())
        return folded + ']';
    // A '-' last is a character; with more after it, it would make a range.
    if (bracket.items.back().text == "-")
        folded.insert(folded.size() - 1, 1, '\\');
    return folded + added + ']';
}

// The '}' that closes the brace group opening at `open`, and the ',' at
// the group's own level.
struct BraceGroup {
    std::size_t close = npos;
    std::vector<std::size_t> commas;
};

// Where a scan goes on past the escape or the bracket expression that starts
// at `at` (a brace in either is no brace), or npos when neither starts there.
std::size_t PastQuoted(std::string_view pattern, std::size_t at) {
    if (pattern[at] == '\\')
        return at + 2;
    if (pattern[at] == '[') {
        const std::size_t end = BracketEnd(pattern, at);
        return end == npos ? at + 1 : end;
    }
    return npos;
}

BraceGroup GroupAt(std::string_view pattern, std::size_t open) {
    BraceGroup group;
    int depth = 0;
    for (std::size_t at = open; at < pattern.size();) {
        if (const std::size_t next = PastQuoted(pattern, at); next != npos) {
            at = next;
            continue;
        }
        const char c = pattern[at];
        if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            group.close = at;
            return group;
        } else if (c == ',' && depth == 1) {
            group.commas.push_back(at);
        }
        ++at;
    }
    return BraceGroup{};
}

// Adds the patterns of `pattern`, which holds no brace group before `from`,
// to `out`; false when they would pass `limit`. Each of the `depth` groups
// being spelt out gives at least one pattern more, so a depth past the
// limit fails before the first pattern is made.
bool Expand(const std::string& pattern, std::size_t from, std::size_t limit,
            std::vector<std::string>& out, std::size_t depth = 0) {
    if (depth > limit)
        return false;
    for (std::size_t at = from; at < pattern.size();) {
        if (const std::size_t next = PastQuoted(pattern, at); next != npos) {
            at = next;
            continue;
        }
        const char c = pattern[at];
        if (c == '{') {
            BraceGroup group = GroupAt(pattern, at);
            if (group.close != npos && !group.commas.empty()) {
                group.commas.push_back(group.close);
                std::size_t start = at + 1;
                for (std::size_t end : group.commas) {
                    const std::string one = pattern.substr(0, at) +
                                            pattern.substr(start, end - start) +
                                            pattern.substr(group.close + 1);
                    if (!Expand(one, at, limit, out, depth + 1))
                        return false;
                    start = end + 1;
                }
                return true;
            }
        }
        ++at;
    }
    if (out.size() >= limit)
        return false;
    out.push_back(pattern);
    return true;
}

} // namespace

std::size_t BracketEnd(std::string_view pattern, std::size_t open) {
    return ParseBracket(pattern, open, true).end;
}

std::optional<std::vector<std::string>> ExpandBraces(std::string_view pattern, std::size_t limit) {
    std::vector<std::string> patterns;
    if (!Expand(std::string(pattern), 0, limit, patterns))
        return std::nullopt;
    return patterns;
}

std::string FoldAsciiCase(std::string_view pattern, bool utf8) {
    std::string folded;
    folded.reserve(pattern.size());
    for (std::size_t at = 0; at < pattern.size();) {
        const char c = pattern[at];
        if (c == '\\' && at + 1 < pattern.size()) {
            folded += '\\';
            folded += static_cast<char>(Lower(static_cast<unsigned char>(pattern[at + 1])));
            at += 2;
        } else if (c == '[') {
            const Bracket bracket = ParseBracket(pattern, at, utf8);
            if (bracket.end == npos) {
                // A plain '[', which must stay one whatever follows it.
                folded += "\\[";
                ++at;
            } else {
                folded += FoldBracket(pattern, at, bracket);
                at = bracket.end;
            }
        } else {
            folded += static_cast<char>(Lower(static_cast<unsigned char>(c)));
            ++at;
        }
    }
    return folded;
}

std::string LowerAscii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
    return lowered;
}

} // namespace quillswap
