#include "regex/PerlSyntax.h"

#include "regex/EngineMessages.h"

#include <pcre2.h>

#include <algorithm>
#include <cstdint>

namespace quillswap {
namespace {

// Past this many alternatives a lookbehind is left to PCRE2, which refuses it.
constexpr std::size_t kMaxLookbehindAlternatives = 64;
constexpr long kNoCodePoint = -1;
constexpr long kKelvin = 0x212A;
constexpr long kLongS = 0x17F;

// What \d \w \s \b and POSIX classes mean: ASCII (this program's default and
// (?a)), ASCII with caseless matching kept within ASCII ((?aa)), or Unicode
// ((?u), (?l), (?d)).
enum class Charset { Ascii, AsciiOnly, Unicode };

// The options in force at a place in the pattern.
struct Flags {
    bool caseless = false;
    bool extended = false;      // (?x): blanks and # comments between items
    bool extendedMore = false;  // (?xx): blanks inside classes too
    bool noAutoCapture = false; // (?n)
    Charset charset = Charset::Ascii;
};

// Text being built, with the origin of each of its pieces.
class MappedText {
public:
    std::string text;
    std::vector<PerlPattern::Span> spans;

    void Push(std::string_view bytes, std::size_t user, bool copied) {
        if (bytes.empty())
            return;
        const bool continues =
            !spans.empty() && spans.back().copied == copied &&
            (copied ? spans.back().user + (text.size() - spans.back().text) == user
                    : spans.back().user == user);
        if (!continues)
            spans.push_back({text.size(), user, copied});
        text.append(bytes);
    }
    void Insert(std::string_view bytes, std::size_t user) { Push(bytes, user, false); }

    // Appends bytes [from, to) of `source`, each keeping its origin.
    void AppendSlice(const MappedText& source, std::size_t from, std::size_t to) {
        if (from >= to)
            return;
        auto span = std::upper_bound(
            source.spans.begin(), source.spans.end(), from,
            [](std::size_t at, const PerlPattern::Span& s) { return at < s.text; });
        --span; // the first span starts at 0, so one starts at or before `from`
        for (; span != source.spans.end() && span->text < to; ++span) {
            const std::size_t next =
                span + 1 == source.spans.end() ? source.text.size() : (span + 1)->text;
            const std::size_t begin = std::max(from, span->text);
            const std::size_t end = std::min(to, next);
            Push(std::string_view(source.text).substr(begin, end - begin),
                 span->copied ? span->user + (begin - span->text) : span->user, span->copied);
        }
    }
    void Append(const MappedText& source) { AppendSlice(source, 0, source.text.size()); }

