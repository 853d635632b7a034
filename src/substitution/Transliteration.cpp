/*
 * Turns the two lists into sorted tables once, when the object is built, and then maps text
 * through them one character at a time. ListReader resolves escapes and ranges, the constructor
 * gives the listed characters their places, numbered from 0, and Lookup finds a character's place
 * and, through Target, what the replacement list has there. Codes below 256 are looked up in
 * advance, which has to come last in the constructor because it needs the other tables. Apply
 * leaves these tables alone and replaces the caller's text only at its end.
 */
#include "substitution/Transliteration.h"

#include "regex/EngineMessages.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <tuple>

namespace quillswap {
namespace {

constexpr char32_t kLastCharacter = 0x10FFFF;

std::string CodeText(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "\\x{%X}", static_cast<unsigned>(c));
    return text;
}

// Checks nothing, so callers must keep surrogates and codes past 0x10FFFF out. For example, 0x3042
// becomes E3 81 82.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character that starts at `at` of `text` and its length in bytes, or
// a length of 0 where no well-formed UTF-8 character starts.
std::pair<char32_t, std::size_t> DecodeAt(std::string_view text, std::size_t at) {
    // `at` must be below the size of `text`, as this byte is read unchecked.
    const auto b0 = static_cast<unsigned char>(text[at]);
    if (b0 < 0x80)
        return {b0, 1};
    std::size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    // C0 and C1 could only start overlong forms, and bytes from F5 on would pass 0x10FFFF, so they
    // are refused along with stray continuation bytes, 80 to BF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, c = b0 & 0x1F, least = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, c = b0 & 0x0F, least = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, c = b0 & 0x07, least = 0x10000;
    } else {
        return {0, 0};
    }
    if (at + length > text.size())
        return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[at + i]);
        if ((b & 0xC0) != 0x80)
            return {0, 0};
        c = (c << 6) | (b & 0x3F);
    }
    // `least` catches the overlong forms that the first byte lets through: E0 80 80 decodes to 0,
    // below 0x800. The upper bound matters for F4, since F4 90 80 80 gives 0x110000.
    if (c < least || c > kLastCharacter || (c >= 0xD800 && c <= 0xDFFF))
        return {0, 0};
    return {c, length};
}

// One character of a list as written.
struct Item {
    char32_t code;
    bool hyphen;       // an unescaped '-', which may make a range
    std::size_t begin; // bytes of the list's text
    std::size_t end;
    std::size_t position; // characters before it in the list's text
};

// Reads one list once, with `at_` counting bytes and `position_` characters. `position_` stays at
// the start of an item until Next has read it whole, so an error inside an escape points to its
// backslash.
class ListReader {
public:
    ListReader(std::string_view text, bool replacement, bool bytes)
        : text_(text), replacement_(replacement), bytes_(bytes) {}

    // All items are read before ranges are formed, because escapes can be the ends of one:
    // \x{41}-\x{43} is A to C. Order and repeats are kept, since a character's place depends on
    // them.
    std::vector<Transliteration::Range> Read() {
        std::vector<Item> items;
        while (at_ < text_.size())
            items.push_back(Next());
        std::vector<Transliteration::Range> ranges;
        for (std::size_t i = 0; i < items.size();) {
            // A hyphen makes a range only with an item on both sides, so in "a-" and "-a" it is
            // taken as a single character below.
            if (i + 2 < items.size() && items[i + 1].hyphen) {
                const Item& first = items[i];
                const Item& last = items[i + 2];
                const std::string written(text_.substr(first.begin, last.end - first.begin));
                // Refusing a reversed range keeps `last - first + 1` from wrapping in the
                // constructor; a-a passes as a range of one.
                if (first.code > last.code)
                    Fail(first.position, "範囲 \"" + written + "\" は終わりが始まりより前です");
                ranges.push_back({first.code, last.code});
                i += 3;
                if (i + 1 < items.size() && items[i].hyphen)
                    Fail(items[i].position,
                         "範囲 \"" + written +
                             "\" に続く '-' は範囲を作れません (\\- と書いてください)");
                continue;
            }
            ranges.push_back({items[i].code, items[i].code});
            ++i;
        }
        return ranges;
    }

private:
    [[noreturn]] void Fail(std::size_t position, const std::string& what) const {
        throw ETransliterationError(
            std::string(replacement_ ? "置換文字リスト" : "検索文字リスト") + "の誤り: " + what,
            replacement_, position);
    }

