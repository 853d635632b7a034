#include "regex/LineBreaks.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace quillswap {

LineBreak LineBreakOf(std::string_view text) noexcept {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* from = begin;
    bool any = false;
    while (from < end) {
        const auto* lf =
            static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
        if (!lf)
            break;
        if (lf == begin || lf[-1] != '\r')
            return LineBreak::LF;
        any = true;
        from = lf + 1;
    }
    return any ? LineBreak::CRLF : LineBreak::LF;
}

namespace {

constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

// Not at the LF of a CR LF pair, that is, not just after a CR that an LF
// follows: put after a run of a class, it keeps the run off a pair's CR.
constexpr std::string_view kNotInPair = "(?!(?<=\\r)\\n)";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned HexValue(char c) {
    return IsDigit(c) ? static_cast<unsigned>(c - '0')
                      : static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The ASCII white space that (?x) passes over (SpaceLength adds the others
// PCRE2 counts, which matter only before a quantifier's mode).
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A quantifier as PCRE2 10.42 reads one: *, +, ?, {n}, {n,} or {n,m}, and
// the ? (lazy) or + (possessive) after it.
struct Quantifier {
    std::size_t begin = 0, end = 0; // its bytes; empty for none
    std::size_t countEnd = 0;       // the end of *, +, ? or {…}, before the mode
    std::size_t min = 1, max = 1;
    char mode = 0; // 0, '?' or '+'
};

std::size_t ReadCount(std::string_view p, std::size_t& k) {
    std::size_t value = 0;
    while (k < p.size() && IsDigit(p[k])) {
        value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(p[k] - '0'), 1'000'000);
        ++k;
    }
    return value;
}

// The length of the white space that (?x) passes over at `k` in UTF mode,
// or 0: the ASCII blanks, U+0085, U+200E, U+200F, U+2028 and U+2029.
std::size_t SpaceLength(std::string_view p, std::size_t k) {
    if (IsSpace(p[k]))
        return 1;
    const std::string_view rest = p.substr(k, 3);
    if (rest.starts_with("\xC2\x85"))
        return 2;
    if (rest == "\xE2\x80\x8E" || rest == "\xE2\x80\x8F" || rest == "\xE2\x80\xA8" ||
        rest == "\xE2\x80\xA9")
        return 3;
    return 0;
}

// Under (?x), white space and comments where PCRE2 passes over them, from `k`.
std::size_t PastGaps(std::string_view p, std::size_t k) {
    while (k < p.size()) {
        if (const std::size_t blank = SpaceLength(p, k)) {
            k += blank;
        } else if (p[k] == '#') {
            const std::size_t lf = p.find('\n', k);
            k = lf == std::string_view::npos ? p.size() : lf;
        } else {
            break;
        }
    }
    return k;
}

Quantifier ReadQuantifier(std::string_view p, std::size_t at, bool extended) {
    Quantifier q;
    q.begin = q.end = q.countEnd = at;
    if (at >= p.size())
        return q;
    std::size_t k = at;
    if (p[k] == '*' || p[k] == '+' || p[k] == '?') {
        q.min = p[k] == '+' ? 1 : 0;
        q.max = p[k] == '?' ? 1 : kUnbounded;
        ++k;
    } else if (p[k] == '{' && k + 1 < p.size() && IsDigit(p[k + 1])) {
        ++k;
        q.min = q.max = ReadCount(p, k);
        if (k < p.size() && p[k] == ',') {
            ++k;
            q.max = k < p.size() && IsDigit(p[k]) ? ReadCount(p, k) : kUnbounded;
        }
        if (k >= p.size() || p[k] != '}')
            return q; // a literal brace
        ++k;
    } else {
        return q;
    }
    q.countEnd = k;
    // PCRE2 takes the mode after white space and comments too: a+ ? is a+?.
    if (extended)
        k = PastGaps(p, k);
    if (k < p.size() && (p[k] == '?' || p[k] == '+'))
        q.mode = p[k++];
    else
        k = q.countEnd;
    q.end = k;
    return q;
}

bool IsLookbehindName(std::string_view name) {
    return name == "plb" || name == "nlb" || name == "naplb" || name == "positive_lookbehind" ||
           name == "negative_lookbehind" || name == "non_atomic_positive_lookbehind";
}

} // namespace

// Reads a pattern as PCRE2 does, as far as the rewriting needs: escapes,
// \Q…\E, classes, comments, groups and the (?x) and (?s) options, which last
// to the end of the group they are set in.
class CrLfRewriter {
public:
    CrLfRewriter(std::string_view pattern, CrLfPattern::Style style, CrLfPattern& target)
        : p_(pattern), lean_(style == CrLfPattern::Style::Lean), out_(target.text_),
          segments_(target.segments_), namesCrOrLf_(target.namesCrOrLf_) {}