    void Truncate(std::size_t size) {
        text.resize(size);
        while (!spans.empty() && spans.back().text >= size)
            spans.pop_back();
    }
};

struct Quantifier {
    bool present = false;
    long min = 1;
    long max = 1; // -1: no bound
    bool lazy = false;
    bool possessive = false;
    std::size_t user = 0;
};

struct Item;

// One alternative of a group, from after its '(' or '|' to before its '|' or ')'.
struct Alternative {
    std::size_t begin = 0; // in the text built
    std::size_t end = 0;
    std::size_t user = 0;
    std::vector<Item> items;
};

// An atom with its quantifier, as written into the text built: the atom at
// [begin, atomEnd), blanks and comments and the quantifier up to `end`.
struct Item {
    std::size_t begin = 0;
    std::size_t atomEnd = 0;
    std::size_t end = 0;
    std::size_t user = 0;
    long length = 0;          // characters the atom matches; -1: no one number
    bool quantifiable = true; // a brace after it that only Perl reads is a quantifier
    bool copyable = true;     // its text may be written elsewhere on its own
    bool capture = false;     // is or holds a capturing group
    bool openEnd = false;     // a short numeric escape that a digit after it would lengthen
    bool setsOptions = false; // (?i) and the like, which hold to the end of the group
    Quantifier quantifier;
    // A non-capturing group whose alternatives may be written out one by one,
    // each within the group's own parentheses: [begin, innerBegin) opens it
    // and [innerEnd, atomEnd) closes it.
    bool distributable = false;
    std::size_t innerBegin = 0;
    std::size_t innerEnd = 0;
    std::vector<Alternative> alternatives;
};

// A piece of a lookbehind written out: its text, and whether its last item
// is an escape that a following hex digit would lengthen.
struct Fragment {
    MappedText text;
    bool openEnd = false;
};

// What the escape at some place is.
struct Escape {
    enum Kind { Char, Type, Assertion, Reference, Other, Quote, Unquote };
    Kind kind = Other;
    std::size_t end = 0;
    long codePoint = kNoCodePoint;
    char letter = 0;
    bool openEnd = false;
};

enum class GroupKind { Capture, NonCapture, Atomic, BranchReset, Lookahead, Lookbehind, Other };

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsOctalDigit(char c) {
    return c >= '0' && c <= '7';
}
bool IsAsciiAlnum(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
int HexValue(char c) {
    return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

long SaturatingAdd(long a, long b, long cap) {
    return std::min(cap, a + b);
}
long SaturatingMultiply(long a, long b, long cap) {
    return a != 0 && b > cap / a ? cap : std::min(cap, a * b);
}

// PCRE2_UCP's meaning of \d \D \w \W \s \S, or nullptr for another letter.
const char* UnicodeType(char letter) {
    switch (letter) {
    case 'd':
        return "\\p{Nd}";
    case 'D':
        return "\\P{Nd}";
    case 'w':
        return "\\p{Xwd}";
    case 'W':
        return "\\P{Xwd}";
    case 's':
        return "\\p{Xsp}";
    case 'S':
        return "\\P{Xsp}";
    default:
        return nullptr;
    }
}

// PCRE2_UCP's meaning of the POSIX class `name` (with its '^' when negated),
// or an empty text for the classes that PCRE2_UCP has no property for.
std::string UnicodePosix(std::string_view name, bool caseless) {
    const bool negated = !name.empty() && name.front() == '^';
    if (negated)
        name.remove_prefix(1);
    // Caseless, upper and lower case letters are all letters, as PCRE2 has it.
    if (caseless && (name == "upper" || name == "lower"))
        name = "alpha";
    if (name == "blank")
        return negated ? "\\H" : "\\h";
    struct Property {
        std::string_view posix;
        std::string_view property;
    };
    static constexpr Property kProperties[] = {
        {"alnum", "Xan"}, {"alpha", "L"},   {"cntrl", "Cc"}, {"digit", "Nd"},
        {"lower", "Ll"},  {"space", "Xps"}, {"upper", "Lu"}, {"word", "Xwd"},
    };
    for (const Property& known : kProperties) {
        if (known.posix == name)
            return std::string(negated ? "\\P{" : "\\p{") + std::string(known.property) + "}";
    }
    return {};
}

// The characters of a class that caseless matching in (?aa) must not extend
// across ASCII: k and K against U+212A KELVIN SIGN, s and S against U+017F
// LATIN SMALL LETTER LONG S.
struct FoldCoverage {
    bool k = false;
    bool kelvin = false;
    bool s = false;
    bool longS = false;
    // Holds something that may take in U+212A or U+017F on its own (\W, \p{…}).
    bool opaque = false;

    void AddRange(long low, long high) {
        if (low == kNoCodePoint || high == kNoCodePoint) {
            opaque = true;
            return;
        }
        const auto in = [&](long c) { return low <= c && c <= high; };
        k = k || in('k') || in('K');
        s = s || in('s') || in('S');
        kelvin = kelvin || in(kKelvin);
        longS = longS || in(kLongS);
    }

    // The characters that PCRE2's caseless matching adds to the class and
    // Perl's (?aa) does not, written for a class under (?-i).
    std::string Strays() const {
        if (opaque)
            return {};
        std::string strays;
        if (k && !kelvin)
            strays += "\\x{212A}";
        if (kelvin && !k)
            strays += "kK";
        if (s && !longS)
            strays += "\\x{17F}";
        if (longS && !s)
            strays += "sS";
        return strays;
    }
};

long LengthOf(const Item& item) {
    const Quantifier& q = item.quantifier;
    if (item.length < 0 || (q.present && (q.min != q.max || q.max < 0)))
        return -1;
    return item.length * (q.present ? q.min : 1);
}

bool Fixed(const Alternative& alternative) {
    return std::all_of(alternative.items.begin(), alternative.items.end(),
                       [](const Item& item) { return LengthOf(item) >= 0; });
}

bool Expandable(const Alternative& alternative);

bool Expandable(const Item& item) {
    const Quantifier& q = item.quantifier;
    if (!item.copyable || item.capture || (q.present && (q.max < 0 || q.possessive)))
        return false;
    if (item.length >= 0)
        return true;
    return item.distributable && std::all_of(item.alternatives.begin(), item.alternatives.end(),
                                             [](const Alternative& a) { return Expandable(a); });
}

bool Expandable(const Alternative& alternative) {
    return std::all_of(alternative.items.begin(), alternative.items.end(),
                       [](const Item& item) { return Expandable(item); });
}

constexpr long kCountCap = kMaxLookbehindAlternatives + 1;

long CountOf(const Alternative& alternative);

// The number of fixed-length forms an expandable item takes, up to kCountCap.
long CountOf(const Item& item) {
    long atom = 1;
    if (item.length < 0) {
        atom = 0;
        for (const Alternative& alternative : item.alternatives)
            atom = SaturatingAdd(atom, CountOf(alternative), kCountCap);
    }
    const Quantifier& q = item.quantifier;
    if (!q.present)
        return atom;
    long total = 0;
    for (long k = q.min; k <= q.max && total < kCountCap; ++k) {
        long forms = 1;
        for (long i = 0; i < k && atom != 1 && forms < kCountCap; ++i)
            forms = SaturatingMultiply(forms, atom, kCountCap);
        total = SaturatingAdd(total, forms, kCountCap);
    }
    return total;
}

long CountOf(const Alternative& alternative) {
    long count = 1;
    for (const Item& item : alternative.items)
        count = SaturatingMultiply(count, CountOf(item), kCountCap);
    return count;
}

class Translator {
public:
    Translator(std::string_view pattern, bool caseless) : p_(pattern), caseless_(caseless) {
        budget_ = pattern.size() * kMaxLookbehindAlternatives + 4096;
    }

    PerlPattern Run() {
        Flags flags;
        flags.caseless = caseless_;
        for (;;) {
            ParseBody(flags);
            if (pos_ >= p_.size())
                break;
            Keep(pos_, pos_ + 1); // a ')' without its '(', for PCRE2 to refuse
            ++pos_;
        }
        PerlPattern result;
        result.user = std::string(p_);
        if (!changed_) {
            result.text = result.user;
            return result;
        }
        result.text = std::move(out_.text);
        result.spans = std::move(out_.spans);
        return result;
    }

private:
    bool At(std::size_t i, char c) const { return i < p_.size() && p_[i] == c; }

    std::size_t Find(char c, std::size_t from) const {
        const std::size_t at = p_.find(c, from);
        return at == std::string_view::npos ? p_.size() : at;
    }

    // The end of the UTF-8 character that starts at `i`; a byte that starts none is one.
    std::size_t CharEnd(std::size_t i) const {
        const auto lead = static_cast<unsigned char>(p_[i]);
        const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::size_t end = i + 1;
        while (end < i + length && end < p_.size() &&
               (static_cast<unsigned char>(p_[end]) & 0xC0) == 0x80)
            ++end;
        return end;
    }

    long CodePoint(std::size_t begin, std::size_t end) const {
        const auto lead = static_cast<unsigned char>(p_[begin]);
        if (end - begin == 1)
            return lead < 0x80 ? lead : kNoCodePoint;
        const std::size_t expected = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (end - begin != expected || lead >= 0xF8)
            return kNoCodePoint;
        long value = lead & (0x7F >> expected);
        for (std::size_t i = begin + 1; i < end; ++i)
            value = (value << 6) | (static_cast<unsigned char>(p_[i]) & 0x3F);
        return value;
    }

    // The length of the white space that (?x) passes over at `i`, or 0.
    std::size_t WhiteSpace(std::size_t i) const {
        const char c = p_[i];
        if (c == ' ' || (c >= '\t' && c <= '\r'))
            return 1;
        const std::string_view rest = p_.substr(i, 3);
        if (rest.substr(0, 2) == "\xC2\x85")
            return 2;
        if (rest == "\xE2\x80\x8E" || rest == "\xE2\x80\x8F" || rest == "\xE2\x80\xA8" ||
            rest == "\xE2\x80\xA9")
            return 3;
        return 0;
    }

    void Keep(std::size_t from, std::size_t to) {
        if (from < to)
            out_.Push(p_.substr(from, to - from), from, true);
    }
    void Put(std::string_view text, std::size_t user) {
        out_.Insert(text, user);
        changed_ = true;
    }

    // Copies what stands between items: \Q and \E, (?#…) comments and, under
    // (?x), blanks and # comments.
    void SkipGaps(const Flags& flags) {
        for (;;) {
            if (quoted_) {
                if (!(At(pos_, '\\') && At(pos_ + 1, 'E')))
                    return;
                Keep(pos_, pos_ + 2);
                pos_ += 2;
                quoted_ = false;
                continue;
            }
            if (At(pos_, '\\') && (At(pos_ + 1, 'Q') || At(pos_ + 1, 'E'))) {
                quoted_ = p_[pos_ + 1] == 'Q';
                Keep(pos_, pos_ + 2);
                pos_ += 2;
                continue;
            }
            if (At(pos_, '(') && At(pos_ + 1, '?') && At(pos_ + 2, '#')) {
                const std::size_t end = std::min(p_.size(), Find(')', pos_) + 1);
                Keep(pos_, end);
                pos_ = end;
                continue;
            }
            if (!flags.extended || pos_ >= p_.size())
                return;
            if (const std::size_t blank = WhiteSpace(pos_)) {
                Keep(pos_, pos_ + blank);
                pos_ += blank;
                continue;
            }
            if (p_[pos_] != '#')
                return;
            const std::size_t end = std::min(p_.size(), Find('\n', pos_) + 1);
            Keep(pos_, end);
            pos_ = end;
        }
    }

    // Parses alternatives up to the ')' that ends them, or the end.
    std::vector<Alternative> ParseBody(Flags& flags) {
        std::vector<Alternative> alternatives(1);
        alternatives.back().begin = out_.text.size();
        alternatives.back().user = pos_;
        for (;;) {
            SkipGaps(flags);
            if (pos_ >= p_.size() || (!quoted_ && p_[pos_] == ')'))
                break;
            if (!quoted_ && p_[pos_] == '|') {
                alternatives.back().end = out_.text.size();
                Keep(pos_, pos_ + 1);
                ++pos_;
                alternatives.emplace_back();
                alternatives.back().begin = out_.text.size();
                alternatives.back().user = pos_;
                continue;
            }
            Item item = ParseAtom(flags);
            ParseQuantifier(item, flags);
            alternatives.back().items.push_back(std::move(item));
        }
        alternatives.back().end = out_.text.size();
        return alternatives;
    }

    Item ParseAtom(Flags& flags) {
        Item item;
        item.begin = out_.text.size();
        item.user = pos_;
        item.length = 1;
        const std::size_t start = pos_;
        if (quoted_) {
            const std::size_t end = CharEnd(start);
            WriteChar(start, end, CodePoint(start, end), flags);
            item.copyable = false;
            pos_ = end;
            return item;
        }
        switch (p_[start]) {
        case '(':
            return ParseGroup(flags);
        case '[':
            return ParseClass(flags);
        case '\\':
            return ParseEscape(flags, std::move(item));
        case '.':
            Keep(start, start + 1);
            pos_ = start + 1;
            return item;
        case '^':
        case '$':
            Keep(start, start + 1);
            pos_ = start + 1;
            item.length = 0;
            item.quantifiable = false;
            return item;
        case '*':
        case '+':
        case '?':
            // A quantifier with nothing before it, for PCRE2 to refuse.
            Keep(start, start + 1);
            pos_ = start + 1;
            item.length = -1;
            item.quantifiable = false;
            item.copyable = false;
            return item;
        default: {
            const std::size_t end = CharEnd(start);
            WriteChar(start, end, CodePoint(start, end), flags);
            pos_ = end;
            return item;
        }
        }
    }

    // Writes the character written as [from, to): as it is, or in (?aa)
    // under caseless matching, with the case of k and s kept within ASCII.
    void WriteChar(std::size_t from, std::size_t to, long codePoint, const Flags& flags) {
        if (flags.charset != Charset::AsciiOnly || !flags.caseless) {
            Keep(from, to);
            return;
        }
        const char* pair = codePoint == 'k' || codePoint == 'K'   ? "[kK]"
                           : codePoint == 's' || codePoint == 'S' ? "[sS]"
                                                                  : nullptr;
        const std::string_view open = quoted_ ? "\\E(?-i:" : "(?-i:";
        const std::string_view close = quoted_ ? ")\\Q" : ")";
        if (pair) {
            Put(std::string(open) + pair + std::string(close), from);
        } else if (codePoint == kKelvin || codePoint == kLongS) {
            Put(open, from);
            Keep(from, to);
            Put(close, from);
        } else {
            Keep(from, to);
        }
    }

    // Reads the escape whose backslash is at `at`.
    Escape ReadEscape(std::size_t at, bool inClass) const {
        Escape e;
        if (at + 1 >= p_.size()) {
            e.end = p_.size();
            return e;
        }
        const char c = p_[at + 1];
        std::size_t j = at + 2;
        e.end = j;
        e.letter = c;
        // The end of a {…}, <…> or '…' that follows, or 0.
        const auto delimited = [&](char open, char close) -> std::size_t {
            if (!At(j, open))
                return 0;
            return std::min(p_.size(), Find(close, j + 1) + 1);
        };
        const auto number = [&](std::size_t from, std::size_t to, int base) {
            long value = 0;
            for (std::size_t i = from; i < to; ++i) {
                if (base == 16 ? !IsHexDigit(p_[i]) : !IsOctalDigit(p_[i]))
                    return kNoCodePoint;
                value = std::min(0x110000L, value * base + HexValue(p_[i]));
            }
            return from < to ? value : kNoCodePoint;
        };
        switch (c) {
        case 'x':
            e.kind = Escape::Char;
            if (const std::size_t end = delimited('{', '}')) {
                e.end = end;
                e.codePoint = number(j + 1, end - 1, 16);
            } else {
                while (e.end < j + 2 && e.end < p_.size() && IsHexDigit(p_[e.end]))
                    ++e.end;
                e.codePoint = e.end == j ? 0 : number(j, e.end, 16);
                e.openEnd = e.end < j + 2;
            }
            return e;
        case 'o':
            if (const std::size_t end = delimited('{', '}')) {
                e.kind = Escape::Char;
                e.end = end;
                e.codePoint = number(j + 1, end - 1, 8);
            }
            return e;
        case '0':
            e.kind = Escape::Char;
            while (e.end < j + 2 && e.end < p_.size() && IsOctalDigit(p_[e.end]))
                ++e.end;
            e.codePoint = number(at + 1, e.end, 8);
            e.openEnd = e.end < j + 2;
            return e;
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            if (inClass) {
                e.kind = Escape::Char;
                if (c >= '8') {
                    e.codePoint = c;
                    return e;
                }
                while (e.end < j + 2 && e.end < p_.size() && IsOctalDigit(p_[e.end]))
                    ++e.end;
                e.codePoint = number(at + 1, e.end, 8);
                e.openEnd = e.end < j + 2;
                return e;
            }
            // A back reference, or an octal code where there are not that
            // many groups; either way of no length known here.
            e.kind = Escape::Reference;
            while (e.end < p_.size() && IsDigit(p_[e.end]))
                ++e.end;
            return e;
        case 'N':
            if (const std::size_t end = delimited('{', '}')) {
                e.end = end;
                if (p_.substr(j + 1, 2) == "U+") {
                    e.kind = Escape::Char;
                    e.codePoint = number(j + 3, end - 1, 16);
                }
                return e;
            }
            e.kind = Escape::Type;
            return e;
        case 'p':
        case 'P':
            e.kind = Escape::Type;
            if (const std::size_t end = delimited('{', '}'))
                e.end = end;
            else if (j < p_.size())
                e.end = CharEnd(j);
            return e;
        case 'c':
            if (j < p_.size()) {
                e.kind = Escape::Char;
                e.end = CharEnd(j);
                const char control = p_[j];
                if (e.end == j + 1)
                    e.codePoint =
                        (control >= 'a' && control <= 'z' ? control - 32 : control) ^ 0x40;
            }
            return e;
        case 'g':
        case 'k': {
            e.kind = Escape::Reference;
            std::size_t end = delimited('{', '}');
            if (end == 0)
                end = delimited('<', '>');
            if (end == 0)
                end = delimited('\'', '\'');
            if (end != 0) {
                e.end = end;
            } else if (c == 'g') {
                if (At(e.end, '+') || At(e.end, '-'))
                    ++e.end;
                while (e.end < p_.size() && IsDigit(p_[e.end]))
                    ++e.end;
            }
            return e;
        }
        case 'd':
        case 'D':
        case 'w':
        case 'W':
        case 's':
        case 'S':
        case 'h':
        case 'H':
        case 'v':
        case 'V':
            e.kind = Escape::Type;
            return e;
        case 'b':
            if (inClass) {
                e.kind = Escape::Char;
                e.codePoint = '\b';
            } else {
                e.kind = Escape::Assertion;
            }
            return e;
        case 'B':
        case 'A':
        case 'z':
        case 'Z':
        case 'G':
        case 'K':
            if (!inClass)
                e.kind = Escape::Assertion;
            return e;
        case 'Q':
            e.kind = Escape::Quote;
            return e;
        case 'E':
            e.kind = Escape::Unquote;
            return e;
        case 'a':
        case 'e':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            e.kind = Escape::Char;
            e.codePoint = c == 'a'   ? 7
                          : c == 'e' ? 27
                          : c == 'f' ? 12
                          : c == 'n' ? 10
                          : c == 'r' ? 13
                                     : 9;
            return e;
        default:
            if (static_cast<unsigned char>(c) >= 0x80) {
                e.kind = Escape::Char;
                e.end = CharEnd(at + 1);
                e.codePoint = CodePoint(at + 1, e.end);
            } else if (!IsAsciiAlnum(c)) {
                e.kind = Escape::Char;
                e.codePoint = c;
            }
            // \R \X \C and the letters PCRE2 refuses stay Other.
            return e;
        }
    }

    Item ParseEscape(const Flags& flags, Item item) {
        const std::size_t start = pos_;
        const Escape e = ReadEscape(start, false);
        pos_ = e.end;
        switch (e.kind) {
        case Escape::Char:
            WriteChar(start, e.end, e.codePoint, flags);
            item.openEnd = e.openEnd;
            return item;
        case Escape::Type:
            if (const char* unicode =
                    flags.charset == Charset::Unicode ? UnicodeType(e.letter) : nullptr)
                Put(unicode, start);
            else
                Keep(start, e.end);
            return item;
        case Escape::Assertion:
            if (flags.charset == Charset::Unicode && (e.letter == 'b' || e.letter == 'B'))
                Put(e.letter == 'b' ? "(?:(?<=\\p{Xwd})(?!\\p{Xwd})|(?<!\\p{Xwd})(?=\\p{Xwd}))"
                                    : "(?:(?<=\\p{Xwd})(?=\\p{Xwd})|(?<!\\p{Xwd})(?!\\p{Xwd}))",
                    start);
            else
                Keep(start, e.end);
            item.length = 0;
            item.quantifiable = false;
            return item;
        default:
            // Back references and \R \X \C: no one length; the rest, errors.
            Keep(start, e.end);
            item.length = -1;
            return item;
        }
    }

    // Reads a brace at `at` as a quantifier, either as PCRE2 10.42 reads it
    // ({2}, {2,}, {2,3}) or as only Perl does ({,3}, { 2, 3 }).
    struct Brace {
        bool valid = false;
        bool pcre2 = false;
        std::size_t end = 0;
        std::string_view lower;
        std::string_view upper;
        bool comma = false;
    };
    Brace ReadBrace(std::size_t at) const {
        Brace brace;
        std::size_t j = at + 1;
        bool blanks = false;
        const auto skipBlanks = [&] {
            while (At(j, ' ') || At(j, '\t')) {
                blanks = true;
                ++j;
            }
        };
        const auto digits = [&] {
            const std::size_t from = j;
            while (j < p_.size() && IsDigit(p_[j]))
                ++j;
            return p_.substr(from, j - from);
        };
        skipBlanks();
        brace.lower = digits();
        skipBlanks();
        if (At(j, ',')) {
            brace.comma = true;
            ++j;
            skipBlanks();
            brace.upper = digits();
            skipBlanks();
        }
        if (!At(j, '}') || (brace.lower.empty() && brace.upper.empty()))
            return brace;
        brace.valid = true;
        brace.pcre2 = !blanks && !brace.lower.empty();
        brace.end = j + 1;
        return brace;
    }

    static long BraceNumber(std::string_view digits, long otherwise) {
        if (digits.empty())
            return otherwise;
        long value = 0;
        for (char c : digits)
            value = std::min(100'000L, value * 10 + (c - '0'));
        return value;
    }

    void ParseQuantifier(Item& item, const Flags& flags) {
        item.atomEnd = item.end = out_.text.size();
        SkipGaps(flags);
        if (quoted_ || pos_ >= p_.size())
            return;
        Quantifier& q = item.quantifier;
        q.user = pos_;
        const char c = p_[pos_];
        if (c == '*' || c == '+' || c == '?') {
            q.min = c == '+' ? 1 : 0;
            q.max = c == '?' ? 1 : -1;
            Keep(pos_, pos_ + 1);
            ++pos_;
        } else if (c == '{') {
            const Brace brace = ReadBrace(pos_);
            // Perl reads a brace after nothing that repeats, as after (?i), as itself.
            if (!brace.valid || (!brace.pcre2 && !item.quantifiable))
                return;
            q.min = BraceNumber(brace.lower, 0);
            q.max = brace.comma ? BraceNumber(brace.upper, -1) : q.min;
            // Spelt out in a lookbehind it would be no form at all, and
            // beside another item's forms far too many.
            if (q.max >= 0 && q.min > q.max)
                throw EPerlSyntaxError(PCRE2_ERROR_QUANTIFIER_OUT_OF_ORDER, p_, brace.end - 1);
            if (brace.pcre2) {
                Keep(pos_, brace.end);
            } else {
                std::string canonical = "{";
                canonical += brace.lower.empty() ? "0" : brace.lower;
                if (brace.comma) {
                    canonical += ",";
                    canonical += brace.upper;
                }
                Put(canonical + "}", pos_);
            }
            pos_ = brace.end;
        } else {
            return;
        }
        if (At(pos_, '?') || At(pos_, '+')) {
            (p_[pos_] == '?' ? q.lazy : q.possessive) = true;
            Keep(pos_, pos_ + 1);
            ++pos_;
        }
        q.present = true;
        item.end = out_.text.size();
    }

    Item ParseClass(const Flags& flags);
    Item ParseGroup(Flags& flags);
    Item ParseFlagGroup(Flags& flags, Item item);
    Item FinishGroup(Item item, GroupKind kind, Flags inner);
    void ExpandLookbehind(const std::vector<Alternative>& alternatives, const Item& group);
    std::vector<Fragment> Variants(const Alternative& alternative) const;
    std::vector<Fragment> Variants(const Item& item) const;
    std::vector<Fragment> AtomVariants(const Item& item) const;
    MappedText OptionsOf(const Alternative& alternative) const;
    void Join(Fragment& fragment, const Fragment& next) const;

    std::string_view p_;
    bool caseless_;
    std::size_t pos_ = 0;
    bool quoted_ = false;
    bool changed_ = false;
    MappedText out_;
    std::size_t budget_;
    std::size_t depth_ = 0; // groups open around pos_
};

// A class element, as read before the class is written.
struct ClassToken {
    enum Kind { Gap, Char, Set, Hyphen };
    Kind kind = Gap;
    std::size_t from = 0;
    std::size_t to = 0;
    long codePoint = kNoCodePoint;
    bool opaque = false;       // a Set that may hold U+212A or U+017F
    std::string unicode;       // what a Set becomes in a (?u) scope
    bool escapeHyphen = false; // a '-' next to a Set, which Perl takes literally
};

Item Translator::ParseClass(const Flags& flags) {
    Item item;
    item.begin = out_.text.size();
    item.user = pos_;
    item.length = 1;
    const std::size_t start = pos_;
    std::size_t j = start + 1;
    const bool negated = At(j, '^');
    if (negated)
        ++j;
    const bool unicode = flags.charset == Charset::Unicode;
    std::vector<ClassToken> tokens;
    bool quoted = false;
    bool first = true;
    bool closed = false;
    while (j < p_.size()) {
        ClassToken token;
        token.from = j;
        const char c = p_[j];
        if (quoted) {
            if (c == '\\' && At(j + 1, 'E')) {
                quoted = false;
                j += 2;
            } else {
                token.kind = ClassToken::Char;
                j = CharEnd(j);
                token.codePoint = CodePoint(token.from, j);
            }
        } else if (c == ']' && !first) {
            closed = true;
            break;
        } else if (flags.extendedMore && (c == ' ' || c == '\t')) {
            ++j;
        } else if (c == '[' && (At(j + 1, ':') || At(j + 1, '.') || At(j + 1, '='))) {
            // A POSIX class runs to its ":]" with no ']' before, as PCRE2 reads it.
            const char terminator = p_[j + 1];
            std::size_t k = j + 2;
            std::size_t end = 0;
            for (; k + 1 < p_.size(); ++k) {
                if (p_[k] == '\\' && (p_[k + 1] == ']' || p_[k + 1] == '\\'))
                    ++k;
                else if ((p_[k] == '[' && p_[k + 1] == terminator) || p_[k] == ']')
                    break;
                else if (p_[k] == terminator && p_[k + 1] == ']') {
                    end = k;
                    break;
                }
            }
            if (end == 0) {
                token.kind = ClassToken::Char;
                token.codePoint = '[';
                ++j;
            } else {
                const std::string_view name = p_.substr(j + 2, end - j - 2);
                token.kind = ClassToken::Set;
                token.opaque = !name.empty() && name.front() == '^';
                if (unicode && terminator == ':')
                    token.unicode = UnicodePosix(name, flags.caseless);
                j = end + 2;
            }
        } else if (c == '\\') {
            const Escape e = ReadEscape(j, true);
            j = e.end;
            if (e.kind == Escape::Quote) {
                quoted = true;
            } else if (e.kind == Escape::Char) {
                token.kind = ClassToken::Char;
                token.codePoint = e.codePoint;
            } else if (e.kind != Escape::Unquote) {
                token.kind = ClassToken::Set;
                token.opaque = e.kind != Escape::Type ||
                               std::string_view("dwshv").find(e.letter) == std::string_view::npos;
                if (unicode && e.kind == Escape::Type && UnicodeType(e.letter))
                    token.unicode = UnicodeType(e.letter);
            }
        } else if (c == '-') {
            token.kind = ClassToken::Hyphen;
            ++j;
        } else {
            token.kind = ClassToken::Char;
            j = CharEnd(j);
            token.codePoint = CodePoint(token.from, j);
        }
        token.to = j;
        if (token.kind != ClassToken::Gap)
            first = false;
        tokens.push_back(std::move(token));
    }
    if (!closed) {
        // No ']': for PCRE2 to refuse.
        Keep(start, p_.size());
        pos_ = p_.size();
        item.length = -1;
        return item;
    }
    pos_ = j + 1;

    // Ranges, and the hyphens that Perl reads as themselves.
    std::vector<ClassToken*> elements;
    for (ClassToken& token : tokens) {
        if (token.kind != ClassToken::Gap)
            elements.push_back(&token);
    }
    FoldCoverage coverage;
    const auto add = [&](const ClassToken& token) {
        if (token.kind == ClassToken::Set)
            coverage.opaque = coverage.opaque || token.opaque;
        else
            coverage.AddRange(token.kind == ClassToken::Hyphen ? '-' : token.codePoint,
                              token.kind == ClassToken::Hyphen ? '-' : token.codePoint);
    };
    for (std::size_t i = 0; i < elements.size();) {
        ClassToken& element = *elements[i];
        if (element.kind != ClassToken::Hyphen && i + 2 < elements.size() &&
            elements[i + 1]->kind == ClassToken::Hyphen) {
            const ClassToken& last = *elements[i + 2];
            if (element.kind == ClassToken::Char && last.kind != ClassToken::Set) {
                coverage.AddRange(element.codePoint,
                                  last.kind == ClassToken::Hyphen ? '-' : last.codePoint);
                i += 3;
                continue;
            }
            elements[i + 1]->escapeHyphen = true;
            add(element);
            add(*elements[i + 1]);
            i += 2;
            continue;
        }
        add(element);
        ++i;
    }

    std::string strays;
    if (flags.charset == Charset::AsciiOnly && flags.caseless)
        strays = coverage.Strays();
    if (!strays.empty()) {
        // (?aa) takes from the class what caseless matching adds to it
        // across ASCII, and gives a negated class back what it takes.
        Put(negated ? "(?:(?-i:[" + strays + "])|" : "(?:(?!(?-i:[" + strays + "]))", start);
    }
    std::size_t copied = start;
    for (const ClassToken& token : tokens) {
        if (token.escapeHyphen) {
            Keep(copied, token.from);
            Put("\\", token.from);
            copied = token.from;
        } else if (!token.unicode.empty()) {
            Keep(copied, token.from);
            Put(token.unicode, token.from);
            copied = token.to;
        }
    }
    Keep(copied, pos_);
    if (!strays.empty())
        Put(")", start);
    return item;
}

Item Translator::ParseGroup(Flags& flags) {
    Item item;
    item.begin = out_.text.size();
    item.user = pos_;
    const std::size_t start = pos_;
    // Each group is a call deeper, and a deep enough nest would end the stack.
    if (depth_ == kMaxGroupNesting)
        throw EPerlSyntaxError(PCRE2_ERROR_PARENTHESES_NEST_TOO_DEEP, p_, start);
    ++depth_;
    struct Leave {
        std::size_t& depth;
        ~Leave() { --depth; }
    } leave{depth_};
    const auto open = [&](std::size_t end, GroupKind kind, const Flags& inner) {
        Keep(start, end);
        pos_ = end;
        return FinishGroup(std::move(item), kind, inner);
    };
    // Something that runs to its ')' and holds no pattern: a verb, a
    // reference, a call or a callout.
    const auto whole = [&](std::size_t from, long length, bool quantifiable) {
        const std::size_t end = std::min(p_.size(), Find(')', from) + 1);
        Keep(start, end);
        pos_ = end;
        item.length = length;
        item.quantifiable = quantifiable;
        item.copyable = length >= 0;
        item.atomEnd = item.end = out_.text.size();
        return item;
    };
    if (At(start + 1, '*')) {
        std::size_t j = start + 2;
        while (j < p_.size() && ((p_[j] >= 'a' && p_[j] <= 'z') || p_[j] == '_'))
            ++j;
        if (j > start + 2 && At(j, ':')) {
            const std::string_view name = p_.substr(start + 2, j - start - 2);
            GroupKind kind = GroupKind::Other;
            if (name == "pla" || name == "nla" || name == "napla" || name == "positive_lookahead" ||
                name == "negative_lookahead" || name == "non_atomic_positive_lookahead")
                kind = GroupKind::Lookahead;
            else if (name == "plb" || name == "nlb" || name == "naplb" ||
                     name == "positive_lookbehind" || name == "negative_lookbehind" ||
                     name == "non_atomic_positive_lookbehind")
                kind = GroupKind::Lookbehind;
            else if (name == "atomic")
                kind = GroupKind::Atomic;
            return open(j + 1, kind, flags);
        }
        // A verb such as (*SKIP), or a leading option such as (*UCP).
        Item verb = whole(start, 0, false);
        verb.copyable = false;
        return verb;
    }
    if (!At(start + 1, '?')) {
        Item group = open(start + 1,
                          flags.noAutoCapture ? GroupKind::NonCapture : GroupKind::Capture, flags);
        return group;
    }
    const std::size_t j = start + 2;
    const char c = j < p_.size() ? p_[j] : '\0';
    switch (c) {
    case ':':
        return open(j + 1, GroupKind::NonCapture, flags);
    case '|':
        return open(j + 1, GroupKind::BranchReset, flags);
    case '>':
        return open(j + 1, GroupKind::Atomic, flags);
    case '=':
    case '!':
    case '*':
        return open(j + 1, GroupKind::Lookahead, flags);
    case '<':
        if (At(j + 1, '=') || At(j + 1, '!') || At(j + 1, '*'))
            return open(j + 2, GroupKind::Lookbehind, flags);
        return open(std::min(p_.size(), Find('>', j) + 1), GroupKind::Capture, flags);
    case '\'':
        return open(std::min(p_.size(), Find('\'', j + 1) + 1), GroupKind::Capture, flags);
    case 'P':
        if (At(j + 1, '<'))
            return open(std::min(p_.size(), Find('>', j) + 1), GroupKind::Capture, flags);
        return whole(j, -1, true); // (?P=name) or (?P>name)
    case '&':
    case 'R':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
    case '+':
        return whole(j, -1, true);
    case '-':
        if (j + 1 < p_.size() && IsDigit(p_[j + 1]))
            return whole(j, -1, true);
        return ParseFlagGroup(flags, std::move(item));
    case 'C': {
        // A callout; its text may hold a ')'.
        std::size_t k = j + 1;
        const char delimiter = k < p_.size() ? p_[k] : '\0';
        if (std::string_view("`'\"^%#${").find(delimiter) != std::string_view::npos &&
            delimiter != '\0') {
            const char close = delimiter == '{' ? '}' : delimiter;
            for (k = Find(close, k + 1);
                 k + 1 < p_.size() && p_[k + 1] == close && delimiter != '{';
                 k = Find(close, k + 2)) {
            }
        }
        Item callout = whole(k, 0, false);
        callout.copyable = false;
        return callout;
    }
    case '(': {
        // A condition, then the alternatives.
        Keep(start, j);
        pos_ = j;
        if (At(j + 1, '?') || At(j + 1, '*')) {
            Flags conditionFlags = flags;
            item.capture = ParseGroup(conditionFlags).capture;
        } else {
            const std::size_t end = std::min(p_.size(), Find(')', j) + 1);
            Keep(j, end);
            pos_ = end;
        }
        Item group = FinishGroup(std::move(item), GroupKind::Other, flags);
        group.length = -1;
        return group;
    }
    default:
        return ParseFlagGroup(flags, std::move(item));
    }
}

// (?flags) and (?flags:…). Perl's charset letters a, aa, u, l and d are
// taken out and set the charset of the scope; letters PCRE2 does not know
// otherwise are left for it to refuse.
Item Translator::ParseFlagGroup(Flags& flags, Item item) {
    const std::size_t start = pos_;
    std::size_t j = start + 2;
    Flags set = flags;
    const bool caret = At(j, '^');
    if (caret) {
        // Back to this program's defaults.
        set = Flags{};
        ++j;
    }
    bool negative = false;
    bool valid = true;
    std::vector<std::size_t> charsetLetters;
    int ascii = 0;
    int unicode = 0;
    for (; j < p_.size() && p_[j] != ')' && p_[j] != ':'; ++j) {
        const char c = p_[j];
        switch (c) {
        case '-':
            valid = valid && !negative;
            negative = true;
            break;
        case 'i':
            set.caseless = !negative;
            break;
        case 'n':
            set.noAutoCapture = !negative;
            break;
        case 'x':
            if (negative) {
                set.extended = set.extendedMore = false;
            } else {
                set.extended = true;
                set.extendedMore = At(j + 1, 'x');
                if (set.extendedMore)
                    ++j;
            }
            break;
        case 'm':
        case 's':
        case 'J':
        case 'U':
            break;
        case 'a':
        case 'u':
        case 'l':
        case 'd':
            valid = valid && !negative;
            charsetLetters.push_back(j);
            (c == 'a' ? ascii : unicode) += 1;
            break;
        default:
            valid = false;
        }
    }
    valid = valid && j < p_.size() && (ascii == 0 || unicode == 0) && ascii <= 2 && unicode <= 1;
    if (!valid) {
        // For PCRE2 to refuse at the letter it does not know.
        Keep(start, start + 2);
        pos_ = start + 2;
        item.length = -1;
        item.copyable = false;
        item.quantifiable = false;
        item.atomEnd = item.end = out_.text.size();
        return item;
    }
    if (ascii != 0)
        set.charset = ascii == 2 ? Charset::AsciiOnly : Charset::Ascii;
    else if (unicode != 0)
        set.charset = Charset::Unicode;
    std::size_t copied = start;
    for (std::size_t letter : charsetLetters) {
        Keep(copied, letter);
        copied = letter + 1;
        changed_ = true;
    }
    Keep(copied, j + 1);
    pos_ = j + 1;
    if (p_[j] == ':')
        return FinishGroup(std::move(item), GroupKind::NonCapture, set);
    flags = set;
    item.setsOptions = true;
    item.length = 0;
    item.quantifiable = false;
    item.atomEnd = item.end = out_.text.size();
    return item;
}

// Parses the alternatives of a group whose opening is written, and its ')'.
Item Translator::FinishGroup(Item item, GroupKind kind, Flags inner) {
    item.innerBegin = out_.text.size();
    std::vector<Alternative> alternatives = ParseBody(inner);
    if (kind == GroupKind::Lookbehind)
        ExpandLookbehind(alternatives, item);
    item.innerEnd = out_.text.size();
    if (At(pos_, ')')) {
        Keep(pos_, pos_ + 1);
        ++pos_;
    }
    item.atomEnd = item.end = out_.text.size();
    item.capture = item.capture || kind == GroupKind::Capture;
    long length = -2;
    for (const Alternative& alternative : alternatives) {
        long sum = 0;
        for (const Item& inside : alternative.items) {
            item.capture = item.capture || inside.capture;
            const long one = LengthOf(inside);
            sum = sum < 0 || one < 0 ? -1 : SaturatingAdd(sum, one, 1'000'000);
        }
        length = length == -2 || length == sum ? sum : -1;
    }
    item.copyable = !item.capture;
    if (kind == GroupKind::Lookahead || kind == GroupKind::Lookbehind) {
        item.length = 0;
    } else {
        item.length = length;
        if (kind == GroupKind::NonCapture && length < 0 && !item.capture) {
            item.distributable = true;
            item.alternatives = std::move(alternatives);
        }
    }
    return item;
}

void Translator::Join(Fragment& fragment, const Fragment& next) const {
    if (next.text.text.empty())
        return;
    // \x4 before a 1 would be \x41.
    if (fragment.openEnd && IsHexDigit(next.text.text.front()))
        fragment.text.Insert("(?:)", next.text.spans.front().user);
    fragment.text.Append(next.text);
    fragment.openEnd = next.openEnd;
}

// The option settings at the top of `alternative`, which hold on into the
// alternatives after it.
MappedText Translator::OptionsOf(const Alternative& alternative) const {
    MappedText options;
    for (const Item& item : alternative.items) {
        if (item.setsOptions)
            options.AppendSlice(out_, item.begin, item.end);
    }
    return options;
}

std::vector<Fragment> Translator::AtomVariants(const Item& item) const {
    Fragment whole;
    if (item.length >= 0) {
        whole.text.AppendSlice(out_, item.begin, item.atomEnd);
        whole.openEnd = item.openEnd;
        return {std::move(whole)};
    }
    // Each alternative in parentheses of its own, so that an option set in
    // one is carried into the ones after it by hand.
    Fragment opening;
    opening.text.AppendSlice(out_, item.begin, item.innerBegin);
    Fragment closing;
    closing.text.AppendSlice(out_, item.innerEnd, item.atomEnd);
    Fragment carried;
    std::vector<Fragment> variants;
    for (const Alternative& alternative : item.alternatives) {
        for (const Fragment& inner : Variants(alternative)) {
            Fragment variant = opening;
            Join(variant, carried);
            Join(variant, inner);
            Join(variant, closing);
            variants.push_back(std::move(variant));
        }
        carried.text.Append(OptionsOf(alternative));
    }
    return variants;
}

std::vector<Fragment> Translator::Variants(const Item& item) const {
    const std::vector<Fragment> atom = AtomVariants(item);
    const Quantifier& q = item.quantifier;
    if (!q.present)
        return atom;
    std::vector<Fragment> variants;
    const auto repeat = [&](long k) {
        if (atom.size() == 1) {
            Fragment variant;
            if (k > 0)
                variant = atom.front();
            if (k > 1) {
                variant.text.Insert("{" + std::to_string(k) + "}", q.user);
                variant.openEnd = false;
            }
            variants.push_back(std::move(variant));
            return;
        }
        std::vector<Fragment> products(1);
        for (long i = 0; i < k; ++i) {
            std::vector<Fragment> longer;
            for (const Fragment& product : products) {
                for (const Fragment& one : atom) {
                    Fragment next = product;
                    Join(next, one);
                    longer.push_back(std::move(next));
                }
            }
            products = std::move(longer);
        }
        for (Fragment& product : products)
            variants.push_back(std::move(product));
    };
    // In the order the quantifier tries them.
    if (q.lazy) {
        for (long k = q.min; k <= q.max; ++k)
            repeat(k);
    } else {
        for (long k = q.max; k >= q.min; --k)
            repeat(k);
    }
    return variants;
}

std::vector<Fragment> Translator::Variants(const Alternative& alternative) const {
    std::vector<Fragment> variants(1);
    const auto gap = [&](std::size_t from, std::size_t to) {
        Fragment text;
        text.text.AppendSlice(out_, from, to);
        for (Fragment& variant : variants)
            Join(variant, text);
    };
    std::size_t at = alternative.begin;
    for (const Item& item : alternative.items) {
        gap(at, item.begin);
        std::vector<Fragment> longer;
        const std::vector<Fragment> forms = Variants(item);
        for (const Fragment& variant : variants) {
            for (const Fragment& form : forms) {
                Fragment next = variant;
                Join(next, form);
                longer.push_back(std::move(next));
            }
        }
        variants = std::move(longer);
        at = item.end;
    }
    gap(at, alternative.end);
    return variants;
}

// Spells out a lookbehind whose alternatives are of bounded but not fixed
// length as alternatives of fixed length, which PCRE2 10.42 accepts: (?<=af?)
// becomes (?<=af|a). One that would take more than
// kMaxLookbehindAlternatives, or holds a capturing group, a back reference
// or an unbounded quantifier, is left for PCRE2 to refuse.
void Translator::ExpandLookbehind(const std::vector<Alternative>& alternatives, const Item& group) {
    bool variable = false;
    long total = 0;
    for (const Alternative& alternative : alternatives) {
        if (Fixed(alternative)) {
            ++total;
        } else if (Expandable(alternative)) {
            variable = true;
            total = SaturatingAdd(total, CountOf(alternative), kCountCap);
        } else {
            return;
        }
    }
    if (!variable || total > static_cast<long>(kMaxLookbehindAlternatives))
        return;
    // An alternative that sets an option is written out as variants each in
    // parentheses of its own, lest the option of one reach the next; the
    // alternatives after it get its options written in front.
    MappedText body;
    MappedText carried;
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
        const Alternative& alternative = alternatives[i];
        if (i > 0)
            body.AppendSlice(out_, alternatives[i - 1].end, alternative.begin);
        if (Fixed(alternative)) {
            body.Append(carried);
            body.AppendSlice(out_, alternative.begin, alternative.end);
            continue;
        }
        const MappedText options = OptionsOf(alternative);
        const bool enclose = !options.text.empty();
        bool first = true;
        for (const Fragment& variant : Variants(alternative)) {
            if (!first)
                body.Insert("|", alternative.user);
            first = false;
            if (enclose)
                body.Insert("(?:", alternative.user);
            body.Append(carried);
            body.Append(variant.text);
            if (enclose)
                body.Insert(")", alternative.user);
        }
        if (enclose)
            carried.Append(options);
    }
    if (group.innerBegin + body.text.size() > budget_)
        return;
    out_.Truncate(group.innerBegin);
    out_.Append(body);
    changed_ = true;
}

} // namespace

EPerlSyntaxError::EPerlSyntaxError(int code, std::string_view pattern, std::size_t offset)
    : EBRegExpError(CompileErrorText(code, pattern, offset)), code_(code), offset_(offset) {}

std::size_t PerlPattern::UserOffset(std::size_t offset) const {
    if (spans.empty())
        return std::min(offset, user.size());
    if (offset >= text.size())
        return user.size();
    auto span = std::upper_bound(spans.begin(), spans.end(), offset,
                                 [](std::size_t at, const Span& s) { return at < s.text; });
    --span;
    if (!span->copied)
        return span->user;
    return std::min(user.size(), span->user + (offset - span->text));
}

std::size_t AfterLeadingOptions(std::string_view pattern) {
    std::size_t at = 0;
    while (pattern.substr(at, 2) == "(*") {
        std::size_t k = at + 2;
        while (k < pattern.size() &&
               ((pattern[k] >= 'A' && pattern[k] <= 'Z') || pattern[k] == '_'))
            ++k;
        if (k < pattern.size() && pattern[k] == '=') {
            ++k;
            while (k < pattern.size() && pattern[k] >= '0' && pattern[k] <= '9')
                ++k;
        }
        if (k == at + 2 || k >= pattern.size() || pattern[k] != ')')
            break;
        at = k + 1;
    }
    return at;
}

PerlPattern TranslatePerlSyntax(std::string_view pattern, bool caseless) {
    // Every rewrite starts at a brace, a parenthesis or a bracket.
    if (pattern.find_first_of("{([") == std::string_view::npos) {
        PerlPattern same;
        same.user = same.text = std::string(pattern);
        return same;
    }
    return Translator(pattern, caseless).Run();
}

} // namespace quillswap
