#include "preview/Preview.h"

#include "substitution/Pipeline.h"

#include <memory>
#include <numeric>

namespace quillswap {
namespace {

struct Worked {
    std::string bytes; // as read
    std::string text;  // the bytes the run would write
    RuleCounts counts{};
};

// One file taken through the run's steps up to the write, with the run's
// transformer. `shown`, when given, receives the text before and after the
// rules.
Worked Work(FileTransformer& transformer, const std::string& path, PreviewTexts* shown = nullptr,
            const BeforeRead& beforeRead = {}) {
    Worked worked;
    worked.bytes = ReadWholeFile(path, nullptr, FollowLinks::No, beforeRead);
    worked.text = worked.bytes;
    // Throws ESkippedFile for a file the run leaves alone.
    const FileEncoding encoding = transformer.codec().Decode(path, worked.text);
    if (shown)
        shown->beforeText = worked.text;
    transformer.Apply(path, worked.text, worked.counts);
    if (shown)
        shown->afterText = worked.text;
    transformer.codec().Encode(path, worked.text, encoding);
    return worked;
}

// A file as a worker of the preview leaves it: worked through, or the
// reason the run would leave it alone.
struct PreviewedFile {
    std::string skipped;
    Worked worked;
};

} // namespace

std::size_t PreviewEntry::Replacements() const {
    return std::accumulate(counts.begin(), counts.end(), std::size_t{0});
}

bool PreviewReporter::OnFile(std::size_t, std::size_t, const std::string&) {
    return true;
}

bool PreviewReporter::WantsTexts() const {
    return false;
}

void PreviewReporter::OnTexts(const PreviewEntry&, const PreviewTexts&) {}

PreviewSummary RunPreview(const RunOptions& options, const RuleSet& rules,
                          PreviewReporter& reporter) {
    PreviewSummary summary;
    // Compiled here first, so that a rule that does not compile fails before
    // anything is listed, as in a run; each worker compiles its own.
    { FileTransformer(rules, options.caseSensitive, options.encoding); }
    const RunListing listing = ListRun(options);
    // On each worker, as a run's workers do, but nothing is written: a file's
    // bytes and result stay in memory, and within the budget, until their turn.
    auto makeWorker = [&] {
        return [&, own = std::make_unique<FileTransformer>(rules, options.caseSensitive,
                                                           options.encoding)](std::size_t i,
                                                                              ItemBudget& budget) {
            PreviewedFile file;
            try {
                file.worked = Work(*own, listing.Path(i), nullptr,
                                   [&](std::uint64_t size) { budget.Admit(2 * size); });
            } catch (const ESkippedFile& skipped) {
                file.skipped = skipped.what();
            }
            return file;
        };
    };
    auto report = [&](std::size_t i, Prepared<PreviewedFile>& prepared) {
        PreviewEntry entry;
        entry.path = listing.Path(i);
        entry.name = listing.names[i];
        if (!reporter.OnFile(i, listing.size(), entry.path)) {
            summary.remaining = listing.size() - i;
            return false;
        }
        PreviewedFile& file = prepared.Get();
        if (!file.skipped.empty()) {
            entry.skipped = std::move(file.skipped);
            ++summary.skipped;
        } else {
            Worked& worked = file.worked;
            entry.counts = worked.counts;
            entry.changed = worked.text != worked.bytes;
            ++(entry.changed ? summary.changed : summary.unchanged);
            if (reporter.WantsTexts()) {
                PreviewTexts texts;
                texts.before = std::move(worked.bytes);
                texts.after = std::move(worked.text);
                texts.counts = worked.counts;
                reporter.OnTexts(entry, texts);
            }
        }
        reporter.OnEntry(entry);
        return true;
    };
    RunPipeline<PreviewedFile>(listing.size(),
                               PipelineLimits{options.threads, options.memoryBudget, 0}, makeWorker,
                               report);
    return summary;
}

PreviewTexts PreviewFile(const RunOptions& options, const RuleSet& rules, const std::string& path) {
    FileTransformer transformer(rules, options.caseSensitive, options.encoding);
    PreviewTexts texts;
    Worked worked = Work(transformer, path, &texts);
    texts.before = std::move(worked.bytes);
    texts.after = std::move(worked.text);
    texts.counts = worked.counts;
    return texts;
}

} // namespace quillswap
