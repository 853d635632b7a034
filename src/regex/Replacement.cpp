#include "regex/Replacement.h"

#include "encoding/Utf8Scan.h"
#include "regex/BRegExp.h"
#include "regex/EngineMessages.h"
#include "regex/TextConversions.h"

#include <algorithm>
#include <optional>

namespace quillswap {
namespace {

using Kind = ReplacementStep::Kind;

// Past the last code point: any larger code stays here as it is read.
constexpr uint32_t kTooBig = 0x110000;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

bool IsHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint32_t HexValue(char c) {
    if (c <= '9')
        return static_cast<uint32_t>(c - '0');
    return static_cast<uint32_t>((c | 0x20) - 'a' + 10);
}

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Reads the digits at `pos`; leaves `pos` after them. Saturates so that an
// absurd group number simply refers to no group.
uint32_t ReadNumber(std::string_view text, std::size_t& pos) {
    uint32_t value = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
        value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(text[pos] - '0'), 1'000'000);
        ++pos;
    }
    return value;
}

bool IsCaseChange(char c) {
    return c == 'u' || c == 'l' || c == 'U' || c == 'L';
}

Kind CaseKind(char c) {
    switch (c) {
    case 'u':
        return ReplacementStep::UpperFirst;
    case 'l':
        return ReplacementStep::LowerFirst;
    case 'U':
        return ReplacementStep::UpperAll;
    default:
        return ReplacementStep::LowerAll;
    }
}

bool IsWhole(Kind kind) {
    return kind == ReplacementStep::UpperAll || kind == ReplacementStep::LowerAll;
}

char ChangeCase(Kind kind, char c) {
    if (kind == ReplacementStep::UpperFirst || kind == ReplacementStep::UpperAll)
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

} // namespace

class ReplacementReader {
public:
    ReplacementReader(Replacement& target, const pcre2_code* code, bool bytes, LineBreak lines)
        : r_(target), code_(code), bytes_(bytes), crlf_(lines == LineBreak::CRLF) {}

    // Perl's lexer rewrites the replacement as it reads it (it swaps "\L\u"
    // into "\u\L"), so the text is read from a copy of its own.
    void Read(std::string text) {
        uint32_t groups = 0;
        if (code_)
            pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &groups);
        std::size_t i = 0;
        while (i < text.size()) {
            const std::size_t start = i;
            const std::size_t before = r_.steps_.size();
            const char c = text[i++];
            if (c == '\\' && i < text.size()) {
                ReadEscape(text, i);
                NoteMissingGroup(before, groups, start);
            } else if (c == '$' && i < text.size()) {
                ReadDollar(text, i);
                NoteMissingGroup(before, groups, start);
            } else {
                Typed(c);
            }
        }
        // The end of the replacement ends what is open; a conversion is made then.
        while (!open_.empty())
            Close();
        for (const ReplacementStep& step : r_.steps_) {
            r_.changesCase_ |= step.kind >= ReplacementStep::UpperFirst;
            if (step.kind == ReplacementStep::Convert) {
                r_.converts_ = true;
                const std::size_t growth =
                    ConversionGrowth(static_cast<TextConversion>(step.number));
                r_.growth_ = r_.growth_ > SIZE_MAX / growth ? SIZE_MAX : r_.growth_ * growth;
            }
            if (step.kind >= ReplacementStep::Group && step.kind <= ReplacementStep::Postmatch)
                ++r_.pieces_;
            if (step.kind == ReplacementStep::Literal &&
                !ScanUtf8(std::string_view(r_.pool_).substr(step.offset, step.length)).valid)
                r_.keepsUtf8_ = false;
        }
        r_.fixed_ = r_.pool_.size();
    }

