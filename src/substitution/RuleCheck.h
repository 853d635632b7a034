// What the window tells about the rules before a run: whether a rule
// compiles, and where its mistake is, and what the rules make of a sample
// text. Both go through the run's own compile and rule chain.
#pragma once

#include "substitution/Rules.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillswap {

// A mistake in one rule, placed in the text of its pattern or replacement.
struct RuleProblem {
    enum class Box { Pattern, Replacement };
    Box box = Box::Pattern;
    // Characters (code points) from the start of that text, as the engine's
    // messages count them; the text's length when the mistake is its end.
    std::size_t position = 0;
    // What a run says of the rule ("ルール 2: パターンの誤り …").
    std::string message;
};

// Checks rule `k` (1-based) of `rules` as a run with these settings compiles
// it: nothing for an inactive rule or one that compiles with every group
// that its replacement names. Throws for an encoding setting the run would
// refuse too.
std::optional<RuleProblem> CheckRule(const RuleSet& rules, int k, bool caseSensitive,
                                     const std::string& encoding);

// A span of a rule's match, in bytes of the text it was found in.
struct RuleMatch {
    int rule = 0; // 1-based
    std::size_t begin = 0;
    std::size_t end = 0;
};

// What the rules make of a sample text.
struct RuleTrial {
    // The sample after every active rule, in order, as a run writes a file
    // of that UTF-8 text; empty when `error` is set.
    std::string result;
    // Each active rule's matches in the sample itself, rule by rule.
    std::vector<RuleMatch> matches;
    // The spans of `result` (bytes, begin and end) that differ from the
    // sample.
    std::vector<std::pair<std::size_t, std::size_t>> replaced;
    // Not empty: what the run would say instead of writing the file.
    std::string error;
};

// The rules applied to the UTF-8 `sample` as a run applies them to a file
// that decodes to it. Throws EMatchCancelled once `cancel` is set.
RuleTrial TryRules(const RuleSet& rules, bool caseSensitive, const std::string& encoding,
                   const std::string& sample, std::shared_ptr<const std::atomic<bool>> cancel = {});

} // namespace quillswap
