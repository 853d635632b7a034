/*
 * Reads a rule typed as a Perl-style substitution or transliteration into a SubstitutionRule.
 * ParseExpression makes an ExpressionReader for a single Read, which moves one position from left
 * to right over the command letters, the first part, the second part and the flags. Part must
 * start just behind an opening delimiter, which either Delimiter or the preceding Part has
 * consumed. Mistakes leave through Fail, which throws with the whole expression in its message.
 */
#include "substitution/Expression.h"

#include "substitution/Transliteration.h"

#include <cctype>

namespace quillswap {
namespace {

// The closing bracket of a bracketing delimiter, or 0.
char ClosingBracket(char open) {
    switch (open) {
    case '(':
        return ')';
    case '[':
        return ']';
    case '{':
        return '}';
    case '<':
        return '>';
    default:
        return 0;
    }
}

// Keeps only a view, so the expression's text must outlive the reader.
class ExpressionReader {
public:
    explicit ExpressionReader(std::string_view expression) : text_(expression) {}

    SubstitutionRule Read() {
        SubstitutionRule rule;
        // Only the first letters are compared here: "string" passes as an "s" command and then
        // fails in Delimiter, because 't' cannot delimit.
        if (text_.starts_with("tr") || text_.starts_with("y")) {
            rule.kind = RuleKind::Transliteration;
            at_ = text_[0] == 'y' ? 1 : 2;
        } else if (text_.starts_with("s")) {
            at_ = 1;
        } else {
            Fail("it does not begin with 's', 'tr' or 'y'");
        }
        const bool tr = rule.kind == RuleKind::Transliteration;
        const char open = Delimiter(tr ? "the search list" : "the pattern");
        rule.pattern = Part(open, !tr, tr ? "the search list" : "the pattern");
        // After a bracketed part the second one opens with a delimiter of its own: in s{a} [b]g
        // the blank is skipped and '[' is read. Otherwise the delimiter that closed the first part
        // also opens the second, as in s/a/b/.
        if (ClosingBracket(open) != 0) {
            while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
                ++at_;
            const char* name = tr ? "the replacement list" : "the replacement";
            rule.replacement = Part(Delimiter(name), false, name);
        } else {
            rule.replacement = Part(open, false, tr ? "the replacement list" : "the replacement");
        }
        const std::string_view flags = tr ? kTransliterationFlags : kExpressionFlags;
        // Whatever flags a new rule starts with are dropped, so that only those typed count.
        rule.flags.clear();
        for (; at_ < text_.size(); ++at_) {
            const char flag = text_[at_];
            if (flags.find(flag) == std::string_view::npos)
                Fail("unknown flag '" + std::string(1, flag) +
                     (tr ? "' (flags are c, d, s and r)" : "' (flags are g, i, m, s and x)"));
            if (rule.flags.find(flag) == std::string::npos)
                rule.flags += flag;
        }
        return rule;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw EExpressionError("expression '" + std::string(text_) + "': " + what);
    }

    // The delimiter at the current place, which opens `part`.
    char Delimiter(const char* part) {
        if (at_ >= text_.size())
            Fail(std::string(part) + " is missing");
        const char c = text_[at_];
        const auto byte = static_cast<unsigned char>(c);
        // In UTF-8 a byte from 0x80 up is just a piece of a character, so it cannot delimit.
        // Punctuation such as '#', '|' or '_' passes.
        if (byte >= 0x80 || std::isalnum(byte) || std::isspace(byte) || c == '\\' ||
            std::iscntrl(byte))
            Fail("'" + std::string(1, c) + "' cannot be a delimiter");
        ++at_;
        return c;
    }

    // The text from the current place to the delimiter that closes what
    // `open` opened; the place moves past that delimiter.
    std::string Part(char open, bool pattern, const char* name) {
        const char close = ClosingBracket(open) != 0 ? ClosingBracket(open) : open;
        const bool brackets = close != open;
        std::string part;
        // Starts at 1 for the delimiter already consumed. In s{a{2}}{b} the inner '{' raises it to
        // 2, the first '}' lowers it to 1 and is kept, and the second ends the part as a{2}.
        // Without brackets it stays 1 until the first closing delimiter.
        int depth = 1;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            // A backslash and the character after it are taken as a pair, so an escaped bracket
            // leaves the depth alone, and in s/a\\/b/ the slash after the two backslashes ends the
            // pattern. A backslash that ends the expression has no partner and leads to the
            // failure below.
            if (c == '\\' && at_ < text_.size()) {
                const char next = text_[at_++];
                const bool delimiter = next == open || next == close;
                // Perl hands a pattern's escaped bracket on as it is (\{ is
                // a brace, { may start a count); elsewhere the escape gives
                // the delimiter itself.
                if (!delimiter || (brackets && pattern))
                    part += c;
                part += next;
                continue;
            }
            if (brackets && c == open) {
                ++depth;
            } else if (c == close && --depth == 0) {
                return part;
            }
            part += c;
        }
        Fail(std::string(name) + " is not terminated (no closing '" + std::string(1, close) + "')");
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

SubstitutionRule ParseExpression(std::string_view expression) {
    return ExpressionReader(expression).Read();
}

} // namespace quillswap
