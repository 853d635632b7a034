// A rule-set file in the window: its rules on tabs 1 to n, its settings in
// the controls.
#pragma once

#include "platform/Errors.h"
#include "state/RuleSetFile.h"
#include "state/State.h"

#include <string>

namespace quillswap {

// A rule-set file that the window cannot hold as it is: more rules than its
// seven tabs, or a rule whose own flags it has no way to keep.
class EWindowRuleSetError : public Exception {
public:
    explicit EWindowRuleSetError(const std::string& message) : Exception(message) {}
};

// `state` with the rules of `file` (named `name` in errors) on tabs 1 to n,
// the other tabs empty, and the settings the file gives; the folder stays.
// The file's rules mean in the window what they mean to quillswap-cli -f:
// letter case matters unless the file says `case = false`, and a rule's own
// i, m, s and x become the same options set at the start of its pattern
// ("(?i)" where letter case matters, "(?m)", "(?s)", "(?x)"). The window's
// rules replace every match: a rule without g is refused, and so is a rule
// with options to set whose pattern starts with a verb such as (*UTF),
// which must stay first. A transliteration goes on its tab as one, with its
// flags but r, which changes nothing. A rule's fixed, word and keep_case
// become its tab's choices; a plain-text rule has no options to set but an
// i where letter case matters, for which the tab holds the pattern and
// replacement that spell the text, plain text off. Throws EWindowRuleSetError.
PersistedState WithRuleSet(PersistedState state, const RuleSetFile& file, const std::string& name);

} // namespace quillswap
