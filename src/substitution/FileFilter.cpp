/*
 * Turns typed bounds of size and time into numbers and tests a file's status against them.
 * FilterOf reads each text that is not blank through ParseSize or ParseDate, which report a
 * mistake as EFilterError with the text as typed. ReadableFilterTexts runs the same parsers but
 * catches that error and empties the text instead. The date parser eats its text from the front
 * with TakeNumber and TakeChar, so whatever is left at the end is a mistake.
 */
#include "substitution/FileFilter.h"

#include <charconv>
#include <ctime>
#include <limits>

namespace quillswap {
namespace {

// Takes off spaces and tabs only; a line break stays and makes the size or date unreadable.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Only `a` is folded, and only its ASCII letters, so `b` must be given in lower case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

[[noreturn]] void BadSize(std::string_view text) {
    throw EFilterError("サイズ " + std::string(text) +
                       " が正しくありません（バイト数か、K・M・G を付けた数: 500K, 2M）");
}

[[noreturn]] void BadDate(std::string_view text) {
    throw EFilterError("日時 " + std::string(text) +
                       " が正しくありません（2024-05-01 か 2024-05-01T12:00 の形で）");
}

// Reads exactly `digits` decimal digits at the start of `text`.
bool TakeNumber(std::string_view& text, std::size_t digits, int& value) {
    if (text.size() < digits)
        return false;
    // All digits are checked before anything is converted, so a sign is refused, and on failure
    // `text` and `value` stay as they were.
    for (std::size_t i = 0; i < digits; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    std::from_chars(text.data(), text.data() + digits, value);
    text.remove_prefix(digits);
    return true;
}

// Consumes nothing on a mismatch, which lets ParseDate try 'T', 't' and a space in turn.
bool TakeChar(std::string_view& text, char c) {
    if (text.empty() || text.front() != c)
        return false;
    text.remove_prefix(1);
    return true;
}

} // namespace

bool FileFilter::Takes(const struct stat& info) const {
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if ((minSize && size < *minSize) || (maxSize && size > *maxSize))
        return false;
    // The bounds are whole seconds, so the seconds of the time decide.
    const std::int64_t seconds = info.st_mtim.tv_sec;
    // `newer` includes its moment and `older` does not: a file modified at second 100 passes newer
    // = 100 but fails older = 100, so two runs split at one date share no file.
    return !(newer && seconds < *newer) && !(older && seconds >= *older);
}

std::uint64_t ParseSize(std::string_view text) {
    const std::string_view size = Trimmed(text);
    std::uint64_t number = 0;
    const char* end = size.data() + size.size();
    const auto [at, error] = std::from_chars(size.data(), end, number);
    // An error here also covers a number too large for 64 bits. A minus sign is no part of an
    // unsigned number, so "-1" is refused.
    if (size.empty() || error != std::errc{} || at == size.data())
        BadSize(text);
    // What follows the digits must be a known unit: "2M" gives 2 and "M", hence 2 << 20 = 2097152,
    // while "1.5G" leaves ".5G" and is refused.
    const std::string_view suffix =
        Trimmed(std::string_view(at, static_cast<std::size_t>(end - at)));
    int shift = 0;
    if (!suffix.empty()) {
        static constexpr struct {
            char letter;
            int shift;
        } kUnits[] = {{'k', 10}, {'m', 20}, {'g', 30}};
        bool known = false;
        for (const auto& unit : kUnits) {
            const std::string letter(1, unit.letter);
            if (EqualsIgnoringCase(suffix, letter) || EqualsIgnoringCase(suffix, letter + "b") ||
                EqualsIgnoringCase(suffix, letter + "ib")) {
                shift = unit.shift;
                known = true;
            }
        }
        if (!known && !EqualsIgnoringCase(suffix, "b"))
            BadSize(text);
    }
    // Tested before the shift, which would silently drop the high bits. With G the largest number
    // that fits is 17179869183.
    if (number > (std::numeric_limits<std::uint64_t>::max() >> shift))
        BadSize(text);
    return number << shift;
}

std::int64_t ParseDate(std::string_view text) {
    std::string_view rest = Trimmed(text);
    std::tm parts{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The widths are fixed, so "2024-5-1" is refused.
    if (!TakeNumber(rest, 4, year) || !TakeChar(rest, '-') || !TakeNumber(rest, 2, month) ||
        !TakeChar(rest, '-') || !TakeNumber(rest, 2, day))
        BadDate(text);
    if (!rest.empty()) {
        if (!TakeChar(rest, 'T') && !TakeChar(rest, 't') && !TakeChar(rest, ' '))
            BadDate(text);
        if (!TakeNumber(rest, 2, hour) || !TakeChar(rest, ':') || !TakeNumber(rest, 2, minute))
            BadDate(text);
        // Seconds may be left out, but a second colon must have two digits after it.
        if (TakeChar(rest, ':') && !TakeNumber(rest, 2, second))
            BadDate(text);
        if (!rest.empty())
            BadDate(text);
    }
    // mktime would carry 12:75 over to 13:15, which the comparison of day and month below could
    // not notice.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        BadDate(text);
    // std::tm counts years from 1900 and months from 0: 2024-05 becomes 124 and 4.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // Leaves it to mktime to find out whether summer time holds at that date.
    parts.tm_isdst = -1;
    // Kept because mktime rewrites its argument with the normalized date.
    std::tm asked = parts;
    const std::time_t moment = std::mktime(&parts);
    // mktime carries 2024-02-30 over into March; such a day is a typing
    // mistake, not a date. A time skipped by a change to summer time is
    // carried over too, and stands for the moment after the gap.
    if (moment == static_cast<std::time_t>(-1) || parts.tm_mday != asked.tm_mday ||
        parts.tm_mon != asked.tm_mon)
        BadDate(text);
    return static_cast<std::int64_t>(moment);
}

FileFilter FilterOf(const FilterTexts& texts) {
    FileFilter filter;
    // A blank text leaves the bound unset; ParseSize itself would throw on it.
    if (!Trimmed(texts.minSize).empty())
        filter.minSize = ParseSize(texts.minSize);
    if (!Trimmed(texts.maxSize).empty())
        filter.maxSize = ParseSize(texts.maxSize);
    if (!Trimmed(texts.newer).empty())
        filter.newer = ParseDate(texts.newer);
    if (!Trimmed(texts.older).empty())
        filter.older = ParseDate(texts.older);
    filter.hidden = texts.hidden;
    return filter;
}

FilterTexts ReadableFilterTexts(FilterTexts texts) {
    // `parse` is called only to see whether it throws: its result is dropped, and a readable text
    // stays exactly as typed.
    const auto keep = [](std::string& text, auto parse) {
        try {
            if (!Trimmed(text).empty())
                parse(text);
        } catch (const EFilterError&) {
            text.clear();
        }
    };
    keep(texts.minSize, ParseSize);
    keep(texts.maxSize, ParseSize);
    keep(texts.newer, ParseDate);
    keep(texts.older, ParseDate);
    return texts;
}

} // namespace quillswap
