#include "substitution/Rules.h"

namespace quillswap {

CommandTail TailFor(bool caseSensitive) {
    return caseSensitive ? CommandTail::CaseSensitive : CommandTail::IgnoreCase;
}

std::string_view TailText(CommandTail tail) {
    return tail == CommandTail::CaseSensitive ? "/g" : "/ig";
}

bool IsActive(const SubstitutionRule& rule) {
    return !rule.pattern.empty();
}

std::string QuoteForCommand(std::string_view text) {
    // In UTF-8 neither byte occurs inside a multibyte character, so a plain
    // byte scan finds exactly the user's slashes and quotes.
    std::string quoted;
    quoted.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '/' || c == '\'')
            quoted += '\\';
        quoted += c;
    }
    return quoted;
}

std::string BuildCommand(const SubstitutionRule& rule, CommandTail tail) {
    std::string command = "s/";
    command += QuoteForCommand(rule.pattern);
    command += '/';
    command += QuoteForCommand(rule.replacement);
    command += TailText(tail);
    return command;
}

} // namespace quillswap
