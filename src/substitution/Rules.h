// The user's rules and the substitution commands built from them.
#pragma once

#include "platform/Errors.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillswap {

// What a rule does: s/// or Perl's tr/// (y///, see Transliteration.h).
enum class RuleKind { Substitution, Transliteration };

// One rule: both texts are bytes in UTF-8 with LF line breaks, either may be
// empty. A transliteration's pattern and replacement are its search and
// replacement lists, as written between the delimiters.
struct SubstitutionRule {
    std::string pattern;
    std::string replacement;
    // The flags after the command, as in Perl: g (every match; without it
    // only the first), i, m, s and x. The window's rules replace every match.
    // A transliteration's are any of c, d, s and r.
    std::string flags = "g";
    RuleKind kind = RuleKind::Substitution;
    // For a substitution only (see RuleOptions.h): the pattern and the
    // replacement are plain text; the pattern matches whole words only; each
    // replacement takes the case of its match (COLOUR → COLOR).
    bool fixed = false;
    bool word = false;
    bool keepCase = false;
};

// The rules of the window.
inline constexpr int kRuleCount = 7;

// Rules 1 to n, applied in that order; rule k is RuleSet[k - 1]. Made with
// the window's seven empty rules; rules from a shell may be more.
class RuleSet : public std::vector<SubstitutionRule> {
public:
    RuleSet() : std::vector<SubstitutionRule>(kRuleCount) {}
    explicit RuleSet(std::vector<SubstitutionRule> rules)
        : std::vector<SubstitutionRule>(std::move(rules)) {}
};

// The closing delimiter and flags shared by every command of one run.
enum class CommandTail { CaseSensitive, IgnoreCase };

CommandTail TailFor(bool caseSensitive);
std::string_view TailText(CommandTail tail); // "/g" or "/ig"

// A rule takes part in a run when its pattern is not empty, and so does a
// transliteration with c, whose empty search list leaves every character.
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

// "s/" + quoted pattern + "/" + quoted replacement + "/" + the flags: the
// rule's own, after an "i" for CommandTail::IgnoreCase when they have none
// (for the window's rules "/g" or "/ig"); the rule's choices spelt out first
// (see SpeltOut), and kKeepCaseFlag last for keepCase. Only for a
// substitution. Throws
// EBRegExpError when the pattern or the replacement ends in an odd run of
// backslashes, whose last one would escape the delimiter.
std::string BuildCommand(const SubstitutionRule& rule, CommandTail tail);

} // namespace quillswap
