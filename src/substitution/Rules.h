// The user's seven rules and the substitution commands built from them.
#pragma once

#include "platform/Errors.h"

#include <array>
#include <string>
#include <string_view>

namespace quillswap {

// One rule: both texts are bytes in UTF-8 with LF line breaks, either may be empty.
struct SubstitutionRule {
    std::string pattern;
    std::string replacement;
};

inline constexpr int kRuleCount = 7;

// Rules 1 to 7, applied in that order; rule k is RuleSet[k - 1].
using RuleSet = std::array<SubstitutionRule, kRuleCount>;

// The closing delimiter and flags shared by every command of one run.
enum class CommandTail { CaseSensitive, IgnoreCase };

CommandTail TailFor(bool caseSensitive);
std::string_view TailText(CommandTail tail); // "/g" or "/ig"

// A rule takes part in a run when its pattern is not empty.
bool IsActive(const SubstitutionRule& rule);

// No rule takes part: a run would only rewrite its files as they are.
class ENoActiveRule : public Exception {
public:
    ENoActiveRule() : Exception("有効なルールがありません") {}
};

// Throws ENoActiveRule unless some rule of `rules` is active.
void RequireActiveRule(const RuleSet& rules);

// Puts a backslash before every '/' and every '\'' that the text's own
// backslashes leave unescaped (an even run of them before it); nothing else
// changes.
std::string QuoteForCommand(std::string_view text);

// "s/" + quoted pattern + "/" + quoted replacement + "/g" or "/ig". Throws
// EBRegExpError when the pattern or the replacement ends in an odd run of
// backslashes, whose last one would escape the delimiter.
std::string BuildCommand(const SubstitutionRule& rule, CommandTail tail);

} // namespace quillswap
