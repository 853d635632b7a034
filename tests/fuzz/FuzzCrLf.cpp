// Arbitrary bytes as a rule (pattern, replacement and flags, separated by
// NUL bytes; a flag b reads the texts as bytes, as --encoding bytes does) and a text without CR:
// the rule gives on the text with CR LF line breaks what it gives on the text with LF ones, its LFs
// made CR LF. Rules that name CR or LF themselves, and the other differences the README lists, are
// left out: escapes (\r, \n, \R, \s, \x0A …), counted repeats, POSIX classes and bytes below 0x20
// but the typed line break.
#include "encoding/Utf8Scan.h"
#include "regex/BRegExp.h"
#include "substitution/Rules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Escapes that name neither CR nor LF nor a class that holds them.
constexpr std::string_view kPlainEscapes = "dwbBAzZG\\.*+?()[]{}|^$/";

bool Kept(std::string_view pattern, std::string_view replacement) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const auto c = static_cast<unsigned char>(pattern[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F || c == '{' || pattern.substr(i, 2) == "[:")
            return false;
        if (c == '\\') {
            if (i + 1 >= pattern.size() || kPlainEscapes.find(pattern[i + 1]) == std::string::npos)
                return false;
            // \G beside a typed line break may match inside a pair (see the README).
            if (pattern[i + 1] == 'G' && pattern.find('\n') != std::string_view::npos)
                return false;
            ++i;
        }
        // Inside a lookbehind a class takes one character (see the README).
        if (pattern.substr(i, 3) == "(?<" || pattern.substr(i, 5) == "(*plb" ||
            pattern.substr(i, 5) == "(*nlb" || pattern.substr(i, 6) == "(*posi" ||
            pattern.substr(i, 6) == "(*nega")
            return false;
    }
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const auto c = static_cast<unsigned char>(replacement[i]);
        if (c == '\r' || (c == '\\' && i + 1 < replacement.size() &&
                          std::string_view("nrtfeaxcNo0123456789").find(replacement[i + 1]) !=
                              std::string_view::npos))
            return false;
    }
    return true;
}

std::string WithCrLf(std::string_view text) {
    std::string result;
    for (const char c : text) {
        if (c == '\n')
            result += '\r';
        result += c;
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace quillswap;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view parts[4];
    for (std::string_view& part : parts) {
        const std::size_t end = input.find('\0');
        part = input.substr(0, end);
        input = end == std::string_view::npos ? "" : input.substr(end + 1);
    }
    SubstitutionRule rule{std::string(parts[0]), std::string(parts[1]), "g"};
    for (const char flag : parts[2]) {
        if (std::string_view("imsx").find(flag) != std::string_view::npos &&
            rule.flags.find(flag) == std::string::npos)
            rule.flags += flag;
    }
    const std::string_view lf = parts[3];
    if (!Kept(rule.pattern, rule.replacement) || lf.find('\r') != std::string_view::npos ||
        lf.find('\n') == std::string_view::npos || !ScanUtf8(lf).valid)
        return 0;
    std::string command;
    try {
        command = BuildCommand(rule, CommandTail::CaseSensitive);
    } catch (const Exception&) {
        return 0;
    }
    std::string lfResult(lf);
    std::string crlfResult = WithCrLf(lf);
    try {
        TBRegExp engine(parts[2].find('b') == std::string_view::npos ? SubjectKind::Text
                                                                     : SubjectKind::Bytes);
        Utf8Form form = Utf8Form::Unknown;
        engine.StartBudget(lfResult.size());
        engine.Subst(command, lfResult, TBRegExp::ResultLimit(lfResult.size()), form,
                     LineBreak::LF);
        form = Utf8Form::Unknown;
        engine.StartBudget(crlfResult.size());
        engine.Subst(command, crlfResult, TBRegExp::ResultLimit(crlfResult.size()), form,
                     LineBreak::CRLF);
    } catch (const EBRegExpError&) {
        return 0;
    }
    if (lfResult.find('\r') == std::string::npos && crlfResult != WithCrLf(lfResult))
        std::abort();
    return 0;
}
