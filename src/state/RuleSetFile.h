// Rule-set files: the rules of a run in order and, if given, its settings,
// in TOML, to keep, share and load. For example:
//
//     case = true
//
//     [[rule]]
//     pattern = '''(\d{4})/(\d\d)/(\d\d)'''
//     replacement = '''$1年$2月$3日'''
//
//     [[rule]]
//     pattern = 'colou?r'
//     replacement = 'color'
//     flags = "gi"
//
//     [[rule]]
//     kind = "tr"
//     pattern = '０-９'
//     replacement = '0-9'
#pragma once

#include "platform/Errors.h"
#include "state/State.h"
#include "substitution/Rules.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillswap {

// A rule-set file's content. The top-level keys mask, encoding, backup,
// recursive, case and keep_mtime are the settings of a run; each [[rule]] table holds
// a pattern, its replacement (empty when left out) and its flags (as after
// an s/// command; "g" when left out). A rule with kind = "tr" (the other
// kind is "s", the default) is a transliteration: its pattern and
// replacement are the search and replacement lists of tr///, its flags any
// of c, d, s and r (none when left out). An "s" rule may also have fixed,
// word and keep_case (true or false; false when left out): see
// SubstitutionRule.
struct RuleSetFile {
    std::vector<SubstitutionRule> rules;
    std::optional<std::string> mask;
    std::optional<std::string> encoding;
    std::optional<bool> backup;
    std::optional<bool> recursive;
    std::optional<bool> caseSensitive; // the key "case"
    std::optional<bool> keepModified;  // the key "keep_mtime"
    // The keys "output_encoding" and "line_breaks": see OutputForm.
    std::optional<std::string> outputEncoding; // a value of kOutputEncodings
    std::optional<OutputLineBreak> lineBreaks;
};

// A file that cannot be read as a rule set: what() is
// "<name>:<line>:<column>: <what is wrong>".
class ERuleSetFileError : public Exception {
public:
    explicit ERuleSetFileError(const std::string& message) : Exception(message) {}
};

// Reads `text`, the content of the file called `name`. Throws
// ERuleSetFileError for bytes that are not UTF-8, text that is not TOML, a
// key that is not one of the above, a value of the wrong type, flags other
// than g, i, m, s and x (c, d, s and r for "tr"), an unknown kind or
// encoding, a rule without a pattern, or fixed, word or keep_case in a "tr"
// rule.
RuleSetFile ParseRuleSetFile(std::string_view text, const std::string& name);

// `file` as TOML that ParseRuleSetFile reads back exactly: each text as a
// literal string where it can be one ('…', or '''…''' for several lines),
// else as a basic string with escapes; flags only when not "g" (for a
// transliteration, not empty), the kind only for a transliteration, fixed,
// word and keep_case only when true. Throws
// ERuleSetFileError for a text that is not UTF-8, which TOML cannot hold.
std::string RuleSetFileText(const RuleSetFile& file);

// The saved rules that have a pattern, in order, and the saved settings.
RuleSetFile RuleSetFileOf(const PersistedState& state);

} // namespace quillswap