    void Run() {
        while (i_ < p_.size()) {
            const char c = p_[i_];
            if (scope_.extended && IsSpace(c)) {
                Space();
            } else if (scope_.extended && c == '#') {
                Comment();
            } else if (c == '\\') {
                Escape();
            } else if (c == '[') {
                Class();
            } else if (c == '.' && scope_.dotAll) {
                Atom(i_, i_ + 1, Kind::Negated);
            } else if (c == '.' && scope_.behind) {
                DotBehind(i_ + 1);
            } else if (c == '(') {
                Open();
            } else if (c == ')') {
                Close();
            } else if (c == '\n') {
                TypedBreak(i_, i_ + 1);
            } else {
                namesCrOrLf_ |= c == '\r';
                Copy(i_ + 1);
            }
        }
    }

private:
    struct Scope {
        bool extended = false;
        bool dotAll = false;
        bool behind = false; // inside a lookbehind, at any depth
    };
    enum class Kind { Negated, WithBreak };

    // The pattern's bytes from i_ to `to`, as they are.
    void Copy(std::size_t to) {
        to = std::min(to, p_.size());
        if (to <= i_)
            return;
        const bool joins = !segments_.empty() && segments_.back().verbatim &&
                           segments_.back().user + (out_.size() - segments_.back().out) == i_;
        if (!joins)
            segments_.push_back({out_.size(), i_, true});
        out_.append(p_.substr(i_, to - i_));
        i_ = to;
    }
    // The bytes [from, to) of the pattern, as they are, wherever i_ is.
    void CopyRange(std::size_t from, std::size_t to) {
        const std::size_t at = i_;
        i_ = from;
        Copy(to);
        i_ = at;
    }
    // Text of our own, in place of the pattern's bytes at `user`.
    void Emit(std::string_view text, std::size_t user) {
        segments_.push_back({out_.size(), user, false});
        out_.append(text);
    }

    // A typed line break at [from, to) (an LF, or a backslash and an LF)
    // outside a class; i_ goes past it.
    void TypedBreak(std::size_t from, std::size_t to) {
        Emit(scope_.behind && lean_ ? "\\n" : "(?:\\r\\n)", from);
        i_ = to;
    }

    // White space under (?x): an LF stays white space and ends a comment
    // also under the CR LF convention.
    void Space() {
        if (p_[i_] == '\n') {
            Emit("\r\n", i_);
            ++i_;
        } else {
            Copy(i_ + 1);
        }
    }

    void Comment() {
        const std::size_t lf = p_.find('\n', i_);
        Copy(lf == std::string_view::npos ? p_.size() : lf);
    }

    // The end of the escape at `at` (a backslash): its letter, and the
    // braces or brackets of \x{…}, \p{…}, \g<…> and their kind.
    std::size_t EscapeEnd(std::size_t at) const {
        std::size_t end = std::min(at + 2, p_.size());
        if (end - at < 2)
            return end;
        const char e = p_[at + 1];
        if (e == 'c') // \cX: X is any character, even [ or (
            return std::min(at + 3, p_.size());
        if (end >= p_.size())
            return end;
        const char open = p_[end];
        char close = 0;
        if (open == '{' && std::strchr("xopPNgk", e))
            close = '}';
        else if ((e == 'g' || e == 'k') && (open == '<' || open == '\''))
            close = open == '<' ? '>' : '\'';
        if (close) {
            const std::size_t found = p_.find(close, end + 1);
            if (found != std::string_view::npos)
                end = found + 1;
        }
        return end;
    }