    Item Next() {
        Item item{0, false, at_, at_, position_};
        if (text_[at_] != '\\') {
            const auto [c, length] = DecodeAt(text_, at_);
            if (length == 0)
                Fail(position_, "UTF-8 ではないバイトがあります");
            item.code = c;
            item.hyphen = c == '-';
            at_ += length;
        } else {
            item.code = Escape();
        }
        item.end = at_;
        position_ += CharactersOf(text_.substr(item.begin, item.end - item.begin));
        // The list is read as UTF-8 even with `bytes`, so a typed é stands for the one byte E9,
        // not for the two bytes it takes in the list.
        if (bytes_ && item.code > 0xFF)
            Fail(item.position,
                 CodeText(item.code) + " は文字コード bytes では使えません (\\x{FF} までです)");
        // Also catches 0x110000, the capped value of a number too large. Only the ends of a range
        // pass through here, so a range can still span the surrogates, and Apply has to look for
        // them.
        if (item.code > kLastCharacter || (item.code >= 0xD800 && item.code <= 0xDFFF))
            Fail(item.position, CodeText(item.code) + " は文字ではありません");
        return item;
    }

    static std::size_t CharactersOf(std::string_view text) {
        std::size_t count = 0;
        for (const char c : text)
            count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return count;
    }

    static int Digit(char c, int base) {
        int value = -1;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        return value < base ? value : -1;
    }

    // Digits of `base` up to `most` of them; past the last character a
    // value only grows to just beyond it, to be refused as no character.
    char32_t Number(int base, std::size_t most) {
        char32_t value = 0;
        // With no digit at all the value is 0, so \xg is the character 0 followed by g. Reading
        // stops after `most` digits: \1012 is A followed by 2.
        for (std::size_t n = 0; n < most && at_ < text_.size(); ++n) {
            const int digit = Digit(text_[at_], base);
            if (digit < 0)
                break;
            value = std::min<char32_t>(value * static_cast<char32_t>(base) +
                                           static_cast<char32_t>(digit),
                                       kLastCharacter + 1);
            ++at_;
        }
        return value;
    }

    // {digits}, after \x, \o or \N{U+.
    char32_t Braced(int base, const char* escape) {
        const std::size_t close = text_.find('}', at_);
        if (close == std::string_view::npos)
            Fail(position_, std::string(escape) + "{ に } がありません");
        char32_t value = 0;
        for (; at_ < close; ++at_) {
            const char c = text_[at_];
            if (c == '_' || c == ' ' || c == '\t')
                continue;
            const int digit = Digit(c, base);
            if (digit < 0)
                Fail(position_, std::string(escape) + "{…} に数字でない '" + std::string(1, c) +
                                    "' があります");
            // Capping at each step also keeps the product within 32 bits, however many digits
            // follow.
            value = std::min<char32_t>(value * static_cast<char32_t>(base) +
                                           static_cast<char32_t>(digit),
                                       kLastCharacter + 1);
        }
        at_ = close + 1;
        return value;
    }

    // Starts on the backslash and leaves `at_` just past the escape. Only the code comes back, so
    // an escaped hyphen is not marked as one that can make a range; Next checks the code.
    char32_t Escape() {
        ++at_; // the backslash
        if (at_ >= text_.size())
            Fail(position_, "末尾の \\ は \\\\ と書いてください");
        const char c = text_[at_++];
        switch (c) {
        case 'n':
            return '\n';
        case 't':
            return '\t';
        case 'r':
            return '\r';
        case 'f':
            return '\f';
        case 'e':
            return 0x1B;
        case 'a':
            return 0x07;
        case 'b':
            return 0x08;
        case 'x':
            if (at_ < text_.size() && text_[at_] == '{') {
                ++at_;
                return Braced(16, "\\x");
            }
            return Number(16, 2);
        case 'o':
            if (at_ >= text_.size() || text_[at_] != '{')
                Fail(position_, "\\o のあとに {…} がありません");
            ++at_;
            return Braced(8, "\\o");
        case 'N':
            if (text_.substr(at_).starts_with("{U+")) {
                at_ += 3;
                return Braced(16, "\\N{U+");
            }
            Fail(position_, "\\N は \\N{U+…} の形だけが使えます");
        case 'c': {
            if (at_ >= text_.size() || static_cast<unsigned char>(text_[at_]) < 0x20 ||
                static_cast<unsigned char>(text_[at_]) > 0x7E)
                Fail(position_, "\\c のあとには表示できる ASCII 文字が要ります");
            char control = text_[at_++];
            if (control >= 'a' && control <= 'z')
                control = static_cast<char>(control - 'a' + 'A');
            // Flipping 0x40 turns A (0x41) into 1, [ into 0x1B and ? into 0x7F. Small letters are
            // raised first, or \ca would give 0x21.
            return static_cast<char32_t>(control) ^ 0x40;
        }
        default:
            if (c >= '0' && c <= '7') {
                --at_;
                return Number(8, 3);
            }
            // Anything else stands for itself, as Perl takes it: \\ \- the
            // delimiter, and an unknown \q as q.
            --at_;
            const auto [code, length] = DecodeAt(text_, at_);
            if (length == 0)
                Fail(position_, "UTF-8 ではないバイトがあります");
            at_ += length;
            return code;
        }
    }

