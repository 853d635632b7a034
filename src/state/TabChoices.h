// The choices of each tab's substitution (plain text, whole words, keeping
// the case) in the settings file's [INI] section: RuleFixed<k>, RuleWord<k>
// and RuleKeepCase<k>, 1 or 0, for tab k.
#pragma once

#include "platform/Profile.h"
#include "substitution/Rules.h"

#include <array>

namespace quillswap {

struct TabChoices {
    bool fixed = false;
    bool word = false;
    bool keepCase = false;
    bool operator==(const TabChoices&) const = default;
};

using TabChoiceSet = std::array<TabChoices, kRuleCount>;

// Writes a key for each choice that is set, and sets to 0 one that the file
// holds already: a settings file that never had a choice gains nothing.
void SaveTabChoices(Profile& settings, const TabChoiceSet& choices);

// Any number but 0 sets a choice; a missing key or another value leaves it off.
TabChoiceSet LoadTabChoices(const Profile& settings);

} // namespace quillswap
