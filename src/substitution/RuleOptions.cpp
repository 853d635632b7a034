#include "substitution/RuleOptions.h"

#include "regex/PerlSyntax.h"

namespace quillswap {
namespace {

bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True at a place between two characters of one word: after one of a kind
// and before one of the same kind. Each alternative looks one character back
// and one ahead, which a lookbehind of fixed length allows.
constexpr std::string_view kInsideWord =
    "(?<=\\p{sc:Han})\\p{sc:Han}"
    "|(?<=[\\p{sc:Hiragana}\\x{30FC}\\p{M}])[\\p{sc:Hiragana}\\x{30FC}\\p{M}]"
    "|(?<=[\\p{sc:Katakana}\\x{30FC}\\x{FF70}\\x{FF9E}\\x{FF9F}\\p{M}])"
    "[\\p{sc:Katakana}\\x{30FC}\\x{FF70}\\x{FF9E}\\x{FF9F}\\p{M}]"
    "|(?<=[\\p{L}\\p{N}\\p{M}\\p{Pc}])(?<![\\p{sc:Han}\\p{sc:Hiragana}\\p{sc:Katakana}])"
    "(?![\\p{sc:Han}\\p{sc:Hiragana}\\p{sc:Katakana}])[\\p{L}\\p{N}\\p{M}\\p{Pc}]";

} // namespace

std::string LiteralPattern(std::string_view text) {
    std::string pattern;
    pattern.reserve(text.size() * 2);
    for (const char c : text) {
        // Bytes of multibyte characters are 0x80 and above, never escaped.
        if (static_cast<unsigned char>(c) < 0x80 && !IsAsciiAlnum(c) && c != '\n')
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

std::string LiteralReplacement(std::string_view text) {
    std::string replacement;
    replacement.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\\' || c == '$')
            replacement += '\\';
        replacement += c;
    }
    return replacement;
}

std::string WholeWordPattern(std::string_view pattern, bool extended) {
    const std::string guard = "(?!" + std::string(kInsideWord) + ")";
    // Verbs such as (*UCP) must stay first.
    const std::size_t start = AfterLeadingOptions(pattern);
    std::string whole(pattern.substr(0, start));
    whole += guard + "(?:";
    whole += pattern.substr(start);
    // A \Q left open would quote the closing parenthesis (\E alone is
    // nothing), and a comment at the end of an x pattern would run on over it.
    whole += "\\E";
    if (extended)
        whole += '\n';
    whole += ')';
    whole += guard;
    return whole;
}

SubstitutionRule SpeltOut(const SubstitutionRule& rule) {
    SubstitutionRule spelt = rule;
    if (rule.kind != RuleKind::Substitution)
        return spelt;
    if (rule.fixed) {
        spelt.pattern = LiteralPattern(rule.pattern);
        spelt.replacement = LiteralReplacement(rule.replacement);
        // Plain text has no white space to leave out nor comments.
        std::erase(spelt.flags, 'x');
        spelt.fixed = false;
    }
    if (rule.word) {
        // The window sets x as (?x) at the start of its pattern.
        const std::string_view head =
            std::string_view(spelt.pattern)
                .substr(0, spelt.pattern.starts_with("(?") ? spelt.pattern.find_first_of(":)") : 0);
        const bool extended =
            spelt.flags.find('x') != std::string::npos ||
            (head.find('x') != std::string_view::npos && head.find('-') == std::string_view::npos &&
             spelt.pattern.size() > head.size() && spelt.pattern[head.size()] == ')');
        spelt.pattern = WholeWordPattern(spelt.pattern, extended);
        spelt.word = false;
    }
    return spelt;
}

} // namespace quillswap