    std::string_view text_;
    bool replacement_;
    bool bytes_;
    std::size_t at_ = 0;
    std::size_t position_ = 0;
};

} // namespace

Transliteration::Transliteration(std::string_view search, std::string_view replacement,
                                 std::string_view flags, bool bytes)
    : complement_(flags.find('c') != std::string_view::npos),
      delete_(flags.find('d') != std::string_view::npos),
      squeeze_(flags.find('s') != std::string_view::npos), bytes_(bytes) {
    const std::vector<Range> ranges = ListReader(search, false, bytes).Read();
    replacement_ = ListReader(replacement, true, bytes).Read();
    for (const Range& range : replacement_) {
        // Runs parallel to `replacement_`: A-CX gives the starts 0 and 3 and a length of 4. The
        // starts rise strictly, as Target's search needs, because a range has at least one
        // character.
        replacementStarts_.push_back(replacementLength_);
        replacementLength_ += range.last - range.first + 1;
    }
    if (complement_) {
        std::vector<Range> merged = ranges;
        std::sort(merged.begin(), merged.end(),
                  [](const Range& a, const Range& b) { return a.first < b.first; });
        std::uint64_t before = 0;
        for (const Range& range : merged) {
            // Sorted by start, a range can only touch or overlap the last one merged. Only what
            // lies beyond the held end is counted: a-e then c-g makes a-g, and `before` goes from
            // 5 to 7.
            if (!search_.empty() && range.first <= search_.back().last + 1) {
                if (range.last > search_.back().last) {
                    before += range.last - search_.back().last;
                    search_.back().last = range.last;
                }
                continue;
            }
            search_.push_back({range.first, range.last, before});
            before += range.last - range.first + 1;
        }
    } else {
        // Perl takes the first place of a character listed twice.
        std::uint64_t place = 0;
        // Stays sorted and disjoint while `place` counts the characters as listed, repeats
        // included. For b-da-e, b to d get 0 to 2, a gets 3, the repeated b to d use up 4 to 6,
        // and e gets 7.
        std::vector<Placed> sorted;
        for (const Range& range : ranges) {
            char32_t first = range.first;
            while (first <= range.last) {
                // The part of [first, last] before the next range already held.
                auto next =
                    std::lower_bound(sorted.begin(), sorted.end(), first,
                                     [](const Placed& p, char32_t c) { return p.last < c; });
                if (next != sorted.end() && next->first <= first) {
                    // The earlier place stands, but the repeat must still move `place` on, or what
                    // follows would pair with the wrong replacement.
                    place += std::min(next->last, range.last) - first + 1;
                    if (next->last >= range.last)
                        break;
                    first = next->last + 1;
                    continue;
                }
                const char32_t last = next != sorted.end() && next->first <= range.last
                                          ? next->first - 1
                                          : range.last;
                // Ends before the next held range, so nothing overlaps. Inserting invalidates
                // `next`, which is why each round searches again.
                sorted.insert(next, Placed{first, last, place});
                place += last - first + 1;
                if (last == range.last)
                    break;
                first = last + 1;
            }
        }
        search_ = std::move(sorted);
    }
    for (char32_t c = 0; c < 256; ++c)
        low_[c] = Lookup(c);
}

