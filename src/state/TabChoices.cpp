/*
 * Saves and loads the per-tab choices through one table that pairs each key's stem with its
 * member, so both directions use the same key names.
 */
#include "state/TabChoices.h"

#include <string>

namespace quillswap {
namespace {

constexpr std::string_view kSection = "INI";

struct Key {
    const char* name;
    bool TabChoices::*choice;
};

// A new row is enough for a further choice to be both saved and loaded.
constexpr Key kKeys[] = {
    {"RuleFixed", &TabChoices::fixed},
    {"RuleWord", &TabChoices::word},
    {"RuleKeepCase", &TabChoices::keepCase},
};

} // namespace

void SaveTabChoices(Profile& settings, const TabChoiceSet& choices) {
    for (std::size_t k = 0; k < choices.size(); ++k) {
        for (const Key& key : kKeys) {
            // Keys count tabs from 1: choices[0].word is kept under RuleWord1.
            const std::string name = key.name + std::to_string(k + 1);
            if (choices[k].*key.choice)
                settings.Set(kSection, name, "1");
            else if (settings.Get(kSection, name))
                settings.Set(kSection, name, "0");
        }
    }
}

TabChoiceSet LoadTabChoices(const Profile& settings) {
    TabChoiceSet choices{};
    for (std::size_t k = 0; k < choices.size(); ++k) {
        for (const Key& key : kKeys) {
            const std::optional<long long> value =
                settings.GetInteger(kSection, key.name + std::to_string(k + 1));
            // A stored 2 also loads as set, and the next save writes it back as 1.
            choices[k].*key.choice = value && *value != 0;
        }
    }
    return choices;
}

} // namespace quillswap