private:
    // Keeps `start` when the steps from `from` on refer to a group that the
    // pattern, with its `groups` groups, lacks: the first such reference.
    void NoteMissingGroup(std::size_t from, uint32_t groups, std::size_t start) {
        if (r_.missingGroupAt_ != std::string_view::npos)
            return;
        for (std::size_t k = from; k < r_.steps_.size(); ++k) {
            if (r_.steps_[k].kind == ReplacementStep::Group && r_.steps_[k].number > groups)
                r_.missingGroupAt_ = start;
        }
    }

    void Byte(char c) {
        auto& steps = r_.steps_;
        if (steps.empty() || steps.back().kind != ReplacementStep::Literal ||
            steps.back().offset + steps.back().length != r_.pool_.size())
            steps.push_back(ReplacementStep{ReplacementStep::Literal, 0, r_.pool_.size(), 0});
        r_.pool_ += c;
        ++steps.back().length;
    }
    void Bytes(std::string_view bytes) {
        for (char c : bytes)
            Byte(c);
    }
    // A character as the user typed it: a typed line break is the text's own.
    void Typed(char c) {
        if (c == '\n' && crlf_)
            Byte('\r');
        Byte(c);
    }
    void Add(Kind kind, uint32_t number = 0) { r_.steps_.push_back(ReplacementStep{kind, number}); }

    // A character given by its code: its UTF-8 bytes; on raw bytes, a code
    // up to 0xFF is the byte itself, as Perl writes it to a byte stream.
    void Code(uint32_t code) {
        if (bytes_ && code <= 0xFF)
            return Byte(static_cast<char>(code));
        std::string bytes;
        AppendUtf8(bytes, code);
        Bytes(bytes);
    }

    void Close() {
        open_.pop_back();
        Add(ReplacementStep::Close);
    }

    // `i` is just after the backslash.
    void ReadEscape(std::string& text, std::size_t& i) {
        char c = text[i];
        if (IsCaseChange(c)) {
            // A change closed at once by \E is no change at all, and does
            // not close an \L or \U either.
            if (text.compare(i + 1, 2, "\\E") == 0) {
                i += 3;
                return;
            }
            if ((c == 'L' && text.compare(i + 1, 2, "\\u") == 0) ||
                (c == 'U' && text.compare(i + 1, 2, "\\l") == 0)) {
                std::swap(text[i], text[i + 2]);
                c = text[i];
            }
            ++i;
            const Kind kind = CaseKind(c);
            // A new \L or \U ends the open one and every change inside it.
            if (IsWhole(kind)) {
                while (std::any_of(open_.begin(), open_.end(), IsWhole))
                    Close();
            }
            open_.push_back(kind);
            return Add(kind);
        }
        ++i;
        switch (c) {
        case 'E':
            if (!open_.empty())
                Close();
            return;
        case 'n':
            return Byte('\n');
        case 't':
            return Byte('\t');
        case 'r':
            return Byte('\r');
        case 'f':
            return Byte('\f');
        case 'e':
            return Byte('\x1b');
        case 'a':
            return Byte('\a');
        case 'x':
            return ReadHex(text, i);
        default:
            break;
        }
        // \1 to \9 alone are groups; any other run of up to three octal
        // digits is a character code.
        if (c >= '1' && c <= '9' && (i >= text.size() || !IsDigit(text[i])))
            return Add(ReplacementStep::Group, static_cast<uint32_t>(c - '0'));
        if (IsOctal(c)) {
            uint32_t code = static_cast<uint32_t>(c - '0');
            for (int digits = 1; digits < 3 && i < text.size() && IsOctal(text[i]); ++digits)
                code = code * 8 + static_cast<uint32_t>(text[i++] - '0');
            return Code(code);
        }
        Typed(c);
    }

    // \xHH gives the character U+00HH (on raw bytes: that byte); \x{H...}
    // the character of that code point in UTF-8. Inside the braces, blanks may lead, an underscore
    // may stand between digits, and the first other character ends the number.
    void ReadHex(std::string_view text, std::size_t& i) {
        const std::size_t escape = i - 2; // the backslash of "\\x"
        if (i < text.size() && text[i] == '{') {
            const std::size_t close = text.find('}', i + 1);
            if (close != std::string_view::npos) {
                std::size_t k = i + 1;
                while (k < close && (text[k] == ' ' || text[k] == '\t'))
                    ++k;
                uint32_t code = 0;
                while (k < close) {
                    if (IsHex(text[k])) {
                        code = std::min<uint32_t>(code * 16 + HexValue(text[k]), kTooBig);
                        ++k;
                    } else if (text[k] == '_' && k + 1 < close && IsHex(text[k + 1])) {
                        ++k;
                    } else {
                        break;
                    }
                }
                // Perl writes these as bytes that no UTF-8 text holds; a file
                // would only refuse them later, so the rule is refused now.
                if (code >= kTooBig)
                    throw EBRegExpError(ReplacementErrorText(
                        text, escape, "文字コードが大きすぎます (U+10FFFF まで)"));
                if (code >= 0xD800 && code <= 0xDFFF)
                    throw EBRegExpError(ReplacementErrorText(
                        text, escape, "サロゲート (U+D800 から U+DFFF) は文字を表しません"));
                std::string utf8;
                AppendUtf8(utf8, code);
                Bytes(utf8);
                i = close + 1;
                return;
            }
        }
        uint32_t value = 0;
        for (int digits = 0; digits < 2 && i < text.size() && IsHex(text[i]); ++digits)
            value = value * 16 + HexValue(text[i++]);
        Code(value);
    }

    void ReadDollar(std::string_view text, std::size_t& i) {
        const char c = text[i];
        if (c == '&') {
            ++i;
            Add(ReplacementStep::Group, 0);
        } else if (c == '`') {
            ++i;
            Add(ReplacementStep::Prematch);
        } else if (c == '\'') {
            ++i;
            Add(ReplacementStep::Postmatch);
        } else if (c >= '1' && c <= '9') {
            Add(ReplacementStep::Group, ReadNumber(text, i));
        } else if (c == '{' && i + 1 < text.size() && IsDigit(text[i + 1])) {
            std::size_t pos = i + 1;
            const uint32_t number = ReadNumber(text, pos);
            if (pos < text.size() && text[pos] == '}') {
                Add(ReplacementStep::Group, number);
                i = pos + 1;
            } else {
                Byte('$');
            }
        } else if (c == '+' && text.substr(i, 2) == "+{") {
            const std::size_t close = text.find('}', i + 2);
            if (close == std::string_view::npos)
                return Byte('$');
            // No group can be named with a colon, so $+{:name} referred to
            // nothing before it named a conversion.
            if (text[i + 2] == ':') {
                ReadConversion(text, i - 1, text.substr(i + 3, close - i - 3));
                i = close + 1;
                return;
            }
            ReadName(std::string(text.substr(i + 2, close - i - 2)));
            i = close + 1;
        } else {
            Byte('$');
        }
    }

    // $+{:name}, at `escape`: a conversion of what follows, up to its end as
    // for \U.
    void ReadConversion(std::string_view text, std::size_t escape, std::string_view name) {
        const std::optional<TextConversion> conversion = ConversionNamed(name);
        if (!conversion)
            throw EBRegExpError(ReplacementErrorText(text, escape,
                                                     "変換の名前「" + std::string(name) +
                                                         "」は使えません (使えるのは " +
                                                         std::string(ConversionNames()) + ")"));
        open_.push_back(ReplacementStep::Convert);
        Add(ReplacementStep::Convert, static_cast<uint32_t>(*conversion));
    }

    // $+{name}: the group of that name, or of several groups of that name
    // the first that took part in the match, as Perl's %+ gives it.
    void ReadName(const std::string& name) {
        PCRE2_SPTR first = nullptr;
        PCRE2_SPTR last = nullptr;
        const int entry = pcre2_substring_nametable_scan(
            code_, reinterpret_cast<PCRE2_SPTR>(name.c_str()), &first, &last);
        if (entry <= 0) // an unknown name refers to no group and gives nothing
            return Add(ReplacementStep::Group, UINT32_MAX);
        std::vector<uint32_t> numbers;
        for (PCRE2_SPTR at = first; at <= last; at += entry)
            numbers.push_back(static_cast<uint32_t>(at[0] << 8 | at[1]));
        if (numbers.size() == 1)
            return Add(ReplacementStep::Group, numbers.front());
        std::sort(numbers.begin(), numbers.end());
        r_.steps_.push_back(
            ReplacementStep{ReplacementStep::NamedGroup, 0, r_.names_.size(), numbers.size()});
        r_.names_.insert(r_.names_.end(), numbers.begin(), numbers.end());
    }

    Replacement& r_;
    const pcre2_code* code_;
    bool bytes_;
    bool crlf_;
    std::vector<Kind> open_;
};