std::int64_t Transliteration::Target(std::uint64_t place) const {
    if (replacementLength_ == 0)
        return kUnmapped; // the caller's own character
    if (place >= replacementLength_)
        return delete_ ? kDeleted : static_cast<std::int64_t>(replacement_.back().last);
    // The range wanted lies just before the first start beyond `place`. With A-CX, place 1 gives A
    // + 1 = B and place 3 gives X; place 9 was already answered above with X, or deleted under d.
    const auto after =
        std::upper_bound(replacementStarts_.begin(), replacementStarts_.end(), place);
    const auto i = static_cast<std::size_t>(after - replacementStarts_.begin() - 1);
    return static_cast<std::int64_t>(replacement_[i].first + (place - replacementStarts_[i]));
}

std::int64_t Transliteration::Lookup(char32_t c) const {
    // The ranges are disjoint and sorted, so only the one just before `at` can hold `c`.
    const auto at = std::upper_bound(search_.begin(), search_.end(), c,
                                     [](char32_t code, const Placed& p) { return code < p.first; });
    const bool listed = at != search_.begin() && std::prev(at)->last >= c;
    std::uint64_t place = 0;
    if (complement_) {
        if (listed)
            return kUnmapped;
        // An unlisted character's place is its code less the listed ones below it. With b-d
        // listed, a (97) has place 97 and e (101) has 101 - 3 = 98, so the numbering has no gap.
        const std::uint64_t held =
            at == search_.begin()
                ? 0
                : std::prev(at)->place + (std::prev(at)->last - std::prev(at)->first + 1);
        place = c - held;
    } else {
        if (!listed)
            return kUnmapped;
        place = std::prev(at)->place + (c - std::prev(at)->first);
    }
    // The character itself, not kUnmapped, so that Apply still counts it and can squeeze it.
    if (replacementLength_ == 0 && !delete_)
        return c;
    if (replacementLength_ == 0)
        return kDeleted;
    return Target(place);
}

std::size_t Transliteration::Apply(std::string& text, std::size_t limit,
                                   const std::atomic<bool>* cancel) const {
    std::string out;
    out.reserve(text.size());
    std::size_t count = 0;
    bool squeezing = false; // the last character written was a translated one
    std::int64_t last = kUnmapped;
    constexpr std::size_t kCancelStride = 1 << 20;
    std::size_t nextCheck = kCancelStride;
    for (std::size_t at = 0; at < text.size();) {
        // Comes round once per 1 MiB of input, so a shorter text finishes without `cancel` being
        // read, and `out` can pass the limit in between; the check after the loop settles the
        // size.
        if (at >= nextCheck) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                throw EMatchCancelled();
            if (out.size() > limit)
                throw EBRegExpError(ResultLimitText(limit));
            nextCheck = at + kCancelStride;
        }
        char32_t c = 0;
        std::size_t length = 1;
        const auto byte = static_cast<unsigned char>(text[at]);
        if (bytes_ || byte < 0x80) {
            c = byte;
        } else {
            std::tie(c, length) = DecodeAt(text, at);
            // Copied one byte at a time and not counted, even with c; decoding is tried again at
            // the next byte.
            if (length == 0) {
                out += text[at++];
                squeezing = false;
                continue;
            }
        }
        const std::int64_t target = c < 256 ? low_[c] : Lookup(c);
        if (target == kUnmapped) {
            out.append(text, at, length);
            squeezing = false;
        } else {
            ++count;
            // A deleted character leaves `squeezing` and `last` alone and so does not break a run:
            // with ab, x and the flags ds, "aba" gives a single x and a count of 3.
            if (target != kDeleted && !(squeeze_ && squeezing && last == target)) {
                if (bytes_) {
                    out += static_cast<char>(target);
                } else if (target >= 0xD800 && target <= 0xDFFF) {
                    // Only inside a range: a surrogate written alone is refused as the list is
                    // read.
                    throw EBRegExpError("置換文字リストの範囲の " +
                                        CodeText(static_cast<char32_t>(target)) +
                                        " はサロゲートで、文字ではありません");
                } else {
                    AppendUtf8(out, static_cast<char32_t>(target));
                }
                squeezing = true;
                last = target;
            }
        }
        at += length;
    }
    if (out.size() > limit)
        throw EBRegExpError(ResultLimitText(limit));
    // With a count of 0 everything was copied unchanged, so `text` already holds the result. As it
    // is assigned only here, an exception leaves it as it was.
    if (count != 0)
        text = std::move(out);
    return count;
}

} // namespace quillswap
