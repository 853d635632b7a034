#include "substitution/Rules.h"

#include "regex/BRegExp.h"
#include "substitution/RuleOptions.h"

namespace quillswap {

CommandTail TailFor(bool caseSensitive) {
    return caseSensitive ? CommandTail::CaseSensitive : CommandTail::IgnoreCase;
}

std::string_view TailText(CommandTail tail) {
    return tail == CommandTail::CaseSensitive ? "/g" : "/ig";
}

bool IsActive(const SubstitutionRule& rule) {
    return !rule.pattern.empty() ||
           (rule.kind == RuleKind::Transliteration && rule.flags.find('c') != std::string::npos);
}

void RequireActiveRule(const RuleSet& rules) {
    for (const SubstitutionRule& rule : rules)
        if (IsActive(rule))
            return;
    throw ENoActiveRule();
}

std::string QuoteForCommand(std::string_view text) {
    // In UTF-8 none of these bytes occurs inside a multibyte character, so a
    // plain byte scan finds exactly the user's slashes, quotes and backslashes.
    std::string quoted;
    quoted.reserve(text.size() + 8);
    std::size_t backslashes = 0; // in the run just before `c`
    for (char c : text) {
        // After an odd run the user has escaped the character already, and
        // in Perl \/ and \' mean what they say; a second backslash would
        // turn the user's own into a literal one.
        if ((c == '/' || c == '\'') && backslashes % 2 == 0)
            quoted += '\\';
        quoted += c;
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    return quoted;
}

namespace {

// A text that ends in an odd run of backslashes would escape the delimiter
// after it.
void CheckEnd(std::string_view text, const char* what) {
    const std::size_t last = text.find_last_not_of('\\');
    const std::size_t run = text.size() - (last == std::string_view::npos ? 0 : last + 1);
    if (run % 2 == 1)
        throw EBRegExpError(std::string(what) + "の末尾の \\ は \\\\ と書いてください");
}

} // namespace

std::string BuildCommand(const SubstitutionRule& given, CommandTail tail) {
    const SubstitutionRule rule = SpeltOut(given);
    CheckEnd(rule.pattern, "パターン");
    CheckEnd(rule.replacement, "置換文字列");
    std::string command = "s/";
    command += QuoteForCommand(rule.pattern);
    command += '/';
    command += QuoteForCommand(rule.replacement);
    command += '/';
    if (tail == CommandTail::IgnoreCase && rule.flags.find('i') == std::string::npos)
        command += 'i';
    command += rule.flags;
    if (rule.keepCase)
        command += kKeepCaseFlag;
    return command;
}

} // namespace quillswap