Replacement::Replacement(std::string_view text, const pcre2_code* code, bool bytes,
                         LineBreak lines) {
    ReplacementReader(*this, code, bytes, lines).Read(std::string(text));
}

// Perl applies each case change as a function to everything up to its end:
// \u\L$1 is ucfirst(lc($1)). So of the changes around a character, the
// outermost that reaches it decides: an \L or \U reaches all of its content,
// a \u or \l only the first character. Case is changed for ASCII letters;
// Perl reads the text as bytes, so every other byte counts as a character
// that has no case.
void Replacement::AppendCased(std::string_view text, const PCRE2_SIZE* ovector, uint32_t pairs,
                              CaseState& state) const {
    constexpr std::size_t kNone = std::string_view::npos;
    state.out.clear();
    state.open.clear();
    state.fresh = 0;
    state.whole = kNone;
    state.converting.clear();
    for (const ReplacementStep& step : steps_) {
        switch (step.kind) {
        case ReplacementStep::Convert:
            state.open.push_back(step.kind);
            state.converting.emplace_back(state.out.size(), step.number);
            break;
        case ReplacementStep::UpperFirst:
        case ReplacementStep::LowerFirst:
        case ReplacementStep::UpperAll:
        case ReplacementStep::LowerAll:
            if (IsWhole(step.kind))
                state.whole = state.open.size();
            state.open.push_back(step.kind);
            break;
        case ReplacementStep::Close:
            if (state.open.back() == ReplacementStep::Convert) {
                const auto [from, conversion] = state.converting.back();
                state.converting.pop_back();
                ConvertTail(static_cast<TextConversion>(conversion), state.out, from);
                // An \L or \U around the conversion reaches what it gives
                // as well as what went in: \U$+{:han}ａｂｃ is ABC.
                if (state.whole != kNone) {
                    for (std::size_t k = from; k < state.out.size(); ++k)
                        state.out[k] = ChangeCase(state.open[state.whole], state.out[k]);
                }
            }
            state.open.pop_back();
            if (state.whole == state.open.size())
                state.whole = kNone;
            state.fresh = std::min(state.fresh, state.open.size());
            break;
        default: {
            const std::string_view piece = Piece(step, text, ovector, pairs);
            if (piece.empty())
                break;
            // A \u or \l decides only where no \L or \U reaches further
            // out; a conversion between them changes no case.
            std::size_t first = state.fresh;
            while (first < state.open.size() && state.open[first] == ReplacementStep::Convert)
                ++first;
            const std::size_t decides =
                std::min(state.whole, first < state.open.size() ? first : kNone);
            const std::size_t at = state.out.size();
            state.out.append(piece);
            char* bytes = state.out.data() + at;
            if (decides != kNone)
                bytes[0] = ChangeCase(state.open[decides], bytes[0]);
            state.fresh = state.open.size();
            if (state.whole != kNone) {
                const Kind kind = state.open[state.whole];
                for (std::size_t k = 1; k < piece.size(); ++k)
                    bytes[k] = ChangeCase(kind, bytes[k]);
            }
            break;
        }
        }
    }
}

} // namespace quillswap