    // Whether the escape at `at` names CR (kCr) or LF (kLf): \r, \n, or
    // their code in hexadecimal, octal or as \cM or \cJ.
    static constexpr unsigned kCr = 1, kLf = 2;
    unsigned Names(std::size_t at) const {
        const auto ch = [&](std::size_t k) { return k < p_.size() ? p_[k] : '\0'; };
        const auto named = [](unsigned code) {
            return code == '\r' ? kCr : code == '\n' ? kLf : 0u;
        };
        const char e = ch(at + 1);
        if (e == 'r' || e == 'n')
            return e == 'r' ? kCr : kLf;
        if (e == 'c')
            return named(static_cast<unsigned>(ch(at + 2) & 0x1F));
        unsigned value = 0;
        std::size_t k = at + 2;
        const auto read = [&](unsigned base, int most) {
            for (int digits = 0; digits < most; ++digits, ++k) {
                const char d = ch(k);
                if (base == 16 ? !IsHex(d) : !(d >= '0' && d <= '7'))
                    break;
                value = std::min(value * base + HexValue(d), 0x110000u);
            }
        };
        if (e == 'x') {
            if (ch(k) == '{')
                ++k, read(16, 8);
            else
                read(16, 2);
        } else if (e == 'o' && ch(k) == '{') {
            ++k, read(8, 11);
        } else if (e == 'N' && p_.compare(k, 3, "{U+") == 0) {
            k += 3, read(16, 8);
        } else if (e >= '0' && e <= '7') {
            k = at + 1, read(8, 3);
        } else {
            return 0;
        }
        return named(value);
    }

    void Escape() {
        if (i_ + 1 >= p_.size())
            return Copy(p_.size());
        const char e = p_[i_ + 1];
        if (e == 'Q')
            return Quote();
        if (e == '\n')
            return TypedBreak(i_, i_ + 2);
        if (e == 'N' && scope_.behind && (i_ + 2 >= p_.size() || p_[i_ + 2] != '{'))
            return DotBehind(i_ + 2);
        namesCrOrLf_ |= Names(i_) != 0;
        Copy(EscapeEnd(i_));
    }

    // . or \N inside a lookbehind, ending at `end`. Under the CR LF
    // convention they take an LF that is not a pair's start; a lookbehind
    // tries them on the LF of a pair, which they must not take either.
    void DotBehind(std::size_t end) {
        Emit("(?:(?!(?<=\\r)\\n)", i_);
        Copy(end);
        Emit(")", end);
    }

    // \Q…\E: a typed line break inside ends the quoting for a moment.
    void Quote() {
        Copy(i_ + 2);
        for (;;) {
            const std::size_t lf = p_.find('\n', i_);
            const std::size_t end = p_.find("\\E", i_);
            const std::size_t stop = std::min(lf, end); // npos when neither comes
            const std::string_view quoted =
                p_.substr(i_, stop == std::string_view::npos ? stop : stop - i_);
            namesCrOrLf_ |= quoted.find('\r') != std::string_view::npos;
            if (lf == std::string_view::npos || (end != std::string_view::npos && end < lf))
                return Copy(end == std::string_view::npos ? p_.size() : end + 2);
            Copy(lf);
            Emit("\\E", lf);
            TypedBreak(lf, lf + 1);
            if (p_.compare(i_, 2, "\\E") == 0) {
                i_ += 2;
                return;
            }
            if (i_ >= p_.size())
                return;
            Emit("\\Q", i_);
        }
    }

    // A class [ … ] at i_: left as written, or rewritten when it is negated
    // or holds a typed line break.
    void Class() {
        const std::size_t begin = i_;
        std::size_t k = begin + 1;
        const bool negated = k < p_.size() && p_[k] == '^';
        if (negated)
            ++k;
        if (k < p_.size() && p_[k] == ']')
            ++k;
        bool typedBreak = false;
        unsigned names = 0; // kCr, kLf
        while (k < p_.size() && p_[k] != ']') {
            if (p_[k] == '\\' && k + 1 < p_.size() && p_[k + 1] == 'Q') {
                const std::size_t end = p_.find("\\E", k + 2);
                const std::size_t stop = end == std::string_view::npos ? p_.size() : end;
                typedBreak |= p_.substr(k, stop - k).find('\n') != std::string_view::npos;
                if (p_.substr(k, stop - k).find('\r') != std::string_view::npos)
                    names |= kCr;
                k = end == std::string_view::npos ? p_.size() : end + 2;
            } else if (p_[k] == '\\') {
                typedBreak |= k + 1 < p_.size() && p_[k + 1] == '\n';
                names |= Names(k);
                k = EscapeEnd(k);
            } else if (p_[k] == '[' && k + 1 < p_.size() &&
                       (p_[k + 1] == ':' || p_[k + 1] == '.' || p_[k + 1] == '=')) {
                // [:name:] (or the [.x.] and [=x=] that PCRE2 refuses)
                const char mark = p_[k + 1];
                std::size_t n = k + 2;
                while (n < p_.size() && (IsLetter(p_[n]) || p_[n] == '^'))
                    ++n;
                if (n + 1 < p_.size() && p_[n] == mark && p_[n + 1] == ']')
                    k = n + 2;
                else
                    ++k;
            } else {
                typedBreak |= p_[k] == '\n';
                names |= p_[k] == '\r' ? kCr : 0;
                ++k;
            }
        }
        if (k >= p_.size()) // not closed: PCRE2 refuses it anyway
            return Copy(p_.size());
        const std::size_t end = k + 1;
        // A negated class that names LF, or CR and LF, cannot take the LF
        // of a pair alone; one that names CR only can.
        namesCrOrLf_ |= negated ? names == kCr : names != 0;
        if (negated)
            Atom(begin, end, Kind::Negated);
        else if (typedBreak && !lean_)
            Atom(begin, end, Kind::WithBreak);
        else
            Copy(end);
    }

