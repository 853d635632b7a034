#include "substitution/RuleCheck.h"

#include "preview/TextDiff.h"
#include "regex/BRegExp.h"
#include "regex/EngineMessages.h"
#include "substitution/FileTransform.h"
#include "substitution/RuleOptions.h"
#include "substitution/Transliteration.h"

#include <string_view>

namespace quillswap {
namespace {

// The code points of the first `bytes` bytes of UTF-8 `text`.
std::size_t Characters(std::string_view text, std::size_t bytes) {
    std::size_t count = 0;
    // Continuation bytes have the form 10xxxxxx and are not counted, so "aé", 3 bytes long, gives
    // 2. A `bytes` beyond the end counts the whole text.
    for (std::size_t i = 0; i < bytes && i < text.size(); ++i)
        count += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return count;
}

bool EndsInOddBackslash(std::string_view text) {
    const std::size_t last = text.find_last_not_of('\\');
    // Without any other character the whole text is the run. For an "a" followed by three
    // backslashes, last is 0 and the run is 4 - 1 = 3, which is odd.
    const std::size_t run = text.size() - (last == std::string_view::npos ? 0 : last + 1);
    return run % 2 == 1;
}

// Wrapped around each match to find the matches in the result: U+E000 and
// U+E001, private characters that a sample seldom holds.
constexpr std::string_view kOpen = "\xEE\x80\x80";
constexpr std::string_view kClose = "\xEE\x80\x81";

// The spans of rule `k`'s matches in `sample`, found by the run's engine
// with a replacement that wraps each match in the marks. Nothing when the
// sample holds a mark itself.
void FindMatches(const SubstitutionRule& rule, int k, CommandTail tail, SubjectKind subjects,
                 const std::string& sample, const std::shared_ptr<const std::atomic<bool>>& cancel,
                 std::vector<RuleMatch>& matches) {
    // An empty sample, like an empty file, is not matched.
    if (sample.empty() || sample.find(kOpen) != std::string::npos ||
        sample.find(kClose) != std::string::npos)
        return;
    // The pattern as the run matches it, the replacement the marks alone.
    SubstitutionRule marking = SpeltOut(rule);
    marking.keepCase = false;
    marking.replacement = std::string(kOpen) + "$&" + std::string(kClose);
    TBRegExp engine(subjects);
    engine.SetCancelFlag(cancel);
    engine.StartBudget(sample.size());
    std::string marked = sample;
    Utf8Form form = Utf8Form::Unknown;
    try {
        engine.Subst(BuildCommand(marking, tail), marked, TBRegExp::ResultLimit(sample.size()),
                     form, LineBreakOf(sample));
    } catch (const EBRegExpError&) {
        return; // the chain says why
    }
    std::size_t removed = 0;
    std::size_t begin = 0;
    for (std::size_t at = marked.find("\xEE\x80"); at != std::string::npos;
         at = marked.find("\xEE\x80", at)) {
        const std::string_view mark = std::string_view(marked).substr(at, 3);
        if (mark == kOpen) {
            begin = at - removed;
        } else if (mark == kClose) {
            if (at - removed > begin)
                matches.push_back({k, begin, at - removed});
        } else {
            at += 2;
            continue;
        }
        removed += 3;
        at += 3;
    }
}

// The characters of `sample` that a transliteration takes, each run of them
// as one span: those that one character alone is counted for.
void FindTransliterated(const SubstitutionRule& rule, int k, SubjectKind subjects,
                        const std::string& sample, std::vector<RuleMatch>& matches) {
    const bool bytes = subjects == SubjectKind::Bytes;
    const Transliteration transliteration(rule.pattern, rule.replacement, rule.flags, bytes);
    std::string one;
    for (std::size_t at = 0; at < sample.size();) {
        std::size_t length = 1;
        if (!bytes)
            while (at + length < sample.size() &&
                   (static_cast<unsigned char>(sample[at + length]) & 0xC0) == 0x80)
                ++length;
        one.assign(sample, at, length);
        if (transliteration.Apply(one, 4 * length + 4) != 0) {
            if (!matches.empty() && matches.back().rule == k && matches.back().end == at)
                matches.back().end = at + length;
            else
                matches.push_back({k, at, at + length});
        }
        at += length;
    }
}

// Texts longer than this are not compared character by character.
constexpr std::size_t kMarkedLimit = 256 << 10;

} // namespace

std::optional<RuleProblem> CheckRule(const RuleSet& rules, int k, bool caseSensitive,
                                     const std::string& encoding) {
    const SubstitutionRule& rule = rules.at(static_cast<std::size_t>(k - 1));
    if (!IsActive(rule))
        return std::nullopt;
    // The run's own compile, of this rule alone, says what the run says.
    RuleSet alone(std::vector<SubstitutionRule>(rules.size()));
    alone[static_cast<std::size_t>(k - 1)] = rule;
    try {
        FileTransformer transformer(alone, caseSensitive, encoding);
    } catch (const EBRegExpError& error) {
        RuleProblem problem;
        problem.message = error.what();
        if (rule.kind == RuleKind::Transliteration) {
            try {
                Transliteration(rule.pattern, rule.replacement, rule.flags,
                                SubjectsOf(encoding) == SubjectKind::Bytes);
            } catch (const ETransliterationError& mistake) {
                problem.box = mistake.InReplacement() ? RuleProblem::Box::Replacement
                                                      : RuleProblem::Box::Pattern;
                problem.position = mistake.Position();
            }
            return problem;
        }
        if (EndsInOddBackslash(rule.pattern)) {
            problem.position = Characters(rule.pattern, rule.pattern.size()) - 1;
        } else if (EndsInOddBackslash(rule.replacement)) {
            problem.box = RuleProblem::Box::Replacement;
            problem.position = Characters(rule.replacement, rule.replacement.size()) - 1;
        } else if (const auto at = ReplacementErrorPosition(problem.message)) {
            problem.box = RuleProblem::Box::Replacement;
            problem.position = *at;
        } else {
            problem.position = CompileErrorPosition(problem.message).value_or(0);
        }
        return problem;
    }
    if (rule.kind == RuleKind::Transliteration)
        return std::nullopt; // it names no group
    TBRegExp engine(SubjectsOf(encoding));
    const std::size_t missing = engine.MissingGroupAt(BuildCommand(rule, TailFor(caseSensitive)));
    if (missing == std::string::npos)
        return std::nullopt;
    RuleProblem problem;
    problem.box = RuleProblem::Box::Replacement;
    problem.position = Characters(rule.replacement, missing);
    problem.message =
        "ルール " + std::to_string(k) + ": " +
        ReplacementErrorText(rule.replacement, missing, "パターンにないグループを参照しています");
    return problem;
}

RuleTrial TryRules(const RuleSet& rules, bool caseSensitive, const std::string& encoding,
                   const std::string& sample, std::shared_ptr<const std::atomic<bool>> cancel) {
    RuleTrial trial;
    try {
        FileTransformer transformer(rules, caseSensitive, encoding, cancel);
        std::string text = sample;
        RuleCounts counts;
        transformer.Apply({}, text, counts, Utf8Form::Unknown);
        trial.result = std::move(text);
    } catch (const EBRegExpError& error) {
        trial.error = error.what();
    }
    const CommandTail tail = TailFor(caseSensitive);
    for (int k = 1; k <= static_cast<int>(rules.size()); ++k) {
        const SubstitutionRule& rule = rules[static_cast<std::size_t>(k - 1)];
        if (!IsActive(rule))
            continue;
        try {
            if (rule.kind == RuleKind::Transliteration)
                FindTransliterated(rule, k, SubjectsOf(encoding), sample, trial.matches);
            else
                FindMatches(rule, k, tail, SubjectsOf(encoding), sample, cancel, trial.matches);
        } catch (const EBRegExpError&) {
        }
    }
    if (trial.error.empty() && sample.size() <= kMarkedLimit && trial.result.size() <= kMarkedLimit)
        trial.replaced = DiffCharacters(sample, trial.result).added;
    return trial;
}

} // namespace quillswap
