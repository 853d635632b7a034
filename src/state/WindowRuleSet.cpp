#include "state/WindowRuleSet.h"

#include "substitution/RuleOptions.h"

#include <string_view>

namespace quillswap {
namespace {

// The options set at the start of a pattern for `flags` when the run's
// letter case is `caseSensitive`: i only where it changes something.
std::string InlineOptions(const std::string& flags, bool caseSensitive) {
    // The order of "imsx" decides the result, not that of `flags`: "gsi" gives "(?is)" when letter
    // case matters and "(?s)" when it does not.
    std::string options;
    for (char flag : std::string_view("imsx"))
        if (flags.find(flag) != std::string::npos && (flag != 'i' || caseSensitive))
            options += flag;
    return options.empty() ? options : "(?" + options + ")";
}

} // namespace

PersistedState WithRuleSet(PersistedState state, const RuleSetFile& file, const std::string& name) {
    if (file.rules.size() > static_cast<std::size_t>(kRuleCount))
        throw EWindowRuleSetError(
            "ファイル " + name + " には " + std::to_string(file.rules.size()) +
            " 個のルールがあります。読み込めるのは " + std::to_string(kRuleCount) + " 個までです");
    const bool caseSensitive = file.caseSensitive.value_or(true);
    state.texts = {};
    state.transliterations = {};
    state.choices = {};
    for (std::size_t k = 0; k < file.rules.size(); ++k) {
        const SubstitutionRule& rule = file.rules[k];
        const std::string number = std::to_string(k + 1);
        if (rule.kind == RuleKind::Transliteration) {
            // r changes nothing in place, and the tab has no box for it.
            std::string flags = rule.flags;
            std::erase(flags, 'r');
            state.transliterations[k] = flags;
            state.texts[2 * k] = rule.pattern;
            state.texts[2 * k + 1] = rule.replacement;
            continue;
        }
        if (rule.flags.find('g') == std::string::npos)
            throw EWindowRuleSetError("ファイル " + name + " のルール " + number +
                                      " は最初の一致だけを置き換えます (flags に g がありません)");
        SubstitutionRule shown = rule;
        // Plain text knows no m, s and x; only an i that the run's case
        // lacks needs saying, which plain text cannot: the tab then holds
        // the pattern that the text spells.
        if (rule.fixed) {
            std::erase_if(shown.flags, [](char flag) { return flag != 'g' && flag != 'i'; });
            if (caseSensitive && shown.flags.find('i') != std::string::npos) {
                shown.pattern = LiteralPattern(rule.pattern);
                shown.replacement = LiteralReplacement(rule.replacement);
                shown.fixed = false;
            }
        }
        const std::string options = InlineOptions(shown.flags, caseSensitive);
        if (!options.empty() && rule.pattern.starts_with("(*"))
            throw EWindowRuleSetError("ファイル " + name + " のルール " + number + " の flags \"" +
                                      rule.flags +
                                      "\" はパターンの先頭の (* のためにウィンドウでは表せません");
        state.texts[2 * k] = options + shown.pattern;
        state.texts[2 * k + 1] = shown.replacement;
        state.choices[k] = {shown.fixed, shown.word, shown.keepCase};
    }
    state.caseSensitive = caseSensitive;
    if (file.mask)
        state.mask = *file.mask;
    if (file.encoding)
        state.encoding = *file.encoding;
    if (file.backup)
        state.backup = *file.backup;
    if (file.recursive)
        state.recursive = *file.recursive;
    if (file.keepModified)
        state.keepModified = *file.keepModified;
    if (file.outputEncoding)
        state.output.encoding = *file.outputEncoding;
    if (file.lineBreaks)
        state.output.lineBreak = *file.lineBreaks;
    return state;
}

} // namespace quillswap