    // The class (or dot) at [begin, end) with the quantifier after it.
    void Atom(std::size_t begin, std::size_t end, Kind kind) {
        // Under (?x), white space and comments may stand before the quantifier.
        std::size_t k = scope_.extended ? PastGaps(p_, end) : end;
        Quantifier q = ReadQuantifier(p_, k, scope_.extended);
        if (q.begin == q.end) {
            q = ReadQuantifier(p_, end, scope_.extended); // none: the space is read as usual after
            k = end;
        } else {
            // The space goes before the rewritten class and its quantifier.
            i_ = end;
            while (i_ < k) {
                if (p_[i_] == '#')
                    Comment();
                else
                    Space();
            }
        }
        const std::string_view quantifier = p_.substr(q.begin, q.countEnd - q.begin);
        const auto atomText = [&] { CopyRange(begin, end); };
        // The blanks and comments before a mode are left out: a comment
        // copied would not end at an LF under the CR LF convention.
        const auto quantifierText = [&] {
            CopyRange(q.begin, q.countEnd);
            if (q.mode)
                Emit(std::string(1, q.mode), q.end - 1);
        };
        i_ = q.end;
        if (scope_.behind) {
            // One character whose length PCRE2 knows.
            if (kind == Kind::WithBreak) {
                atomText();
            } else {
                Emit("(?:(?!\\r\\n)", begin);
                atomText();
                Emit(")", begin);
            }
            return quantifierText();
        }
        if (kind == Kind::WithBreak) {
            Emit("(?>\\r\\n|", begin);
            atomText();
            Emit(")", begin);
            return quantifierText();
        }
        if (q.max <= 1) {
            // The pair when the class takes both its characters, else one
            // character that is not a pair's CR.
            Emit("(?:\\r(?<=", begin);
            atomText();
            Emit(")\\n(?<=", begin);
            atomText();
            Emit(")|(?!\\r\\n)", begin);
            atomText();
            Emit(")", begin);
            return quantifierText();
        }
        // A run of the class, as long as it does not end on a pair's CR:
        // a group repeated per character would cost stack per character.
        std::string repeat;
        if (q.min == 0 && q.max == kUnbounded)
            repeat = "+";
        else if (q.min == 0)
            repeat = "{1," + std::to_string(q.max) + "}";
        else
            repeat = std::string(quantifier);
        if (q.mode == '?')
            repeat += '?';
        std::string head, tail = std::string(kNotInPair);
        if (q.min == 0) {
            head = "(?:";
            tail += q.mode == '?' ? ")??" : ")?";
        }
        if (q.mode == '+') {
            head = "(?>" + head;
            tail += ")";
        }
        if (!head.empty())
            Emit(head, begin);
        atomText();
        Emit(repeat + tail, q.begin);
    }

    void Push(bool behind = false) {
        stack_.push_back(scope_);
        scope_.behind = scope_.behind || behind;
    }

    void Close() {
        if (!stack_.empty()) {
            scope_ = stack_.back();
            stack_.pop_back();
        }
        Copy(i_ + 1);
    }

    // Past the ) that ends what starts at `from`, such as (?#…) or (*MARK:…).
    std::size_t PastParen(std::size_t from) const {
        const std::size_t close = p_.find(')', from);
        return close == std::string_view::npos ? p_.size() : close + 1;
    }

    // Sets (?x) and (?s) as the letters of `flags` say (i, m, n, J, U … do
    // not matter here).
    void SetOptions(std::string_view flags) {
        bool on = true;
        for (const char f : flags) {
            if (f == '^') {
                scope_.extended = scope_.dotAll = false;
            } else if (f == '-') {
                on = false;
            } else if (f == 'x') {
                scope_.extended = on;
            } else if (f == 's') {
                scope_.dotAll = on;
            }
        }
    }

    void Open() {
        const std::size_t at = i_;
        const auto next = [&](std::size_t k) { return at + k < p_.size() ? p_[at + k] : '\0'; };
        if (next(1) == '*') {
            std::size_t k = at + 2;
            while (k < p_.size() && ((p_[k] >= 'a' && p_[k] <= 'z') || p_[k] == '_'))
                ++k;
            if (k > at + 2 && k < p_.size() && p_[k] == ':') { // (*pla: …), (*plb: …) …
                Push(IsLookbehindName(p_.substr(at + 2, k - at - 2)));
                return Copy(k + 1);
            }
            return Copy(PastParen(at)); // a verb such as (*UTF) or (*MARK:name)
        }
        if (next(1) != '?') {
            Push();
            return Copy(at + 1);
        }
        const char d = next(2);
        if (d == '#')
            return Copy(PastParen(at));
        if (d == '<' && (next(3) == '=' || next(3) == '!' || next(3) == '*')) {
            Push(true);
            return Copy(at + 4);
        }
        if (d == '(') {
            Push();
            if (next(3) == '?' || next(3) == '*')
                return Copy(at + 2); // the condition is an assertion, read as a group
            return Copy(PastParen(at + 3));
        }
        if (d == 'C') {
            // A callout, (?C1) or (?C"text"), with its delimiter doubled inside.
            const char delimiter = next(3);
            if (std::strchr("`'\"^%#${", delimiter) && delimiter) {
                const char closing = delimiter == '{' ? '}' : delimiter;
                std::size_t k = at + 4;
                while (k < p_.size()) {
                    if (p_[k] == closing) {
                        if (k + 1 < p_.size() && p_[k + 1] == closing) {
                            k += 2;
                            continue;
                        }
                        break;
                    }
                    ++k;
                }
                return Copy(PastParen(k));
            }
            return Copy(PastParen(at));
        }
        if ((d == 'P' && (next(3) == '=' || next(3) == '>')) || d == '&' || d == 'R' ||
            IsDigit(d) || ((d == '+' || d == '-') && IsDigit(next(3))))
            return Copy(PastParen(at)); // a back reference or a call
        std::size_t k = at + 2;
        while (k < p_.size() && (IsLetter(p_[k]) || p_[k] == '^' || p_[k] == '-'))
            ++k;
        if (k < p_.size() && (p_[k] == ')' || p_[k] == ':')) {
            const std::string_view flags = p_.substr(at + 2, k - at - 2);
            if (p_[k] == ':')
                Push();
            SetOptions(flags);
            return Copy(k + 1);
        }
        Push(); // (?= (?! (?> (?| (?<name> (?'name' (?P<name> (?*
        Copy(at + 2);
    }

    std::string_view p_;
    bool lean_;
    std::string& out_;
    std::vector<CrLfPattern::Segment>& segments_;
    bool& namesCrOrLf_;
    std::size_t i_ = 0;
    Scope scope_;
    std::vector<Scope> stack_;
};

CrLfPattern::CrLfPattern(std::string_view pattern, Style style) {
    text_.reserve(pattern.size() + 16);
    CrLfRewriter(pattern, style, *this).Run();
}

std::size_t CrLfPattern::UserOffset(std::size_t offset) const noexcept {
    const auto after = std::upper_bound(
        segments_.begin(), segments_.end(), offset,
        [](std::size_t value, const Segment& segment) { return value < segment.out; });
    if (after == segments_.begin())
        return offset;
    const Segment& segment = *(after - 1);
    if (!segment.verbatim)
        return segment.user;
    const std::size_t user = segment.user + (offset - segment.out);
    return after == segments_.end() ? user : std::min(user, after->user);
}

} // namespace quillswap
